// The reconnecting WebSocket client against a scripted loopback peer that echoes, closes,
// drops, stalls, refuses and floods.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "tests/support/child_process.hpp"
#include "tests/support/eventually.hpp"
#include "workers/ostrel/ws/ws_client.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace ostrel::ws;
using vozira_shared::error::ErrorCode;
using Status = std::pair<ConnectionStatus, std::optional<ConnectionReasonCode>>;
using RunResult = ostrel::Result<std::monostate, ApiError>;

// Runs the client on `io` (one thread: the strand it needs); its result arrives in the future.
std::future<RunResult> spawn_run(asio::io_context& io, WsClient client, ShutdownReceiver shutdown) {
    // The coroutine's closure shares the promise, so it outlives this function, while the caller
    // holds just the future.
    auto promise = std::make_shared<std::promise<RunResult>>();
    auto future = promise->get_future();
    asio::co_spawn(
        io,
        [promise, client = std::move(client), shutdown = std::move(shutdown)]() mutable -> asio::awaitable<void> {
            // The rvalue call consumes the client, so one client gives one run. If the coroutine
            // is destroyed before this line finishes, the last reference to the promise goes with
            // it and the future reports a broken promise instead of blocking its reader.
            promise->set_value(co_await std::move(client).run(std::move(shutdown)));
        },
        asio::detached);
    // Nothing has run yet at this point: the coroutine starts when some thread calls run() on the
    // context.
    return future;
}

// The expected statuses pair a state with its reason. Comparisons look at both halves, so a right
// state with a wrong or missing reason fails a test.
constexpr auto connecting = Status{ConnectionStatus::connecting, std::nullopt};
constexpr auto reconnecting = Status{ConnectionStatus::reconnecting, std::nullopt};
constexpr auto connect_failed = Status{ConnectionStatus::failed, ConnectionReasonCode::connect_error};
constexpr auto receive_failed = Status{ConnectionStatus::failed, ConnectionReasonCode::receive_error};
constexpr auto peer_closed = Status{ConnectionStatus::disconnected, ConnectionReasonCode::peer_closed};
constexpr auto local_shutdown = Status{ConnectionStatus::disconnected, ConnectionReasonCode::local_shutdown};

// The statuses a client reported, in order; a test waits for how many it needs.
class StatusLog {
public:
    // Called on the client's thread while the test thread may be waiting, hence the lock around
    // the append.
    void add(ConnectionStatus s, std::optional<ConnectionReasonCode> r) {
        std::lock_guard lock(mutex_);
        statuses_.emplace_back(s, r);
        changed_.notify_all();
    }
    // Returns a copy of the whole log, which can be longer than asked when the client has already
    // moved on, and shorter when 20 s pass first. A count of 0 is met at once and so takes a
    // snapshot.
    std::vector<Status> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 20s, [&] { return statuses_.size() >= count; });
        return statuses_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Status> statuses_;
};

// One fixture object serves one test, so each test has its own peer process, port and client
// thread. The context is declared before the shutdown channel ends that use its executor and is
// therefore destroyed after them.
class WsClientTest : public ::testing::Test {
protected:
    vk_test::ChildProcess peer{"/usr/bin/python3", {WS_PEER_PATH}};
    std::string port;
    asio::io_context io;
    // Optional because destroying the sender is what signals the shutdown: reset() does that at a
    // chosen moment.
    std::optional<ShutdownSender> shutdown;
    std::optional<ShutdownReceiver> shutdown_receiver;
    StatusLog statuses;
    std::future<RunResult> outcome;
    std::thread runner;

    // The peer announces its port on its error stream, so a line such as "PORT 40123" leaves
    // "40123" after the first five characters. If the assertion fails, GoogleTest skips the test
    // body but still runs TearDown, which then meets an empty sender and a thread that was never
    // started.
    void SetUp() override {
        auto line = peer.read_error_line(20s);
        ASSERT_TRUE(line && line->starts_with("PORT ")) << line.value_or("no line");
        port = line->substr(5);
        auto [sender, receiver] = ostrel::runtime::make_unbounded_channel<std::monostate>(io.get_executor());
        shutdown.emplace(std::move(sender));
        shutdown_receiver.emplace(std::move(receiver));
    }
    void TearDown() override {
        // Harmless after stop(), which has already emptied the optional. For a test that returned
        // early on a failed assertion this is the shutdown signal.
        shutdown.reset();
        // A client that misses its shutdown fails its test instead of hanging the run.
        if (!runner.joinable()) return;
        // The future is no longer valid once its result has been taken, by stop() or by the test
        // itself, and then there is nothing left to wait for.
        if (outcome.valid() && outcome.wait_for(20s) != std::future_status::ready)
            ADD_FAILURE() << "the client did not end after its shutdown signal";
        // Stopping comes before joining: a client that is still running keeps work in the context,
        // and run() would not return by itself.
        io.stop();
        runner.join();
    }

