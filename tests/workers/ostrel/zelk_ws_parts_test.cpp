// The parts of the Zelk WebSocket session, each alone: frames, the reply check, the
// router, status and ping statistics, the ordered publisher and re-authentication.

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <condition_variable>
#include <regex>
#include <thread>

#include "shared/json/codec.hpp"
#include "tests/support/eventually.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/ws_conn_status.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/ws_ping.hpp"
#include "workers/ostrel/adapters/zelk/ws_frames.hpp"
#include "workers/ostrel/adapters/zelk/ws_reauth.hpp"
#include "workers/ostrel/adapters/zelk/ws_router.hpp"
#include "workers/ostrel/adapters/zelk/ws_subscriptions.hpp"
#include "workers/ostrel/state/subscription_registry.hpp"
#include "workers/ostrel/state/ws_command_bus.hpp"

namespace {

namespace asio = boost::asio;
namespace json = vozira_shared::json;
using namespace std::chrono_literals;
using namespace ostrel::adapters::zelk;
using ostrel::adapters::EventPublisher;
using ostrel::adapters::PublishRoad;
using ostrel::adapters::burst_gap;
using ostrel::Result;
using ostrel::ws::WsMessage;
using vozira_shared::nats::nats_payload::ostrel::MarketDataActionKind;
using vozira_shared::nats::nats_payload::ostrel::MarketDataSubAction;
using Status = std::pair<ConnectionStatus, std::optional<ConnectionReasonCode>>;

// Shape of a lower-case random UUID: the third group starts with 4 (its version) and the fourth
// with 8, 9, a or b (its variant). It is a regex fragment, spliced into the whole-frame patterns
// below.
const std::string guid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

// Unwraps the result without a look at its error, so it is for text that must be valid JSON.
json::JsonValue parsed(std::string_view text) { return json::parse(text).value(); }

// co_spawn wants a result it can make empty.
template <class T>
asio::awaitable<std::optional<T>> optional_of(asio::awaitable<T> task) {
    // The awaited value becomes a filled optional. An exception passes through instead, and
    // co_spawn then needs a default-made result to hand over beside it, which the empty optional
    // provides. Awaiting consumes the task, hence the move.
    co_return co_await std::move(task);
}

WsMessage text(std::string data) { return {WsMessage::Kind::text, std::move(data)}; }

// Every payload an EventPublisher put out, in order, and how many of them it sent on.
class Sink {
public:
    // Builds the two functions a publisher calls: the first records an event as "subject payload"
    // and reports success, the second notes that everything recorded so far was sent on. Both hold
    // a bare pointer to this sink, so the sink must outlive the publisher and any task of it still
    // running; the tests declare it first.
    PublishRoad road() {
        return {[this](std::string_view subject, std::string_view payload) {
                    std::lock_guard lock(mutex_);
                    items_.emplace_back(std::string(subject) + " " + std::string(payload));
                    return Result<std::monostate, vozira_shared::nats::ClientFailure>(std::monostate{});
                },
                [this] {
                    std::lock_guard lock(mutex_);
                    sent_ = items_.size();
                }};
    }
    std::size_t sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    // Gives up after 5 s and returns whatever has arrived, so a missing event shows up as a failed
    // comparison of lists, not as a hang. It takes the lock through items() at each look, so it
    // must not be called with the mutex held.
    std::vector<std::string> wait_for(std::size_t count) {
        vk_test::eventually([&] { return items().size() >= count; }, 5s);
        return items();
    }
    std::vector<std::string> items() {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    // Guards both fields below: the publishing task writes them on a pool thread while the test's
    // thread reads.
    std::mutex mutex_;
    std::vector<std::string> items_;
    std::size_t sent_ = 0;
};

TEST(ZelkFrames, CommandFramesAreCompactSortedAndCarryAFreshGuid) {
    // The keys must come out in alphabetical order with no spaces, which is why one pattern can
    // match the whole frame.
    auto ping = ping_frame();
    EXPECT_TRUE(std::regex_match(ping, std::regex(R"(\{"data":null,"event":"ping","request_guid":")" + guid + R"("\})")))
        << ping;
    // Two pings have the same data and event, so the guid is what makes them differ.
    EXPECT_NE(ping, ping_frame());
    // The data goes in as b then a and must come out as a then b: nested objects are sorted too.
    EXPECT_TRUE(std::regex_match(command_frame("user:x", parsed(R"({"b":1,"a":[2]})")),
                                 std::regex(R"(\{"data":\{"a":\[2\],"b":1\},"event":"user:x","request_guid":")" + guid +
                                            R"("\})")));
    // The quote inside the token must leave escaped, or it would end the JSON string early.
    auto auth = auth_frame("tok\"en");
    EXPECT_TRUE(std::regex_match(auth, std::regex(R"(\{"data":null,"event":"session:authenticate","request_guid":")" +
                                                  guid + R"(","token":"tok\\"en"\})")))
        << auth;
}

// A router over recording handlers, with the process-wide command bus captured.
class ZelkRouterTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the receiver and the router that were given its
    // executor.
    asio::thread_pool pool{2};
    std::vector<Status> statuses;
    // Names of the handlers called, in order. There is no lock: the tests read it straight after a
    // router call and rely on the handlers running inside that call.
    std::vector<std::string> handled;
    std::optional<ostrel::runtime::UnboundedReceiver<ostrel::ws::WsCommand>> commands;
    MessageRouter router;

