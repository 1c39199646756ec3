// The Zelk WebSocket session against the simulated back-end and a real nats-server: the
// authentication frame first, heartbeats and their statistics, the automatic trade
// subscriptions, re-authentication, the back-end's refusals and silences, and a login
// replacing a session that is stuck.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdlib>
#include <mutex>

#include "shared/json/codec.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/nats_server.hpp"
#include "tests/support/zelk_sim.hpp"
#include "tests/workers/ostrel/zelk_event_log.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/login.hpp"
#include "workers/ostrel/adapters/zelk/ws_task.hpp"
#include "workers/ostrel/state/ws_command_bus.hpp"

namespace {

namespace asio = boost::asio;
namespace json = vozira_shared::json;
using namespace std::chrono_literals;
using namespace ostrel::adapters::zelk;
using ostrel::Result;
using vozira_shared::nats::NatsClient;
using vozira_shared::nats::nats_payload::ostrel::AuthLoginMeta;
using vozira_shared::nats::nats_payload::ostrel::AuthLoginRequest;
namespace login = ostrel::adapters::zelk::restful_events::login;

// co_spawn wants a result it can make empty.
template <class T>
asio::awaitable<std::optional<T>> optional_of(asio::awaitable<T> task) {
    // The task is a parameter taken by value, so the coroutine's frame owns it while it is
    // awaited. The move is needed because an awaitable cannot be copied.
    co_return co_await std::move(task);
}

// A value that is no object, a missing key and a member that is no string all give an empty
// string, so a malformed frame fails a comparison instead of crashing the test. The result is a
// copy and may outlive a temporary value.
std::string member_text(const json::JsonValue& value, std::string_view key) {
    const auto* object = value.get_if<json::JsonObject>();
    const auto* member = object ? object->find(key) : nullptr;
    const auto* text = member ? member->get_if<std::string>() : nullptr;
    return text ? *text : std::string();
}

using vk_test::connected;
using vk_test::connecting;
using vk_test::EventLog;
using vk_test::reconnecting;

// The order of the members matters, since they are initialised from top to bottom: the client
// needs the server's URL, the event log needs the client and the pool, and the token comes from a
// login that already runs on the pool against the endpoint.
class ZelkSessionTest : public ::testing::Test {
protected:
    vk_test::NatsServer nats;
    vk_test::ZelkSim sim{{"--mode", "plain", "--user", "trader:pw:T1,T2"}};
    // The scheme in the host makes this a plain HTTP endpoint, and the port stands in the same
    // text, so the port field stays 0.
    NetworkEndpoint endpoint{"http://127.0.0.1:" + std::to_string(sim.port()), 0};
    // The coroutines need threads of their own, because the test thread blocks on their futures.
    asio::thread_pool pool{3};
    NatsClient client = NatsClient::connect(nats.url(), {}).value();
    EventLog events{client, pool.get_executor()};
    std::optional<ZelkSessionSlot> slot{std::in_place};
    std::string token = log_in();
    std::vector<std::string> renewed_tokens;

    // This runs before the first fixture of the suite is built, and so before the login in its
    // initialisers.
    static void SetUpTestSuite() { ::setenv("VOZIRA_OSTREL", "zelk", 1); }

    void TearDown() override {
        // The session must have ended before the members go: renewed_tokens is declared after the
        // slot and is destroyed before it, while the session's hook still writes to it. Waiting on
        // the future ensures this.
        asio::co_spawn(pool, slot->stop(), asio::use_future).get();
        slot.reset();
    }

    // The trader's REST login, remembered for re-authentication as a login request does.
    std::string log_in() {
        AuthLoginRequest request{"trader", "pw", AuthLoginMeta{}};
        // There are two layers to open: the optional added for co_spawn and the login's own
        // result.
        auto answer = asio::co_spawn(pool, optional_of(login::authenticate(request, endpoint)), asio::use_future).get();
        auto result = answer->value().member_value("result");
        login::set_cached_login_context(request, std::nullopt, member_text(result, "refresh_token"));
        return member_text(result, "token");
    }

    // The program's re-authentication, with each new token noted.
    ZelkSessionHooks hooks() {
        ZelkSessionHooks hooks;
        // The hook is a factory: it gets the endpoint and returns a callable that starts a new
        // coroutine for each attempt. The endpoint is captured by copy, since the reference may be
        // gone when an attempt runs.
        hooks.reauth_attempt = [this](const NetworkEndpoint& at) -> ReauthAttempt {
            return [this, at]() -> asio::awaitable<Result<std::string, ApiError>> {
                auto renewed = co_await reauthenticate_from_cache(at);
                // A failed attempt is passed on without being noted, so the length of the list
                // counts successful renewals.
                if (renewed) renewed_tokens.push_back(*renewed);
                co_return renewed;
            };
        };
        return hooks;
    }