    std::string url(const std::string& path) const { return "ws://127.0.0.1:" + port + path; }

    WsClient client(const std::string& path) {
        // The first setting is the pause before reconnecting, the second the heartbeat and the
        // last the size limit for a received message. A test that needs other values chains
        // with_settings again on the result.
        return WsClient::create(url(path))
            .with_settings({200ms, 10s, 5s, 1024 * 1024})
            .with_status_callback([this](ConnectionStatus s, std::optional<ConnectionReasonCode> r) { statuses.add(s, r); });
    }

    // Moves the shutdown receiver out of the fixture, so it can be called once per test. The
    // coroutine is spawned before the thread starts, because run() returns immediately on a
    // context that has no work.
    void start(WsClient c) {
        outcome = spawn_run(io, std::move(c), std::move(*shutdown_receiver));
        runner = std::thread([this] { io.run(); });
    }

    // Ends the run from the test thread and hands back its result. A timeout becomes an error
    // value, so the caller's EXPECT_TRUE fails. A second call would wait on a future whose result
    // is already taken.
    RunResult stop() {
        shutdown.reset();  // dropping the sender is the signal
        if (outcome.wait_for(20s) != std::future_status::ready) return ApiError::from_code(ErrorCode::unchecked("TEST"));
        return outcome.get();
    }

    // The peer's next event line that starts with `prefix`, skipping others.
    std::string peer_event(const std::string& prefix) {
        // Skipped lines are consumed, so events must be asked for in the order the peer prints
        // them: after a wait for RECV, an earlier CONNECT can no longer be found.
        while (auto line = peer.read_error_line(20s)) {
            if (line->starts_with(prefix)) return *line;
        }
        // A text no expectation uses, so a missing event shows up as a plain mismatch.
        return "none";
    }
};

// The peer closes after two messages. The first connection uses them up with auth 1 and the order,
// the second with auth 2 and "second", which gives the two closes in the status list.
TEST_F(WsClientTest, AClosingPeerIsReconnectedWithAFreshInitialTextAndCommandsGoOutOnce) {
    auto [commands, queue] = ostrel::runtime::make_unbounded_channel<WsCommand>(io.get_executor());
    commands.send(R"({"event":"order","data":{"n":1}})");  // queued before any connection
    // A plain int is enough, as just the builder, on the client's thread, touches it.
    int built = 0;
    start(client("/close-after/2")
              .with_initial_text_builder([&built]() -> std::optional<std::string> {
                  return R"({"event":"auth","n":)" + std::to_string(++built) + "}";
              })
              .with_command_receiver(std::move(queue)));
    EXPECT_EQ(peer_event("RECV"), R"(RECV /close-after/2 {"event":"auth","n":1})");
    EXPECT_EQ(peer_event("RECV"), R"(RECV /close-after/2 {"event":"order","data":{"n":1}})");
    // The counter has gone up to 2, so the builder was asked again for the new connection. The
    // order does not follow it, which shows that the command was not sent twice.
    EXPECT_EQ(peer_event("RECV"), R"(RECV /close-after/2 {"event":"auth","n":2})");
    // Sent after the peer has seen the second auth text, so that a connection is open to take it.
    commands.send("second");
    EXPECT_EQ(peer_event("RECV"), "RECV /close-after/2 second");
    auto seen = statuses.wait_for(5);
    // An opened connection reports no status of its own, which is why peer_closed follows
    // connecting directly. The log may have grown past five by now, so just its first five entries
    // are compared.
    EXPECT_EQ(std::vector<Status>(seen.begin(), seen.begin() + 5),
              (std::vector<Status>{connecting, peer_closed, reconnecting, peer_closed, reconnecting}));
    EXPECT_TRUE(stop());
}