    // The command bus is process-wide, so its sender is replaced for each test and the receiving
    // end kept here. What the router queues can then be read back as frames, with no connection.
    void SetUp() override {
        auto [sender, receiver] = ostrel::runtime::make_unbounded_channel<ostrel::ws::WsCommand>(pool.get_executor());
        ostrel::state::set_ws_command_sender(std::move(sender));
        commands.emplace(std::move(receiver));
        auto recording = [this](std::string name) -> WsEventHandler {
            // The name is copied into the handler, because the parameter is gone once recording
            // returns.
            return [this, name](const ZelkDocument&) -> Result<std::monostate, ApiError> {
                handled.push_back(name);
                return std::monostate{};
            };
        };
        router = build_zelk_ws_handlers(
            {[this](ConnectionStatus s, std::optional<ConnectionReasonCode> r) -> Result<std::monostate, ApiError> {
                 statuses.emplace_back(s, r);
                 // Any status other than connected clears the flag again, so a failed
                 // authentication leaves the session unauthenticated.
                 ostrel::state::set_ws_session_authenticated(s == ConnectionStatus::connected);  // as the session does
                 return std::monostate{};
             },
             recording("pong"),
             {recording("price"), recording("dom"), recording("fill"), recording("order"), {}},
             pool.get_executor(),
             {}});
    }
    // The sender and the subscriptions live in process-wide state that outlasts the fixture.
    // Without the resets, symbols subscribed by w1 or w2 in one test would be subscribed again at
    // the next test's accepted auth. A test that uses another source must add it here.
    void TearDown() override {
        ostrel::state::clear_ws_command_sender();
        for (auto* source : {"w1", "w2"}) {
            ostrel::state::handle_market_data_action({"", MarketDataActionKind::reset, source, {}});
            ostrel::state::handle_market_data_dom_action({"", MarketDataActionKind::reset, source, {}});
        }
    }

    // Empties the queue without waiting and gives each command as "event data". The guid is left
    // out because it differs each time. A second call returns just what was queued since the
    // first.
    std::vector<std::string> queued_events() {
        std::vector<std::string> events;
        while (auto command = commands->try_receive()) {
            auto value = parsed(command->text);
            // This refers into value, which therefore has to be a named variable that lives as
            // long as the frame is read.
            const auto& frame = *value.get_if<json::JsonObject>();
            events.push_back(*frame.find("event")->get_if<std::string>() + " " + json::write_text(*frame.find("data")));
        }
        return events;
    }
};