    // Returns when the slot has taken the new session, not when that session is connected; the
    // tests wait for the status events. Each start uses the token of the fixture's first login.
    void start(NetworkEndpoint at, ZelkSessionHooks session_hooks) {
        ZelkSessionSettings settings;
        // Short enough to see a silent back-end dropped in seconds; long enough that a
        // sanitized session on a loaded machine is not taken for a stuck one.
        settings.client.heartbeat_period = 1s;
        settings.client.reconnect_delay = 200ms;
        settings.reauth.first_delay = 100ms;
        ZelkSessionStart start{client, token, std::move(at), pool.get_executor()};
        asio::co_spawn(pool, slot->replace(std::move(start), std::move(session_hooks), settings), asio::use_future).get();
    }
    void start() { start(endpoint, hooks()); }

    std::vector<std::string> received_texts() {
        std::vector<std::string> texts;
        // The answer is kept in a variable because looping over a member of a temporary would
        // leave the loop with a dangling reference.
        auto received = sim.control("GET", "/received");
        for (const auto& frame : received["frames"]) {
            if (frame.contains("text")) texts.push_back(frame["text"].get<std::string>());
        }
        return texts;
    }

    // The back-end's frames of `event`, parsed, in order.
    std::vector<json::JsonValue> received(std::string_view event) {
        std::vector<json::JsonValue> found;
        for (const auto& text : received_texts()) {
            auto value = json::parse(text).value();
            if (member_text(value, "event") == event) found.push_back(std::move(value));
        }
        return found;
    }

    // Sends one frame: push("hello") posts {"frames":["hello"]}. The explicit array() is needed
    // because bare braces around a single JSON value may be read as a copy of it.
    void push(nlohmann::json frame) { sim.control("POST", "/ws/send", {{"frames", nlohmann::json::array({frame})}}); }
};

TEST_F(ZelkSessionTest, AuthenticatesFirstThenPingsAndSubscribesTheTradeStreams) {
    start();
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {connecting, connected}));
    // The positions subscription is the last of the three, so once it has arrived the other two
    // are in the list as well.
    ASSERT_TRUE(vk_test::eventually([&] { return received("user:trader_account_positions:subscribe").size() == 1; }, 5s));
    auto texts = received_texts();
    auto first = json::parse(texts.at(0)).value();
    EXPECT_EQ(member_text(first, "event"), "session:authenticate");
    EXPECT_EQ(member_text(first, "token"), token);
    // The first ping directly follows the authentication and does not wait for the first heartbeat
    // period to pass.
    EXPECT_EQ(member_text(json::parse(texts.at(1)).value(), "event"), "ping");
    std::vector<std::string> subscriptions;
    for (const auto& text : texts) {
        auto event = member_text(json::parse(text).value(), "event");
        if (event.ends_with(":subscribe")) subscriptions.push_back(event);
    }
    EXPECT_EQ(subscriptions, (std::vector<std::string>{"user:trade_order:subscribe", "user:trade_fill:subscribe",
                                                       "user:trader_account_positions:subscribe"}));
    // At one heartbeat a second, two answers take a few seconds; the rest of the 20 s is for a
    // loaded machine.
    ASSERT_TRUE(vk_test::eventually([&] { return vk_test::answered_heartbeats(events) >= 2; }, 20s))
        << testing::PrintToString(events.of("sys.ping.evt"));
    EXPECT_TRUE(events.of("sys.error.evt").empty());
}

TEST_F(ZelkSessionTest, AnExpiredTokenIsRenewedByItsRefreshTokenAndTheNextAuthenticationCarriesTheNewOne) {
    start();
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {connecting, connected}));
    sim.control("POST", "/tokens/expire", {{"notify", true}});
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {R"({"status":"reconnecting","reason_code":"auth_failed"})",
                                                  reconnecting, connected}));
    // One expiry must lead to one renewal, not to one for each sign of it.
    ASSERT_EQ(renewed_tokens.size(), 1u);
    auto auths = received("session:authenticate");
    ASSERT_EQ(auths.size(), 2u);
    EXPECT_EQ(member_text(auths[1], "token"), renewed_tokens[0]);
    EXPECT_NE(renewed_tokens[0], token);
    // The second authentication is a new request with its own identifier, not the first frame with
    // its token exchanged.
    EXPECT_NE(member_text(auths[0], "request_guid"), member_text(auths[1], "request_guid"));
    EXPECT_TRUE(events.of("sys.error.evt").empty()) << "a recovered token is no error";
}