// Unlike a command queued before the first connection, which is delivered, one queued between two
// connections is discarded. The pause is raised to 1 s so that the command surely falls inside it.
TEST_F(WsClientTest, ACommandQueuedWhileReconnectingIsDroppedNotSentOnTheNextConnection) {
    auto [commands, queue] = ostrel::runtime::make_unbounded_channel<WsCommand>(io.get_executor());
    int built = 0;
    start(client("/close-after/2")
              .with_reconnect_delay(1s)
              .with_initial_text_builder([&built]() -> std::optional<std::string> {
                  return R"({"event":"auth","n":)" + std::to_string(++built) + "}";
              })
              .with_command_receiver(std::move(queue)));
    EXPECT_EQ(peer_event("RECV"), R"(RECV /close-after/2 {"event":"auth","n":1})");
    commands.send("first");
    EXPECT_EQ(peer_event("RECV"), "RECV /close-after/2 first");
    // Seeing the close in the log before sending matters: sooner, the command could still belong
    // to the first connection.
    auto seen = statuses.wait_for(2);
    ASSERT_EQ(seen.at(1), peer_closed);
    commands.send("stale");  // during the second's pause before the next connection
    EXPECT_EQ(peer_event("RECV"), R"(RECV /close-after/2 {"event":"auth","n":2})");
    commands.send("fresh");
    // Had "stale" been kept, it would have arrived ahead of "fresh" and been the event returned
    // here.
    EXPECT_EQ(peer_event("RECV"), "RECV /close-after/2 fresh");
    EXPECT_TRUE(stop());
}

TEST_F(WsClientTest, ADroppedConnectionIsAReceiveErrorAndARefusedOneAConnectError) {
    // The initial text is the one message that makes the peer drop the connection. It goes out on
    // each new connection, so the second one fails just as the first did, without any command.
    start(client("/drop-after/1").with_initial_text("hello"));
    auto seen = statuses.wait_for(4);
    EXPECT_EQ(std::vector<Status>(seen.begin(), seen.begin() + 4),
              (std::vector<Status>{connecting, receive_failed, reconnecting, receive_failed}));
    EXPECT_TRUE(stop());
}

// Three failed attempts in a row show that the client keeps trying. With 200 ms pauses the six
// statuses take a little over 400 ms.
TEST_F(WsClientTest, RefusedHandshakesAndClosedPortsAreRetriedWithoutEnd) {
    start(client("/refuse"));
    auto seen = statuses.wait_for(6);
    EXPECT_EQ(std::vector<Status>(seen.begin(), seen.begin() + 6),
              (std::vector<Status>{connecting, connect_failed, reconnecting, connect_failed, reconnecting,
                                   connect_failed}));
    EXPECT_TRUE(stop());  // during a back-off: no further status
    // Asks for zero statuses to get the log as it stands. The last entry depends on whether the
    // shutdown came before or after the next attempt was announced, so both are accepted, but
    // local_shutdown is not.
    auto after = statuses.wait_for(0);
    EXPECT_TRUE(after.back() == connect_failed || after.back() == reconnecting);
}

// The peer speaks plain WebSocket, so a wss address makes the TLS handshake fail. The recoverer
// answers with an empty optional, meaning no replacement connector, and the attempt then counts as
// failed.
TEST_F(WsClientTest, ATlsFailureAsksTheRecovererOnEveryFailedAttempt) {
    // Incremented on the client's thread and read on the test's.
    std::atomic<int> asked{0};
    auto c = WsClient::create("wss://127.0.0.1:" + port + "/echo")
                 .with_settings({100ms, 10s, 5s, 1024})
                 .with_status_callback([this](ConnectionStatus s, std::optional<ConnectionReasonCode> r) { statuses.add(s, r); })
                 .with_tls_recoverer([&asked]() -> asio::awaitable<ostrel::Result<std::optional<Connector>, ApiError>> {
                     ++asked;
                     co_return std::optional<Connector>{};
                 });
    start(std::move(c));
    auto seen = statuses.wait_for(4);
    EXPECT_EQ(std::vector<Status>(seen.begin(), seen.begin() + 4),
              (std::vector<Status>{connecting, connect_failed, reconnecting, connect_failed}));
    EXPECT_TRUE(stop());
    // Two connect_error statuses have been seen by now, and each must have been preceded or
    // followed by a question to the recoverer. It is a lower bound because further attempts may
    // have run before the shutdown.
    EXPECT_GE(asked.load(), 2);
}