TEST_F(ZelkRouterTest, GarbageIsAZelk0003AndOtherKindsOfFramesAreOnlyLogged) {
    auto garbage = router(text("hello"));
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().error_code, "ZELK0003");
    EXPECT_TRUE(garbage.error().error_msg.starts_with("Zelk WebSocket payload decode error: expected value"))
        << garbage.error().error_msg;
    // None of these may fail or reach a handler: "Auth" differs from the accepted "auth" by its
    // capital letter, an error_code on an unhandled type is no refusal, and 100,000 leading spaces
    // still lead to a valid, empty object.
    for (const auto& frame : {text(R"({"type":"Auth","response_code":0})"), text(R"({"response_code":0})"),
                              text(R"({"type":"pbTraderAccountPositionPacket","response_code":0})"),
                              text(R"({"type":"server:request_device_data","error_code":"X"})"),
                              WsMessage{WsMessage::Kind::binary, "\x01"}, text(std::string(100'000, ' ') + "{}")}) {
        EXPECT_TRUE(router(frame)) << frame.data.substr(0, 60);
    }
    EXPECT_TRUE(handled.empty());
    EXPECT_TRUE(statuses.empty());
}

TEST_F(ZelkRouterTest, PushedRecordsGoToTheirHandlersAndPongsOnlyWhenAccepted) {
    // The last two types share the order handler, which is why "order" stands twice in the list at
    // the end.
    for (auto type : {"MarketDataPrice", "MarketDataDOMPrice", "pbFillInfo", "pbOrderInfo", "pbStrategyOrderInfo"}) {
        EXPECT_TRUE(router(text(R"({"type":")" + std::string(type) + R"(","response_code":0})")));
    }
    EXPECT_TRUE(router(text(R"({"type":"Market\u0044ataPrice"})"))) << "the type's text is read, escapes and all";
    EXPECT_FALSE(router(text(R"({"type":"pong"})")));
    EXPECT_TRUE(router(text(R"({"type":"pong","response_code":0})")));
    // A reply with no handler of its own still has its response_code checked: 0 passes, and 3
    // comes back as an error under the frame's own error_code.
    EXPECT_TRUE(router(text(R"({"type":"pbRspAddCentralSTOrder","response_code":0})")));
    auto refused = router(text(R"({"type":"pbRspAddCentralSTOrder","response_code":3,"error_code":"ST9"})"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error_code, "ST9");
    // Five records, the escaped price and one pong: the pong without a response_code never reached
    // its handler.
    EXPECT_EQ(handled, (std::vector<std::string>{"price", "dom", "fill", "order", "order", "price", "pong"}));
}

TEST_F(ZelkRouterTest, AcceptedAuthReportsConnectedResubscribesSortedSymbolsAndLaterTheTradeStreams) {
    // Subscribed as B, A and expected back as A, B. Prices and DOM are kept apart, so each gets
    // its own subscribe command after the auth.
    ostrel::state::handle_market_data_action({"", MarketDataActionKind::sub, "w1", {"B", "A"}});
    ostrel::state::handle_market_data_dom_action({"", MarketDataActionKind::sub, "w2", {"D"}});
    // Taken before the router call, so the measured time includes the whole delay. Taken after it,
    // the delay might already be running and the check below could fail by a hair.
    const auto authenticated = std::chrono::steady_clock::now();
    ASSERT_TRUE(router(text(R"({"type":"auth","response_code":0})")));
    EXPECT_EQ(statuses, (std::vector<Status>{{ConnectionStatus::connected, std::nullopt}}));
    // The lists must match exactly, so this also shows that the trade subscriptions are not queued
    // together with the market data.
    EXPECT_EQ(queued_events(), (std::vector<std::string>{R"(user:md_price:subscribe {"contract_id":["A","B"]})",
                                                         R"(user:md_price:subscribe:dom {"contract_id":["D"]})"}));
    // The trade subscriptions wait 200 ms: they are seen no sooner (however late this
    // thread looks, it never sees them early).
    std::vector<std::string> later;
    std::optional<std::chrono::steady_clock::time_point> first_seen;
    vk_test::eventually([&] {
        // Each look empties the queue, so the events are gathered over several looks until all
        // three are there.
        for (auto& e : queued_events()) later.push_back(e);
        // The clock is read after the event was taken out, so this time can't lie before its
        // arrival.
        if (!later.empty() && !first_seen) first_seen = std::chrono::steady_clock::now();
        return later.size() >= 3;
    }, 10s);
    ASSERT_TRUE(first_seen);
    EXPECT_GE(*first_seen - authenticated, autosub_delay);
    EXPECT_EQ(later, (std::vector<std::string>{
                         "user:trade_order:subscribe null", "user:trade_fill:subscribe null",
                         R"(user:trader_account_positions:subscribe {"select_all":true,"trader_accounts":[]})"}));
}

TEST_F(ZelkRouterTest, ARefusedAuthOrAnEarlyErrorIsAnAuthFailureAndALaterErrorIsReturnedAsItIs) {
    // With no error_code in the frame the error gets AU0110, and its text is filled in with
    // "unknown" for the code and "n/a" for the action.
    auto plain = router(text(R"({"type":"auth","response_code":1,"error_message":"no"})"));
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().error_code, "AU0110");
    EXPECT_EQ(plain.error().error_msg, "ZELK websocket auth failed: Zelk WebSocket error unknown: no (action: n/a)");
    EXPECT_EQ(plain.error().error_key, std::nullopt);
    // An error before any accepted auth counts as a failed login, but keeps the frame's own code;
    // the prefix goes straight before its message.
    auto early = router(text(R"({"type":"error","response_code":1,"error_code":"SOCKET0009","error_message":"x"})"));
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().error_code, "SOCKET0009");
    EXPECT_EQ(early.error().error_msg, "ZELK websocket auth failed: x");
    const Status failed{ConnectionStatus::failed, ConnectionReasonCode::auth_failed};
    EXPECT_EQ(statuses, (std::vector<Status>{failed, failed}));

    ASSERT_TRUE(router(text(R"({"type":"auth","response_code":0})")));
    EXPECT_TRUE(router(text(R"({"type":"error","response_code":0})")));
    // The same kind of frame as the early one, but after an accepted auth: its message comes back
    // without the prefix.
    auto late = router(text(R"({"type":"error","response_code":1,"error_code":"SOCKET0003","error_message":"bye"})"));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().error_code, "SOCKET0003");
    EXPECT_EQ(late.error().error_msg, "bye");
    // Two failures and one connected.
    EXPECT_EQ(statuses.size(), 3u) << "no status for an error after authentication";
}