TEST_F(ZelkSessionTest, GarbageIsReportedAsZelk0003AndTheSessionGoesOn) {
    start();
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {connecting, connected}));
    push("hello");
    ASSERT_TRUE(vk_test::eventually([&] { return events.of("sys.error.evt").size() == 1; }, 5s));
    EXPECT_NE(events.of("sys.error.evt")[0].find(R"("errorCode":"ZELK0003")"), std::string::npos);
    // The count is taken after the error was seen, so a higher one later proves that the heartbeat
    // outlived the bad frame.
    auto pings = events.of("sys.ping.evt").size();
    EXPECT_TRUE(vk_test::eventually([&] { return events.of("sys.ping.evt").size() > pings; }, 20s));
    // Still only "connecting" and "connected": the session did not go on by way of a reconnection.
    EXPECT_EQ(events.of("sys.conn.evt").size(), 2u);
}

// Each code that ends the session until the next login leaves it "failed" (the desktop's
// footer must not keep "connected"), with the code itself on the error event beside it.
TEST_F(ZelkSessionTest, AFatalCodeAfterAuthenticationEndsTheSessionAsFailedUntilTheNextLogin) {
    for (const std::string code : {"SOCKET0003", "AU0110", "SOCKET0010", "SOCKET0005"}) {
        SCOPED_TRACE(code);
        // The event log grows over the whole loop, so each pass compares with its own starting
        // count: the first expects 0 + 1 errors, the fourth 3 + 1.
        auto errors = events.of("sys.error.evt").size();
        // From the second pass on, this also shows that a session ended by such a code does not
        // stand in the way of the next one.
        start();
        ASSERT_TRUE(events.ends_with("sys.conn.evt", {connecting, connected}));
        push({{"type", "error"}, {"response_code", 1}, {"error_code", code}, {"error_message", "kicked"},
              {"action_message", "-"}});
        ASSERT_TRUE(events.ends_with("sys.conn.evt", {connected, R"({"status":"failed","reason_code":"auth_failed"})"}));
        ASSERT_EQ(events.of("sys.error.evt").size(), errors + 1);
        EXPECT_NE(events.of("sys.error.evt").back().find(R"("errorCode":")" + code + '"'), std::string::npos);
        // The command bus may close slightly after the status is published, so this is polled.
        EXPECT_TRUE(vk_test::eventually([] { return !ostrel::state::send_ws_command("{}"); }, 5s))
            << "an ended session takes no commands";
    }
    // Longer than the 200 ms reconnect delay and the 100 ms first re-authentication delay set in
    // start(), so a wrongly planned retry would have shown itself by now.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(events.of("sys.conn.evt").back(), R"({"status":"failed","reason_code":"auth_failed"})")
        << "nothing more after the end";
}

TEST_F(ZelkSessionTest, ABackEndThatStopsAnsweringIsDroppedAfterThreeMissedPongs) {
    start();
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {connecting, connected}));
    // The connection stays open and merely falls silent, so nothing but the missing pongs can
    // reveal it.
    sim.control("POST", "/ws/close", {{"stall", true}});
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {R"({"status":"disconnected","reason_code":"ping_timeout"})",
                                                  reconnecting, connected},
                                 30s))
        << testing::PrintToString(events.of("sys.conn.evt"));
    auto stats = events.of("sys.ping.evt");
    EXPECT_NE(std::find_if(stats.begin(), stats.end(),
                           [](const std::string& s) { return s.find(R"("missed_pongs":3)") != std::string::npos; }),
              stats.end());
}

TEST_F(ZelkSessionTest, ALoginReplacesASessionStuckInItsConnectionAtOnce) {
    // A back-end that accepts connections and never answers.
    asio::io_context io;
    // Port 0 lets the system choose a free one, which is read back for the endpoint below.
    asio::ip::tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.1"), 0});
    silent.listen();
    // The accepted socket is held until the test ends. If it closed, the client would see the end
    // of the connection and would no longer be stuck.
    asio::ip::tcp::socket held(io);
    silent.async_accept(held, [](boost::system::error_code) {});
    std::thread accepting([&] { io.run(); });
    start({"http://127.0.0.1:" + std::to_string(silent.local_endpoint().port()), 0}, hooks());
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {connecting}));

    // The clock starts only once the first session is known to be connecting, so the time measured
    // is that of the replacement.
    auto began = std::chrono::steady_clock::now();
    start();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    // The replaced session adds no status of its own: its "connecting" is directly followed by
    // that of the new one.
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {connecting, connecting, connected}));
    // Ends run() even if the accept is still pending, so that the join returns.
    io.stop();
    accepting.join();
}

}  // namespace