// Here the recoverer supplies a connector that works with the plain peer, so the client goes on
// instead of failing.
TEST_F(WsClientTest, ARecoveredConnectorIsTriedAtOnceAsTheSameAttempt) {
    auto c = WsClient::create("wss://127.0.0.1:" + port + "/echo")
                 .with_settings({100ms, 10s, 5s, 1024})
                 .with_status_callback([this](ConnectionStatus s, std::optional<ConnectionReasonCode> r) { statuses.add(s, r); })
                 .with_tls_recoverer([]() -> asio::awaitable<ostrel::Result<std::optional<Connector>, ApiError>> {
                     co_return std::optional<Connector>{Connector{}};  // plain TCP to this machine
                 })
                 .with_initial_text("after recovery");
    start(std::move(c));
    EXPECT_EQ(peer_event("RECV"), "RECV /echo after recovery");
    // The retry announces connecting a second time, with no failure and no reconnecting between
    // the two: it is not treated as a new attempt after a pause.
    EXPECT_EQ(statuses.wait_for(2), (std::vector<Status>{connecting, connecting}));
    EXPECT_TRUE(stop());
    // A shutdown with a connection open is reported, in contrast to one that arrives between
    // attempts.
    EXPECT_EQ(statuses.wait_for(3).back(), local_shutdown);
}

// One message for each outcome of the router: "fine" is accepted, "odd" gives an error that goes
// to the handler while the connection lives on, and "fatal" gives one the predicate picks out,
// which ends the run.
TEST_F(WsClientTest, RouterErrorsAreHandledFatalOrRecovered) {
    std::atomic<int> handled{0};
    auto [commands, queue] = ostrel::runtime::make_unbounded_channel<WsCommand>(io.get_executor());
    auto c = client("/echo")
                 .with_command_receiver(std::move(queue))
                 .with_message_router([](const WsMessage& m) -> RunResult {
                     // Frames that are not text are accepted, so control traffic cannot disturb
                     // the count of handled errors.
                     if (m.kind != WsMessage::Kind::text || m.data == "echo:fine") return std::monostate{};
                     return ApiError::from_code(ErrorCode::unchecked(m.data == "echo:fatal" ? "FATAL" : "OTHER"));
                 })
                 .with_router_error_handler([&handled](ApiError) { ++handled; })
                 .with_fatal_router_error_predicate([](const ApiError& e) { return e.error_code == "FATAL"; });
    start(std::move(c));
    commands.send("fine");
    commands.send("odd");
    EXPECT_EQ(peer_event("RECV"), "RECV /echo fine");
    EXPECT_EQ(peer_event("RECV"), "RECV /echo odd");
    commands.send("fatal");
    // The run ends by itself here, so the test waits on the future directly instead of calling
    // stop().
    ASSERT_EQ(outcome.wait_for(20s), std::future_status::ready);
    auto result = outcome.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error_code, "FATAL");
    // One, not two: the handler got the error for "odd", and the fatal error went to the caller as
    // the result of the run.
    EXPECT_EQ(handled.load(), 1);
    EXPECT_EQ(statuses.wait_for(1), std::vector<Status>{connecting});  // a fatal error reports nothing
}

// The router and the handler write to one list, so it also shows that an error is handled before
// the next message is routed. The commands are sent without waiting, to let echoes pile up.
TEST_F(WsClientTest, ABurstIsRoutedInOrderAndNothingAfterAFatalError) {
    std::vector<std::string> seen;  // the router and the error handler run on the client's thread
    auto [commands, queue] = ostrel::runtime::make_unbounded_channel<WsCommand>(io.get_executor());
    auto c = client("/echo")
                 .with_command_receiver(std::move(queue))
                 .with_message_router([&seen](const WsMessage& m) -> RunResult {
                     if (m.kind != WsMessage::Kind::text) return std::monostate{};
                     seen.push_back(m.data);
                     if (m.data.ends_with("odd")) return ApiError::from_code(ErrorCode::unchecked("OTHER"));
                     if (m.data.ends_with("fatal")) return ApiError::from_code(ErrorCode::unchecked("FATAL"));
                     return std::monostate{};
                 })
                 .with_router_error_handler([&seen](ApiError) { seen.push_back("handled"); })
                 .with_fatal_router_error_predicate([](const ApiError& e) { return e.error_code == "FATAL"; });
    start(std::move(c));
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        // Six of the 300 texts fail, at 7, 57, 107, 157, 207 and 257. For 7 the expected entries
        // are "echo:7odd" and then "handled".
        std::string text = std::to_string(i) + (i % 50 == 7 ? "odd" : "");
        commands.send(text);
        expected.push_back("echo:" + text);
        if (i % 50 == 7) expected.push_back("handled");
    }
    commands.send("fatal");
    expected.push_back("echo:fatal");
    // These follow the fatal text on the same connection, so the client may already have received
    // their echoes when the run ends. None may reach the router.
    for (int i = 0; i < 50; ++i) commands.send("after" + std::to_string(i));
    ASSERT_EQ(outcome.wait_for(20s), std::future_status::ready);
    auto result = outcome.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error_code, "FATAL");
    // No lock is needed to read the list: the run is over, and taking its result from the future
    // orders the client's writes before this read.
    EXPECT_EQ(seen, expected);
}