// Status and ping statistics, published through one EventPublisher into a sink.
class ZelkTelemetryTest : public ::testing::Test {
protected:
    asio::thread_pool pool{1};
    Sink sink;
    // A clock that moves when a test calls advance, so heartbeats of 10 s take no real time.
    std::chrono::steady_clock::time_point now{};
    std::shared_ptr<PingState> state = build_ping_state([this] { return now; });
    // Member order matters from here: the ping builder and the pong handler below are made from
    // the state and this publisher, and the publisher from the sink and the pool above.
    std::optional<EventPublisher> events{EventPublisher(sink.road(), pool.get_executor())};
    PingBuilder ping = build_ping_builder(state, *events, "ping");
    WsEventHandler pong_handler = build_ping_handler(state, *events, "ping");

    bool pong() { return bool(pong_handler(ZelkDocument::parse(R"({"type":"pong","response_code":0})").value())); }

    void advance(std::chrono::microseconds step) { now += step; }
};

TEST_F(ZelkTelemetryTest, StatusEventsCarryTheReasonOnlyWhenThereIsOne) {
    auto status = build_conn_status_publisher(*events, "conn");
    ASSERT_TRUE(status(ConnectionStatus::connected, std::nullopt));
    ASSERT_TRUE(status(ConnectionStatus::failed, ConnectionReasonCode::auth_failed));
    EXPECT_EQ(sink.wait_for(2), (std::vector<std::string>{R"(conn {"status":"connected"})",
                                                          R"(conn {"status":"failed","reason_code":"auth_failed"})"}));
}

TEST_F(ZelkTelemetryTest, MissedPongsCountUpAndTheThirdInARowDropsTheConnection) {
    EXPECT_TRUE(ping());  // the first heartbeat has nothing to miss
    // Pings at 10 s and 20 s find the one before unanswered and count 1 and 2; the one at 30 s
    // counts 3 and yields no frame.
    for (int beat = 0; beat < 2; ++beat) {
        advance(10s);
        EXPECT_TRUE(ping());
    }
    advance(10s);
    EXPECT_EQ(ping(), std::nullopt) << "the third missed pong in a row";
    advance(10s);
    EXPECT_TRUE(ping()) << "the next connection starts afresh";
    // The third miss is published as well, although its ping is not sent. The round trip stays 0
    // because no pong has ever come.
    EXPECT_EQ(sink.wait_for(3), (std::vector<std::string>{R"(ping {"rtt_ms":0,"missed_pongs":1})",
                                                          R"(ping {"rtt_ms":0,"missed_pongs":2})",
                                                          R"(ping {"rtt_ms":0,"missed_pongs":3})"}));
}

// A busy worker reads a long backlog: the pong waits behind it, but every heartbeat finds
// something new from the peer. Counted as missed, the pongs never drop the connection;
// a heartbeat period of silence after the third miss does.
TEST_F(ZelkTelemetryTest, APeerStillSendingIsKeptHoweverLateItsPongsAndDroppedOnceSilent) {
    EXPECT_TRUE(ping());
    // The peer is heard 6 s before each ping, within the heartbeat period. Misses 3 and 4
    // therefore reach the limit without dropping the connection.
    for (int beat = 0; beat < 4; ++beat) {
        advance(4s);
        note_heard(*state);
        advance(6s);
        EXPECT_TRUE(ping()) << "missed pong " << beat + 1 << " with frames still coming";
    }
    // The ping at 50 s finds the peer last heard at 34 s, before the ping at 40 s: a whole period
    // of silence.
    advance(10s);
    EXPECT_EQ(ping(), std::nullopt) << "the fifth missed pong, with nothing heard since the fourth";
    EXPECT_EQ(sink.wait_for(5), (std::vector<std::string>{R"(ping {"rtt_ms":0,"missed_pongs":1})",
                                                          R"(ping {"rtt_ms":0,"missed_pongs":2})",
                                                          R"(ping {"rtt_ms":0,"missed_pongs":3})",
                                                          R"(ping {"rtt_ms":0,"missed_pongs":4})",
                                                          R"(ping {"rtt_ms":0,"missed_pongs":5})"}));
}