// Sends 500 commands while their echoes are already coming back, so reading and writing overlap on
// one connection.
TEST_F(WsClientTest, MessagesAndCommandsCrossingLoseNothing) {
    auto echoes = std::make_shared<std::vector<std::string>>();
    auto [commands, queue] = ostrel::runtime::make_unbounded_channel<WsCommand>(io.get_executor());
    std::promise<void> all_back;
    auto c = client("/echo").with_command_receiver(std::move(queue)).with_message_router(
        [echoes, &all_back](const WsMessage& m) -> RunResult {
            if (m.kind != WsMessage::Kind::text) return std::monostate{};
            echoes->push_back(m.data);
            // Tested for equality because a promise can be fulfilled just once: a second set_value
            // would throw inside the router.
            if (echoes->size() == 500) all_back.set_value();
            return std::monostate{};
        });
    start(std::move(c));
    for (int i = 0; i < 500; ++i) commands.send(std::to_string(i));
    ASSERT_EQ(all_back.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(stop());
    // Read after stop(), when the client no longer appends. Comparing by position checks the order
    // as well as the content.
    for (int i = 0; i < 500; ++i) EXPECT_EQ((*echoes)[static_cast<std::size_t>(i)], "echo:" + std::to_string(i));
}

// The router's AUTH error matches the recoverable predicate, so the client renews its credentials
// and reconnects instead of ending the run.
TEST_F(WsClientTest, ReauthenticationHoldsTheOldConnectionThroughThePause) {
    std::atomic<int> renewed{0};
    auto [commands, queue] = ostrel::runtime::make_unbounded_channel<WsCommand>(io.get_executor());
    auto c = client("/echo")
                 .with_settings({600ms, 10s, 5s, 1024})
                 .with_command_receiver(std::move(queue))
                 .with_message_router([](const WsMessage& m) -> RunResult {
                     if (m.data == "echo:expired") return ApiError::from_code(ErrorCode::unchecked("AUTH"));
                     return std::monostate{};
                 })
                 .with_auth_recoverable_error_predicate([](const ApiError& e) { return e.error_code == "AUTH"; })
                 .with_auth_recoverer([&renewed]() -> asio::awaitable<RunResult> {
                     ++renewed;
                     co_return std::monostate{};
                 });
    start(std::move(c));
    // Read before the RECV event, since the search for RECV would discard this line.
    EXPECT_EQ(peer_event("CONNECT"), "CONNECT /echo");
    commands.send("expired");
    EXPECT_EQ(peer_event("RECV"), "RECV /echo expired");
    auto reauthenticated = statuses.wait_for(2);
    // The clock starts when the test notices the status, somewhat after the pause may have begun.
    // The 400 ms bound below leaves 200 ms of the 600 ms pause for that delay.
    auto at = std::chrono::steady_clock::now();
    EXPECT_EQ(reauthenticated[1], (Status{ConnectionStatus::reconnecting, ConnectionReasonCode::auth_failed}));
    EXPECT_EQ(peer_event("CLOSED"), "CLOSED /echo");
    EXPECT_GE(std::chrono::steady_clock::now() - at, 400ms);  // held open during the 600 ms pause
    EXPECT_EQ(statuses.wait_for(3)[2], reconnecting);
    EXPECT_TRUE(stop());
    EXPECT_EQ(renewed.load(), 1);
}

// While a re-authentication is under way nothing more is routed, whichever task routed
// the frame that started it: the frames behind it belong to a connection being given up.
// Quick heartbeats put ticks in the queue, so some of the failing frames are routed by the
// serving task rather than the reader.
TEST_F(WsClientTest, NothingIsRoutedWhileAReauthenticationIsUnderWay) {
    constexpr int rounds = 30;
    // Needs no lock or atomic, because the test thread never touches it.
    bool recovering = false;  // the router and the recoverer run on the client's thread
    std::vector<std::string> routed_while_recovering;
    std::atomic<int> renewed{0};
    // Starts at -1 so that round 0 is not taken as answered before its probe has come back.
    std::atomic<int> probed{-1};  // the last round whose probe came back
    auto [commands, queue] = ostrel::runtime::make_unbounded_channel<WsCommand>(io.get_executor());
    auto c = client("/echo")
                 .with_settings({20ms, 1ms, 5s, 1024})
                 .with_command_receiver(std::move(queue))
                 .with_message_router([&](const WsMessage& m) -> RunResult {
                     // Any frame that arrives here between the recoverer's two assignments is a
                     // violation, and its text is kept for the failure message.
                     if (recovering) routed_while_recovering.push_back(m.data);
                     // The prefix "echo:probe" has ten characters, so "echo:probe17" yields 17.
                     if (m.data.starts_with("echo:probe")) probed = std::stoi(m.data.substr(10));
                     if (m.data == "echo:expired") return ApiError::from_code(ErrorCode::unchecked("AUTH"));
                     return std::monostate{};
                 })
                 .with_auth_recoverable_error_predicate([](const ApiError& e) { return e.error_code == "AUTH"; })
                 .with_auth_recoverer([&]() -> asio::awaitable<RunResult> {
                     recovering = true;
                     // Suspends the recoverer for 30 ms and so gives the client's other tasks a
                     // real chance to route the frames still waiting.
                     asio::steady_timer pause(co_await asio::this_coro::executor, 30ms);
                     co_await pause.async_wait(asio::use_awaitable);
                     recovering = false;
                     // Counted after the flag is cleared, so a test thread that sees the new count
                     // knows this recovery is finished.
                     ++renewed;
                     co_return std::monostate{};
                 });
    start(std::move(c));
    for (int round = 0; round < rounds; ++round) {
        // Commands queued before a connection is served are dropped: probe until one echoes.
        ASSERT_TRUE(vk_test::eventually([&] {
            commands.send("probe" + std::to_string(round));
            return probed.load() == round;
        }, 20s));
        for (int i = 0; i < 30; ++i) commands.send("before" + std::to_string(i));
        commands.send("expired");
        // Their echoes come right behind the one that starts the re-authentication, and so are the
        // frames that must not be routed during it.
        for (int i = 0; i < 30; ++i) commands.send("after" + std::to_string(i));
        // Waiting for the count keeps the rounds apart: the next probe is not sent until this
        // round's renewal is done.
        ASSERT_TRUE(vk_test::eventually([&] { return renewed.load() == round + 1; }, 20s));
    }
    EXPECT_TRUE(stop());
    EXPECT_EQ(routed_while_recovering, std::vector<std::string>{});
}

// The heartbeat is also the longest a write may take: long enough that a sanitized client
// on a loaded machine never takes its own slowness for a peer that stopped reading.
TEST_F(WsClientTest, AStallingPeerKeepsTheConnectionUntilShutdown) {
    start(client("/stall").with_initial_text("hi").with_settings({200ms, 500ms, 5s, 1024}));
    EXPECT_EQ(peer_event("CONNECT"), "CONNECT /stall");
    // With a 500 ms heartbeat, two of them fall due in this time, at about 500 and 1000 ms.
    std::this_thread::sleep_for(1200ms);  // heartbeats go out meanwhile
    EXPECT_TRUE(stop());
    // An exact match of two entries: any failure or reconnect during the stall would have added
    // more.
    EXPECT_EQ(statuses.wait_for(2), (std::vector<Status>{connecting, local_shutdown}));
}

// Forty commands of 1 MiB each are queued before the client starts, and the peer reads none of
// them. The write that gets stuck must end the connection, and each command's receipt must tell
// truthfully whether its frame went out.
TEST_F(WsClientTest, APeerThatStopsReadingEndsTheConnectionAtTheHeartbeatAndNoUnwrittenCommandIsReceipted) {
    auto [commands, queue] = ostrel::runtime::make_unbounded_channel<WsCommand>(io.get_executor());
    constexpr int sent = 40;  // more than the sockets between the two hold
    std::mutex mutex;
    // An empty optional means not yet settled, which lets the receipt callback notice a second
    // call.
    std::vector<std::optional<bool>> written(sent);  // each receipt's outcome, once settled
    const std::string big(1 << 20, 'x');
    for (int i = 0; i < sent; ++i) {
        commands.send(WsCommand{big, WriteReceipt([&, i](bool frame_written) {
                                    std::lock_guard lock(mutex);
                                    EXPECT_FALSE(written[i]) << "settled twice";
                                    written[i] = frame_written;
                                })});
    }
    // The 60 s pause keeps the client from opening another connection during the test, so the
    // receipts tell of the first one alone. The 300 ms heartbeat limits how long the stuck write
    // can last.
    start(client("/deaf").with_settings({60s, 300ms, 5s, 1024}).with_command_receiver(std::move(queue)));
    EXPECT_EQ(peer_event("CONNECT"), "CONNECT /deaf");
    auto seen = statuses.wait_for(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], (Status{ConnectionStatus::failed, ConnectionReasonCode::command_send_error}));
    // Each receipt is settled: as written for the frames written whole, as not written for
    // the one cut off and every one dropped after it.
    ASSERT_TRUE(vk_test::eventually(
        [&] {
            // The receipts are settled on the client's thread, so each poll takes the lock.
            std::lock_guard lock(mutex);
            return std::ranges::all_of(written, [](auto outcome) { return outcome.has_value(); });
        },
        5s));
    // With each entry settled, the list has to read true up to some point and false from there on.
    // This finds that point, and the search below looks for a true beyond it.
    auto first_unwritten = std::find(written.begin(), written.end(), false);
    EXPECT_NE(first_unwritten, written.end()) << "a peer that stops reading cannot take them all";
    EXPECT_EQ(std::find(first_unwritten, written.end(), true), written.end()) << "nothing after a lost one";
    EXPECT_TRUE(stop());
}