TEST_F(ZelkTelemetryTest, APongMeasuresItsPingInWholeMillisecondsAndTheLastTimeIsRepeated) {
    EXPECT_TRUE(pong()) << "a pong before any ping publishes nothing";
    EXPECT_TRUE(ping());
    // 1999.9 ms must be published as 1999: the time is cut, not rounded.
    advance(1999'900us);
    EXPECT_TRUE(pong());
    advance(10s);
    EXPECT_TRUE(ping());  // answered: nothing to publish
    advance(250ms);
    EXPECT_TRUE(pong());
    advance(10s);
    EXPECT_TRUE(ping());
    // The ping sent just before gets no pong, so the next one counts a miss and repeats the last
    // measured 250 ms.
    advance(10s);
    EXPECT_TRUE(ping());
    EXPECT_EQ(sink.wait_for(3), (std::vector<std::string>{R"(ping {"rtt_ms":1999,"missed_pongs":0})",
                                                          R"(ping {"rtt_ms":250,"missed_pongs":0})",
                                                          R"(ping {"rtt_ms":250,"missed_pongs":1})"}));
}

TEST(ZelkEventPublisher, EventsOfEveryKindLeaveInTheOrderTheyWereHandedOver) {
    asio::thread_pool pool{4};
    Sink sink;
    {
        // The publisher is destroyed right after the last hand-over, so events still waiting in it
        // at that moment must come out too. Four threads give the events every chance to overtake
        // one another if order were not kept.
        EventPublisher events(sink.road(), pool.get_executor());
        auto prices = EventPublisher::topic("price", "failed");
        auto orders = EventPublisher::prompt_topic("order", "failed");
        for (int i = 0; i < 2000; ++i) events.publish(i % 3 ? prices : orders, std::to_string(i));
    }
    auto published = sink.wait_for(2000);
    // Stops the test here if events are missing, since the loop below indexes all 2000.
    ASSERT_EQ(published.size(), 2000u);
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(published[i], (i % 3 ? "price " : "order ") + std::to_string(i));
}

TEST(ZelkEventPublisher, APromptEventLeavesWithItsHandOverUnlessAnotherWaitsBeforeIt) {
    Sink sink;
    asio::io_context held;  // the publishing task's: it runs only when the test says
    const EventPublisher::Clock::time_point at{std::chrono::seconds(1)};  // every event handed over at once
    EventPublisher events(sink.road(), held.get_executor(), [at] { return at; });
    auto prices = EventPublisher::topic("price", "failed");
    auto orders = EventPublisher::prompt_topic("order", "failed");

    events.publish(orders, "1");
    // Checked without waiting: the context has not run, so the event must have left inside publish
    // itself.
    EXPECT_EQ(sink.items(), std::vector<std::string>{"order 1"});
    EXPECT_EQ(sink.sent(), 1u);

    // Though the first on its topic, this tick waits: order 1 was handed over at the same clock
    // time, so the two are not apart.
    events.publish(prices, "2");
    events.publish(orders, "3");  // behind the waiting tick
    EXPECT_EQ(sink.items().size(), 1u);

    // Runs what is ready and returns, which gives the publishing task its turn on this thread.
    held.poll();
    EXPECT_EQ(sink.items(), (std::vector<std::string>{"order 1", "price 2", "order 3"}));
    EXPECT_EQ(sink.sent(), 3u);
}

// Ticks read back to back gather in the task; a tick that comes a while after the one
// before it goes at once, unless an earlier one still waits.
TEST(ZelkEventPublisher, ATickApartFromTheOneBeforeLeavesAtOnceAndABurstGathersInTheTask) {
    Sink sink;
    asio::io_context held;
    // Captured by reference below, so moving it sets the time of the next hand-over.
    EventPublisher::Clock::time_point at{std::chrono::seconds(1)};
    EventPublisher events(sink.road(), held.get_executor(), [&at] { return at; });
    auto prices = EventPublisher::topic("price", "failed");

    events.publish(prices, "1");
    EXPECT_EQ(sink.items(), std::vector<std::string>{"price 1"}) << "the first tick";
    at += burst_gap / 4;
    events.publish(prices, "2");
    EXPECT_EQ(sink.items().size(), 1u) << "a tick right behind another";
    // Five gaps on, the tick would go at once by its time alone, but it would then overtake tick
    // 2.
    at += burst_gap * 5;
    events.publish(prices, "3");
    EXPECT_EQ(sink.items().size(), 1u) << "apart, but the tick before it still waits";

    held.poll();
    EXPECT_EQ(sink.items(), (std::vector<std::string>{"price 1", "price 2", "price 3"}));
    // Exactly one gap is already enough to count as apart.
    at += burst_gap;
    events.publish(prices, "4");
    EXPECT_EQ(sink.items().size(), 4u) << "apart, with nothing waiting";
    EXPECT_EQ(sink.sent(), 4u);
}

TEST(ZelkEventPublisher, WhatItPublishedIsSentOnBeforeItPauses) {
    // The NATS client would hold a lone event back a millisecond, waiting for company.
    asio::thread_pool pool{1};
    Sink sink;
    EventPublisher events(sink.road(), pool.get_executor());
    auto prices = EventPublisher::topic("price", "failed");
    // Each event is handed over after the one before was sent on, so none has company that could
    // push it out.
    for (std::size_t i = 1; i <= 3; ++i) {
        events.publish(prices, "alone");
        EXPECT_TRUE(vk_test::eventually([&] { return sink.sent() == i; }, 5s)) << "event " << i;
    }
    for (int i = 0; i < 1000; ++i) events.publish(prices, "in a burst");
    // The 3 lone events and the 1000 of the burst. The last send must come after the last event;
    // how many sends happen in between is left open.
    EXPECT_TRUE(vk_test::eventually([&] { return sink.sent() == 1003; }, 5s));
}

// Re-authentication attempts driven by a scripted attempt function.
class ZelkReauthTest : public ::testing::Test {
protected:
    asio::thread_pool pool{1};
    int attempts = 0;
    int succeed_at = 0;  // 0: never
    std::vector<std::string> reported;

    // The coroutine reaches this through its lambda, so the returned ReauthAttempt must live until
    // the attempt has finished.
    ReauthAttempt attempt() {
        return [this]() -> asio::awaitable<Result<std::string, ApiError>> {
            // Counted before the comparison, so attempts number from 1 and a succeed_at of 0
            // matches none.
            ++attempts;
            if (attempts == succeed_at) co_return std::string("new-token");
            co_return ApiError::from_code("ZELK0001").with_msg("refused " + std::to_string(attempts));
        };
    }
    ReauthFailureReport report() {
        return [this](const ApiError& e) { reported.push_back(e.error_msg); };
    }
    // Blocks until the retries end, so it must not be called from the pool's single thread. An
    // exception comes out of get(), which leaves the optional filled whenever it is dereferenced.
    Result<std::string, ApiError> run(ReauthSettings settings) {
        return *asio::co_spawn(pool, optional_of(reauthenticate_with_retry(attempt(), settings, report())),
                               asio::use_future)
                    .get();
    }
};

TEST(ZelkReauthDelay, StartsAtFiveSecondsAndDoublesUpToFiveMinutes) {
    ReauthSettings settings;
    std::vector<long> seconds;
    // Attempt 6 waits 5 * 32 = 160 s; attempt 7 would wait 320 s and is held to 300. The two huge
    // numbers check that the doubling doesn't overflow and wrap round to a short delay.
    for (std::uint32_t attempt : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 100u, 4'000'000'000u}) {
        seconds.push_back(std::chrono::duration_cast<std::chrono::seconds>(reauth_delay(attempt, settings)).count());
    }
    EXPECT_EQ(seconds, (std::vector<long>{5, 10, 20, 40, 80, 160, 300, 300, 300, 300}));
}

TEST_F(ZelkReauthTest, AttemptsGoOnUntilOneYieldsATokenAndTheFirstFailureIsReported) {
    succeed_at = 4;
    auto token = run({std::nullopt, 1ms, 2ms});
    ASSERT_TRUE(token);
    EXPECT_EQ(*token, "new-token");
    EXPECT_EQ(attempts, 4);
    // Attempts 2 and 3 failed as well but go unreported.
    EXPECT_EQ(reported, (std::vector<std::string>{"refused 1"}));
}

TEST_F(ZelkReauthTest, FailuresAreReportedAtTheFirstAndEveryTwelfthAttemptUpToTheLimit) {
    // The limit falls on a reported attempt, so 24 appears both in the reports and as the error
    // returned.
    auto last = run({24u, 1ms, 1ms});
    ASSERT_FALSE(last);
    EXPECT_EQ(last.error().error_msg, "refused 24");
    EXPECT_EQ(reported, (std::vector<std::string>{"refused 1", "refused 12", "refused 24"}));
}

TEST_F(ZelkReauthTest, ThePauseBetweenAttemptsEndsAtOnceOnCancellation) {
    asio::cancellation_signal cancel;
    // With pauses of an hour, the coroutine can end within the test's 5 s through the cancellation
    // alone.
    auto done = asio::co_spawn(pool, optional_of(reauthenticate_with_retry(attempt(), {std::nullopt, 1h, 1h}, report())),
                               asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    ASSERT_TRUE(vk_test::eventually([&] { return !reported.empty(); }, 5s));
    // A cancellation signal is not thread-safe, so it is emitted on the pool. Its one thread runs
    // this once the coroutine is suspended, which after the first report means inside its pause. A
    // coroutine started by co_spawn reacts by default to terminal cancellation, hence that type.
    asio::post(pool, [&] { cancel.emit(asio::cancellation_type::terminal); });
    // Checked before get(), which would otherwise block for good if the pause went on.
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    EXPECT_THROW(done.get(), boost::system::system_error);
    EXPECT_EQ(attempts, 1);
}

}  // namespace