TEST_F(WsClientTest, AMessageOverTheLimitEndsTheConnection) {
    // The 2000000 in the path is above the 1048576 bytes that client() sets as its limit. The
    // client reports it as a receive error and reconnects.
    start(client("/big/2000000"));
    auto seen = statuses.wait_for(3);
    EXPECT_EQ(std::vector<Status>(seen.begin(), seen.begin() + 3),
              (std::vector<Status>{connecting, receive_failed, reconnecting}));
    EXPECT_TRUE(stop());
}

// Uses no fixture, as no peer is needed: the address belongs to a range reserved for
// documentation. An unencrypted address on another machine ends in a connect error.
TEST(WsClientPlain, RefusesPlainWebSocketToOtherMachines) {
    asio::io_context io;
    auto [sender, receiver] = ostrel::runtime::make_unbounded_channel<std::monostate>(io.get_executor());
    StatusLog statuses;
    auto c = WsClient::create("ws://192.0.2.1:9/x")
                 .with_status_callback([&](ConnectionStatus s, std::optional<ConnectionReasonCode> r) { statuses.add(s, r); });
    auto outcome = spawn_run(io, std::move(c), std::move(receiver));
    std::thread runner([&] { io.run(); });
    auto seen = statuses.wait_for(2);
    EXPECT_EQ(seen[1], connect_failed);
    { auto gone = std::move(sender); }
    // Returns without stopping the context: once the dropped sender has ended the run, the context
    // has no work left and run() comes back.
    runner.join();
    // A requested shutdown counts as success even if no connection was ever made.
    EXPECT_TRUE(outcome.get());
}

// The key "Password" is matched in spite of its capital, inside an object in an array. The members
// come back in sorted order, "data" before "event", so the output is not the input with pieces
// blanked out.
TEST(RedactSecrets, HidesTokensAndPasswordsAtAnyDepth) {
    EXPECT_EQ(redact_secrets(R"({"event":"session:authenticate","data":{"token":"s3cret","n":[{"Password":"p"}]}})"),
              R"({"data":{"n":[{"Password":"***"}],"token":"***"},"event":"session:authenticate"})");
    // Text that does not parse offers no keys to look for, so it is replaced whole and just its
    // length is kept.
    EXPECT_EQ(redact_secrets("token=abc"), "<9 bytes, not JSON>");
}

}  // namespace
