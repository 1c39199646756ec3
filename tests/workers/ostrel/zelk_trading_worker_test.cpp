// Trading and market data through the real worker: order and subscription requests on
// NATS become commands at the simulated back-end (exact frames, one per request), orders
// that find no authenticated session are refused rather than acknowledged, the
// registries ask the back-end only for first holders and last leavers and again after a
// reconnection, and the back-end's order updates, fills and positions reach NATS.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <thread>

#include "tests/workers/ostrel/zelk_worker_fixture.hpp"
#include "workers/ostrel/adapters/zelk/ws_subscriptions.hpp"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using namespace std::chrono_literals;
using vk_test::connected;
using vk_test::connecting;
using ostrel::adapters::zelk::autosub_delay;

// The simulator lists each future from next month on; TGX\tb trades near 104.2 in steps
// of 0.005, so a limit buy at 100.0 rests inside its daily limits.
std::string next_month() {
    // The date is taken in UTC, so the month does not depend on the machine's time zone.
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    int month = utc.tm_mon + 1;  // the next month, 0-based plus one
    // Only December carries into the next year: tm_mon 11 gives month 12, so 12 / 12 adds a year
    // and 12 % 12 + 1 prints 01. November gives month 11, which adds nothing and prints 12.
    int year = 1900 + utc.tm_year + month / 12;
    // Room for the six digits and the terminator, with one byte to spare.
    char text[8];
    std::snprintf(text, sizeof text, "%04d%02d", year, month % 12 + 1);
    return text;
}

json outright(const std::string& action_type, json payload) {
    // A braced list whose elements are all pairs starting with a string becomes an object, so this
    // yields {"action": {"action_type": ..., "payload": {...}}}. The payload is moved in, not
    // copied.
    return {{"action", {{"action_type", action_type}, {"payload", std::move(payload)}}}};
}

// Shared ground for the trading tests. It adds to the worker fixture the identifiers a test trades
// with, builders for request bodies and checks on acknowledgements and frames. The members
// initialise in the order they are declared, which matters because bond is built from date.
class ZelkTradingWorker : public vk_test::ZelkWorker {
protected:
    // Computed once per test, so requests, symbols and expected frames agree even if the month
    // turns while the test runs.
    const std::string date = next_month();
    // The account comes from the simulator's own announcement, so requests name one that the
    // simulated back-end itself lists.
    const std::string account = sim.announcement()["demo_user"]["trader_accounts"][0];
    // With the escapes resolved this is exchange, contract and date joined by single backslashes,
    // the form in which market data requests and contract_id name a future.
    const std::string bond = "TGX\\tb\\" + date;

    // Returns void because the ASSERT macros leave the function with a plain return. A failure
    // here ends this helper and is recorded, but does not by itself leave the calling test.
    void sign_in() {
        auto ack = log_in();
        ASSERT_TRUE(ack.at("ok").get<bool>()) << ack;
        ASSERT_TRUE(events.ends_with("sys.conn.evt", {connecting, connected}));
        // Order updates, fills and positions flow once the trade subscriptions are made.
        ASSERT_TRUE(vk_test::eventually([&] { return frames("user:trader_account_positions:subscribe").size() == 1; }, 5s));
    }

    // The acknowledgement (the envelope's payload) of a request.
    json request(const std::string& suffix, const json& body) {
        auto reply = ask(subject(suffix), body.dump());
        // With no reply the failure is recorded and a null value returned. expect_ok then fails on
        // the comparison, while expect_refused throws at its first at(), which the test framework
        // reports as a failure too.
        EXPECT_TRUE(reply) << suffix;
        return reply ? json::parse(*reply).at("payload") : json();
    }

    // Builds the request in the words used on NATS; the back-end's frame carries numbers instead
    // (buy becomes 1, open 0, speculate 1, limit 2, market 1). Without a price the request still
    // holds price1 0 and is_fixed_price true, so a market order shows what the worker drops or
    // overrides.
    json new_order(const std::string& type, const std::string& client_order_id, std::optional<double> price1) const {
        return {{"trader_account", account}, {"exchange_name", "TGX"}, {"contract_name", "tb"},
                {"contract_date", date},     {"order_type", type},     {"time_in_force", "day"},
                {"order_side", "buy"},       {"lots", 1},              {"price1", price1.value_or(0)},
                {"open_close", "open"},      {"hedge_flag", "speculate"},
                {"client_order_id", client_order_id},                   {"is_fixed_price", true}};
    }

    // The source_id names the holder of the symbols. Tests vary it (w1, w2) to have several
    // holders share one symbol.
    json md_action(const std::string& action, const std::string& source, std::vector<std::string> symbols) const {
        return {{"service", "watchlist"}, {"action", action}, {"source_id", source}, {"symbols", std::move(symbols)}};
    }

    // The raw texts of the frames of `event` the back-end received.
    std::vector<std::string> texts_of(const std::string& event) const {
        // The raw text is kept because parsing into json loses what some checks are about: the
        // order of the keys and the way a number was written.
        std::vector<std::string> texts;
        for (const auto& frame : frames(event)) texts.push_back(frame.at("text"));
        return texts;
    }

    static void expect_sorted_frame(const std::string& text) {
        // ordered_json keeps the keys as they stood in the text. Plain json sorts its keys, so
        // with it the order checks below would pass whatever had been sent.
        auto frame = ordered_json::parse(text);
        std::vector<std::string> keys, data_keys;
        for (const auto& [key, value] : frame.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"data", "event", "request_guid"})) << text;
        for (const auto& [key, value] : frame.at("data").items()) data_keys.push_back(key);
        EXPECT_TRUE(std::is_sorted(data_keys.begin(), data_keys.end())) << text;
        // The length of a GUID in text form: 32 hexadecimal digits and four hyphens.
        EXPECT_EQ(frame.at("request_guid").get<std::string>().size(), 36u);
    }

    // Compares the whole acknowledgement, so an extra member beside ok fails as well.
    static void expect_ok(const json& ack) { EXPECT_EQ(ack, json({{"ok", true}})); }

    static void expect_refused(const json& ack, const std::string& code, const std::string& message) {
        EXPECT_FALSE(ack.at("ok").get<bool>()) << ack;
        EXPECT_EQ(ack.at("error").at("errorCode"), code) << ack;
        EXPECT_EQ(ack.at("error").at("errorMsg"), message) << ack;
    }
};

// Follows one limit order through add, amend and cancel, checking each frame both as text and as
// data, then the updates that come back.
TEST_F(ZelkTradingWorker, OutrightRequestsBecomeExactlyOneSortedFrameEachWithMappedCodes) {
    sign_in();
    expect_ok(request("outright-order.ops.req", outright("add", new_order("limit", "demo|1", 100.0))));
    ASSERT_TRUE(vk_test::eventually([&] { return !texts_of("user:trade_order:outright:add").empty(); }, 5s));
    auto adds = texts_of("user:trade_order:outright:add");
    ASSERT_EQ(adds.size(), 1u);
    expect_sorted_frame(adds[0]);
    // Looks at the text because json compares 100 and 100.0 as equal; only here does a price sent
    // without its decimal point fail.
    EXPECT_NE(adds[0].find(R"("price1":100.0,"price2":null,)"), std::string::npos) << adds[0];
    // An exact comparison: members the request left out, such as price2 and remarks, must be
    // present as null, and no others may appear. The request's time_in_force has no counterpart in
    // the frame.
    EXPECT_EQ(json::parse(adds[0]).at("data"),
              json({{"c_book", nullptr}, {"c_strategy", nullptr}, {"client_order_id", "demo|1"},
                    {"contract_date", date}, {"contract_name", "tb"}, {"exchange_name", "TGX"}, {"hedge_flag", 1},
                    {"is_fixed_price", true}, {"lots", 1}, {"open_close", 0}, {"order_reference", nullptr},
                    {"order_side", 1}, {"order_type", 2}, {"price1", 100.0}, {"price2", nullptr},
                    {"remarks", nullptr}, {"trader_account", account}}));

    json amend{{"client_order_id", "demo|1"}, {"trader_account", account}, {"lots", 2}, {"price1", 100.5}};
    expect_ok(request("outright-order.ops.req", outright("amend", amend)));
    expect_ok(request("outright-order.ops.req", outright("cancel", {{"client_order_id", "demo|1"}})));
    // The amend was acknowledged before the cancel was requested, so waiting for the cancel is
    // enough and the amends can then be counted without a wait of their own.
    ASSERT_TRUE(vk_test::eventually([&] { return texts_of("user:trade_order:outright:cancel").size() == 1; }, 5s));
    auto amends = texts_of("user:trade_order:outright:amend");
    ASSERT_EQ(amends.size(), 1u);
    expect_sorted_frame(amends[0]);
    EXPECT_EQ(json::parse(amends[0]).at("data"),
              json({{"c_book", nullptr}, {"c_strategy", nullptr}, {"client_order_id", "demo|1"}, {"lots", 2},
                    {"order_reference", nullptr}, {"price1", 100.5}, {"price2", nullptr}, {"remarks", nullptr},
                    {"trader_account", account}}));
    auto cancel = json::parse(texts_of("user:trade_order:outright:cancel")[0]);
    // Unlike add and amend, a cancel carries no null members, just the identifier.
    EXPECT_EQ(cancel.at("data"), json({{"client_order_id", "demo|1"}}));

    // The back-end took the order, amended it and cancelled it: its updates say so, in order.
    ASSERT_TRUE(vk_test::eventually(
        [&] {
            // The updates arrive one by one, so the wait is for the last one to say cancelled;
            // only then is the sequence complete enough to compare.
            auto orders = events.of("trade.order.evt");
            return !orders.empty() && json::parse(orders.back()).at("status") == "cancelled";
        },
        5s));
    std::vector<std::int64_t> lots;
    for (const auto& order : events.of("trade.order.evt")) lots.push_back(json::parse(order).at("lots"));
    // One lot when added, two after the amend, and still two in the update that reports the
    // cancellation.
    EXPECT_EQ(lots, (std::vector<std::int64_t>{1, 2, 2}));
    EXPECT_TRUE(events.of("sys.error.evt").empty());
}

TEST_F(ZelkTradingWorker, AMarketOrderSendsNoPricesAndFillsWithItsFillAndPositionOnNats) {
    sign_in();
    // The request built here still says price1 0 and is_fixed_price true; the checks on the frame
    // below show that neither reaches the back-end.
    expect_ok(request("outright-order.ops.req", outright("add", new_order("market", "demo|2", std::nullopt))));
    // The subscription's own packets (no rows yet) come first, then the fill's.
    auto bought = [&] {
        // Yields the first row for this account and contract in any packet so far, or null while
        // there is none. Packets without rows are passed over, which lets the wait below call it
        // repeatedly.
        for (const auto& packet : events.of("trade.position.evt")) {
            auto parsed = json::parse(packet);
            for (const auto& row : parsed.at("trader_account_positions"))
                if (parsed.at("trader_account") == account && row.at("contract_name") == "tb") return row;
        }
        return json();
    };
    ASSERT_TRUE(vk_test::eventually([&] { return !bought().is_null(); }, 5s));
    EXPECT_EQ(bought().at("buys"), 1);
    auto adds = texts_of("user:trade_order:outright:add");
    ASSERT_EQ(adds.size(), 1u);
    auto data = json::parse(adds[0]).at("data");
    // Absent, not null: a limit order sends price2 as null, a market order sends neither price
    // member.
    EXPECT_FALSE(data.contains("price1")) << adds[0];
    EXPECT_FALSE(data.contains("price2")) << adds[0];
    EXPECT_EQ(data.at("is_fixed_price"), false) << "never fixed for a market order";
    EXPECT_EQ(data.at("order_type"), 1);

    // No wait here on purpose. The position has already been seen, so a fill that is not there yet
    // means the two were published in the wrong order.
    ASSERT_EQ(events.of("trade.fill.evt").size(), 1u) << "the fill comes before its position";
    auto fill = json::parse(events.of("trade.fill.evt")[0]);
    EXPECT_EQ(fill.at("client_order_id"), "demo|2");
    EXPECT_EQ(fill.at("qty"), 1.0);
    auto latency = fill.at("latency");
    // The worker stamps a message when it arrives and again when it is published, so the first
    // time may equal the second but not exceed it.
    EXPECT_LE(latency.at("zelk_received_ms").get<std::uint64_t>(), latency.at("sent_to_nats_ms").get<std::uint64_t>());
    auto orders = events.of("trade.order.evt");
    ASSERT_FALSE(orders.empty());
    auto filled = json::parse(orders.back());
    EXPECT_EQ(filled.at("status"), "filled");
    EXPECT_LE(filled.at("latency").at("zelk_received_ms").get<std::uint64_t>(),
              filled.at("latency").at("sent_to_nats_ms").get<std::uint64_t>());
}

// An order sent the moment the session is authenticated, before the worker's own trade
// subscriptions were due: they go out ahead of it, once, so that the back-end reports the
// order's updates and its fill to this session.
TEST_F(ZelkTradingWorker, AnOrderRightAfterTheSignInFollowsTheTradeSubscriptionsAndReportsItsFill) {
    // Signs in by hand, since sign_in() waits for the trade subscriptions and would remove the
    // very situation under test.
    auto ack = log_in();
    ASSERT_TRUE(ack.at("ok").get<bool>()) << ack;
    ASSERT_TRUE(events.ends_with("sys.conn.evt", {connecting, connected}));
    expect_ok(request("outright-order.ops.req", outright("add", new_order("market", "demo|3", std::nullopt))));
    ASSERT_TRUE(vk_test::eventually([&] { return events.of("trade.fill.evt").size() == 1; }, 5s));
    std::vector<std::string> statuses;
    for (const auto& order : events.of("trade.order.evt")) statuses.push_back(json::parse(order).at("status"));
    // Exactly these two updates: a lost subscription would leave one out, a doubled report would
    // add one.
    EXPECT_EQ(statuses, (std::vector<std::string>{"working", "filled"}));

    // Gives a second set of subscriptions time to show itself, in case the delayed ones were still
    // sent after the order had brought them forward.
    std::this_thread::sleep_for(2 * autosub_delay);  // past the moment they were due
    std::vector<std::string> sent;
    const auto received = sim.control("GET", "/received");
    for (const auto& frame : received["frames"]) {
        // Entries without text have no event to compare, and pings are dropped below because their
        // number depends on how long the test has been running.
        if (!frame.contains("text")) continue;
        auto event = json::parse(frame["text"].get<std::string>()).value("event", "");
        if (event != "ping") sent.push_back(std::move(event));
    }
    // Comparing the full list checks three things at once: the subscriptions go out before the
    // order, each goes out once, and nothing else is sent.
    EXPECT_EQ(sent, (std::vector<std::string>{"session:authenticate", "user:trade_order:subscribe",
                                              "user:trade_fill:subscribe", "user:trader_account_positions:subscribe",
                                              "user:trade_order:outright:add"}));
}

// Sends requests that fail for different reasons, then repairs the last twap, so that its single
// frame shows the refused ones sent nothing.
TEST_F(ZelkTradingWorker, RefusedOrdersAreAnsweredWithTheirErrorAndNothingIsSent) {
    sign_in();
    auto twap = new_order("twap", "demo|3", std::nullopt);
    twap["lots"] = 10;
    expect_refused(request("outright-order.ops.req", outright("add", twap)), "OR1002", "twap parameters are required");
    // 100 seconds do not divide into slices of 30: three slices leave 10 over, so the parameters
    // are refused although each is present.
    twap["twap"] = {{"total_time_seconds", 100}, {"slice_time_seconds", 30}, {"order_size_variation_percent", 10},
                    {"slice_time_variation_percent", 0}, {"reject_wait_time_seconds", 0},
                    {"time_extension_percent", 0}, {"initial_offset", 0}, {"algo_type", 0}, {"fak_retry_time", 0},
                    {"last_slice_retry_time", 0}, {"fak_offset", 0}, {"soft_reject_limit", 0}, {"fak_fill", false}};
    auto uneven = request("outright-order.ops.req", outright("add", twap));
    expect_refused(uneven, "OR1002", "total time should be a multiple of time slice");
    EXPECT_EQ(uneven.at("error").at("errorKey"), "OR1002.twapParamsInvalid");
    auto unknown = new_order("limit", "demo|4", 100.0);
    // A side with no code of its own makes the whole request invalid, which is OR1001, not the
    // OR1002 of bad twap parameters.
    unknown["order_side"] = "short";
    expect_refused(request("outright-order.ops.req", outright("add", unknown)), "OR1001",
                   "invalid outright order request payload");
    expect_refused(request("strategy-order.ops.req", json{{"action", {{"action_type", "close"}, {"payload", {}}}}}),
                   "OR1101", "invalid strategy order request payload");

    twap["twap"]["total_time_seconds"] = 90;  // three slices of 30 s: accepted
    expect_ok(request("outright-order.ops.req", outright("add", twap)));
    // The same twap was refused twice before, so a count of exactly one shows that neither refusal
    // left a frame behind.
    ASSERT_TRUE(vk_test::eventually([&] { return texts_of("user:trade_order:twap:add").size() == 1; }, 5s));
    EXPECT_TRUE(texts_of("user:trade_order:outright:add").empty());
    auto data = json::parse(texts_of("user:trade_order:twap:add")[0]).at("data");
    // A twap goes out under its own event with its own names: lots becomes total_lots, the client
    // order id travels as order_reference, and order_type is left out because the event already
    // tells it.
    EXPECT_EQ(data.at("total_lots"), 10);
    EXPECT_EQ(data.at("order_reference"), "demo|3");
    EXPECT_FALSE(data.contains("order_type"));
}

TEST_F(ZelkTradingWorker, WithoutAnAuthenticatedSessionOrdersAreRefusedAndSubscriptionsWaitForTheNextOne) {
    const std::string not_sent = "no live ZELK websocket session; order not sent";
    json amend{{"client_order_id", "demo|5"}, {"trader_account", account}, {"price1", 100.5}};
    // Asked before any sign-in, so there has been no session at all; the later refusals cover a
    // session that was lost.
    expect_refused(request("outright-order.ops.req", outright("amend", amend)), "OR1000", not_sent);

    sign_in();
    // Stop accepting first, close second. The other way round the worker could be connected again
    // before the orders below are sent, and they would be accepted.
    sim.control("POST", "/listening", {{"accepting", false}});
    sim.control("POST", "/ws/close", {{"code", 1001}});
    ASSERT_TRUE(vk_test::eventually(
        [&] { return events.of("sys.conn.evt").back() != connected; }, 5s));
    expect_refused(request("outright-order.ops.req", outright("add", new_order("limit", "demo|6", 100.0))), "OR1000",
                   not_sent);
    // Strategy orders have their own code for the same condition: OR1100 where outright orders
    // answer OR1000.
    json pause{{"action", {{"action_type", "control"}, {"payload", {{"order_id", "Sdemo|1"}, {"action", "pause"}}}}}};
    expect_refused(request("strategy-order.ops.req", pause), "OR1100", not_sent);
    // Acknowledged although there is no connection: a subscription is a lasting wish the worker
    // can keep and send later, whereas an order is refused at once.
    expect_ok(request("mktdata.subscribe.req", md_action("sub", "w1", {bond})));

    sim.control("POST", "/listening", {{"accepting", true}});
    // The second connected status is the reconnection; the first came from sign_in().
    ASSERT_TRUE(events.seen("sys.conn.evt", connected, 2));
    ASSERT_TRUE(vk_test::eventually([&] { return texts_of("user:md_price:subscribe").size() == 1; }, 5s));
    EXPECT_EQ(json::parse(texts_of("user:md_price:subscribe")[0]).at("data"), json({{"contract_id", {bond}}}));
    // The absence of a frame cannot be waited for, so a late order is given half a second to
    // appear before the checks.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(texts_of("user:trade_order:outright:add").empty()) << "a refused order never leaves later";
    EXPECT_TRUE(texts_of("user:trade_order:strategy:control").empty());
}

// A back-end that stops reading: what the worker writes piles up in the sockets.
TEST_F(ZelkTradingWorker, AnOrderWrittenToABackEndThatStopsReadingIsReportedOnceItsConnectionIsLost) {
    sign_in();
    // The connection stays open but the simulator no longer reads from it, so writes can still
    // succeed for a while.
    sim.control("POST", "/ws/close", {{"deaf", true}});
    // The acknowledgement means the frame was written, not that the back-end read it. That is why
    // the loss must be reported afterwards as an error event.
    expect_ok(request("outright-order.ops.req", outright("add", new_order("limit", "demo|7", 100.0))));
    // The heartbeat finds the back-end silent (three pongs missed, a second apart).
    ASSERT_TRUE(events.seen("sys.conn.evt", R"({"status":"disconnected","reason_code":"ping_timeout"})", 1, 30s))
        << testing::PrintToString(events.of("sys.conn.evt"));
    ASSERT_TRUE(vk_test::eventually([&] { return !events.of("sys.error.evt").empty(); }, 10s));
    // One order, one report: the error must not be repeated when the connection is torn down.
    EXPECT_EQ(events.of("sys.error.evt").size(), 1u) << testing::PrintToString(events.of("sys.error.evt"));
    auto error = json::parse(events.of("sys.error.evt")[0]);
    EXPECT_EQ(error.at("errorCode"), "OR1000");
    EXPECT_EQ(error.at("errorMsg"),
              "ZELK websocket connection ended before the back-end confirmed the order; its outcome is unknown");
    std::map<std::string, std::string> fields;
    // errorFields is a list of key and value pairs; as a map it can be checked whatever its order.
    // A missing key reads as an empty string and fails the comparison below instead of throwing.
    for (const auto& field : error.at("errorFields")) fields[field.at("key")] = field.at("value");
    EXPECT_EQ(fields["client_order_id"], "demo|7");
    EXPECT_EQ(fields["request_guid"].size(), 36u) << error;
    EXPECT_TRUE(texts_of("user:trade_order:outright:add").empty()) << "the back-end never read it";
}

TEST_F(ZelkTradingWorker, AnOrderBehindAWriteThatNeverFinishesIsNotAcknowledgedAndTheConnectionEnds) {
    sign_in();
    sim.control("POST", "/ws/close", {{"deaf", true}});
    // Subscriptions of some 800 kB each fill the sockets: one write then waits for good.
    for (int batch = 0; batch < 16; ++batch) {
        std::vector<std::string> symbols;
        // Batch and index make every symbol distinct, so each one has its first holder here and
        // must go into a frame. Repeated symbols would send nothing and the sockets would not
        // fill.
        for (int i = 0; i < 36'000; ++i) symbols.push_back("FILL\\s" + std::to_string(batch) + "\\" + std::to_string(i));
        // The subscriptions are acknowledged even when their frames are stuck, unlike the order
        // that follows.
        expect_ok(request("mktdata.subscribe.req", md_action("sub", "w" + std::to_string(batch), std::move(symbols))));
    }
    auto ack = request("outright-order.ops.req", outright("add", new_order("limit", "demo|8", 100.0)));
    EXPECT_FALSE(ack.at("ok").get<bool>()) << ack;
    EXPECT_EQ(ack.at("error").at("errorCode"), "OR1000") << ack;
    // Only the ending is compared, since the reason in front of it may differ with how the
    // connection fails.
    EXPECT_TRUE(ack.at("error").at("errorMsg").get<std::string>().ends_with("; order not sent")) << ack;
    // The blocked write ends the connection; on a slow machine the heartbeat may find the
    // back-end silent first. Either way the status leaves "connected".
    EXPECT_TRUE(vk_test::eventually(
        [&] {
            // Both outcomes are counted over all statuses so far, not just the latest, because the
            // worker may already have moved on to another status.
            auto statuses = events.of("sys.conn.evt");
            return std::ranges::count(statuses, R"({"status":"failed","reason_code":"command_send_error"})") +
                       std::ranges::count(statuses, R"({"status":"disconnected","reason_code":"ping_timeout"})") >
                   0;
        },
        30s))
        << testing::PrintToString(events.of("sys.conn.evt"));
}

// Gold passes through two holders of its price while its depth is held separately. Only the first
// price subscription and the last departure may reach the back-end; what is still held is sent
// again after a reconnection.
TEST_F(ZelkTradingWorker, TheBackEndHearsOnlyFirstHoldersAndLastLeaversAndEverythingAgainAfterAReconnect) {
    sign_in();
    const std::string copper = "KMX\\cu\\" + date;
    const std::string gold = "KMX\\au\\" + date;
    expect_ok(request("mktdata.subscribe.req", md_action("sub", "w1", {bond, gold, copper})));
    expect_ok(request("mktdata.subscribe.req", md_action("sub", "w2", {gold})));
    // w2 still holds gold, so this departure must send nothing.
    expect_ok(request("mktdata.subscribe.req", md_action("unsub", "w1", {gold})));
    // Depth is counted apart from prices: this holder does not keep the price subscription alive
    // when w2 leaves next.
    expect_ok(request("mktdata-dom.subscribe.req", md_action("sub", "w1", {gold})));
    expect_ok(request("mktdata.subscribe.req", md_action("unsub", "w2", {gold})));
    auto without_service = md_action("sub", "w3", {gold});
    without_service["service"] = "";
    expect_refused(request("mktdata.subscribe.req", without_service), "MD1001",
                   "missing service for market data subscription payload");
    ASSERT_TRUE(vk_test::eventually([&] { return texts_of("user:md_price:unsubscribe").size() == 1; }, 5s));
    auto subscribes = texts_of("user:md_price:subscribe");
    ASSERT_EQ(subscribes.size(), 1u) << "the second holder of a symbol asks nothing of the back-end";
    expect_sorted_frame(subscribes[0]);
    // The first frame keeps the order of the request; the one after the reconnection is sorted.
    EXPECT_EQ(json::parse(subscribes[0]).at("data"), json({{"contract_id", {bond, gold, copper}}}));
    EXPECT_EQ(json::parse(texts_of("user:md_price:unsubscribe")[0]).at("data"), json({{"contract_id", {gold}}}));
    EXPECT_EQ(texts_of("user:md_price:subscribe:dom").size(), 1u);

    // Cleared before the connection is closed, so the counts below include just what the worker
    // sends on its own after reconnecting.
    sim.clear_received();
    sim.control("POST", "/ws/close", {{"code", 1001}});
    ASSERT_TRUE(events.seen("sys.conn.evt", connected, 2));
    ASSERT_TRUE(vk_test::eventually([&] { return texts_of("user:md_price:subscribe:dom").size() == 1; }, 5s));
    // Leaves time for a duplicate or a stray frame to arrive before the counts are taken.
    std::this_thread::sleep_for(300ms);
    auto again = texts_of("user:md_price:subscribe");
    ASSERT_EQ(again.size(), 1u);
    // Copper comes first because KMX sorts before TGX. Gold is missing, as its last price holder
    // has left, but returns in the depth frame below.
    EXPECT_EQ(json::parse(again[0]).at("data"), json({{"contract_id", {copper, bond}}})) << "sorted";
    EXPECT_EQ(json::parse(texts_of("user:md_price:subscribe:dom")[0]).at("data"), json({{"contract_id", {gold}}}));
    EXPECT_TRUE(texts_of("user:md_price:unsubscribe").empty());
}

// After each authentication the back-end reports every order it keeps, then answers the
// position subscription: the orders between are its whole list, published once. A list the
// back-end may have cut short (its order subscription refused) is never published.
TEST_F(ZelkTradingWorker, TheBackEndsOrderListIsPublishedOnceAfterEachAuthenticationAndNeverCutShort) {
    // Three authentications: with no orders, with one resting order, and with the order
    // subscription refused, which must leave the number of lists at two.
    sign_in();
    auto list_of = [&](std::size_t at) { return json::parse(events.of("trade.order-list.evt").at(at)); };
    ASSERT_TRUE(vk_test::eventually([&] { return events.of("trade.order-list.evt").size() == 1; }, 5s));
    // An empty list is published too; it says that the back-end keeps no orders, which silence
    // would not.
    EXPECT_EQ(list_of(0).at("client_order_ids"), json::array());
    expect_ok(request("outright-order.ops.req", outright("add", new_order("limit", "demo|1", 100.0))));
    ASSERT_TRUE(vk_test::eventually([&] { return !events.of("trade.order.evt").empty(); }, 5s));
    // The back-end assigns this id, so it is read from an update and compared with the list after
    // the reconnection.
    const auto order_id = json::parse(events.of("trade.order.evt").back()).at("order_id");

    sim.control("POST", "/ws/close", {{"code", 1001}});
    ASSERT_TRUE(events.seen("sys.conn.evt", connected, 2));
    ASSERT_TRUE(vk_test::eventually([&] { return events.of("trade.order-list.evt").size() == 2; }, 5s));
    EXPECT_EQ(list_of(1).at("client_order_ids"), json::array({"demo|1"}));
    EXPECT_EQ(list_of(1).at("order_ids"), json::array({order_id}));
    EXPECT_GT(list_of(1).at("authenticated_ms").get<std::uint64_t>(), list_of(0).at("authenticated_ms").get<std::uint64_t>());

    json refusal{{"type", "error"}, {"response_code", 1}, {"error_code", "REQ0002"}, {"error_message", "not now"}};
    // The scripted refusal is used once, for the order subscription of the next connection, so it
    // has to be in place before the close.
    sim.control("POST", "/script/ws", {{"event", "user:trade_order:subscribe"}, {"times", 1}, {"reply", {refusal}}});
    // Counted before the close, so that growth can only come from the new session's position
    // subscription.
    const auto positions = events.of("trade.position.evt").size();
    sim.control("POST", "/ws/close", {{"code", 1001}});
    ASSERT_TRUE(events.seen("sys.conn.evt", connected, 3));
    ASSERT_TRUE(vk_test::eventually([&] { return events.of("trade.position.evt").size() > positions; }, 5s));
    // A list would have been published before those positions, so once they are here its absence
    // is settled without a further pause.
    EXPECT_EQ(events.of("trade.order-list.evt").size(), 2u) << "a list is published ahead of the positions it ends with";
}

// At the information level a trader's log stays small however fast depth ticks: each
// subscription change is one line, the frames themselves are for debugging.
TEST_F(ZelkTradingWorker, DepthFramesReachNatsWithOneInformationLinePerSubscriptionChange) {
    sign_in();
    const std::string gold = "KMX\\au\\" + date;
    expect_ok(request("mktdata-dom.subscribe.req", md_action("sub", "w1", {gold})));
    constexpr std::size_t count = 40;
    json frames = json::array();
    // Each frame has a different bid, from 500 to 539, so no two are alike.
    for (std::size_t i = 0; i < count; ++i)
        frames.push_back({{"type", "MarketDataDOMPrice"},
                          {"response_code", 0},
                          {"result", {{"contract_id", gold}, {"bid_dom", {{{"p", 500 + i}, {"v", 7}}}}, {"offer_dom", json::array()}}}});
    sim.control("POST", "/ws/send", {{"frames", frames}});
    ASSERT_TRUE(vk_test::eventually([&] { return events.of("mktdata-dom.price.evt").size() >= count; }, 20s))
        << events.of("mktdata-dom.price.evt").size();
    expect_ok(request("mktdata-dom.subscribe.req", md_action("unsub", "w1", {gold})));
    ASSERT_TRUE(vk_test::eventually([&] { return texts_of("user:md_price:unsubscribe:dom").size() == 1; }, 5s));

    // The worker is stopped before its log is read, so this comes after every request and wait;
    // the rest of the test works on the text alone.
    const auto log = stop_and_check_log({});
    const auto lines_with = [&](std::string_view part) {
        std::size_t n = 0;
        // Counts occurrences, not lines, resuming one character past each match until nothing more
        // is found.
        for (std::size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(lines_with("ZELK MD DOM: WS subscribe payload"), 1u) << log;
    EXPECT_EQ(lines_with("ZELK MD DOM: WS unsubscribe payload"), 1u) << log;
    EXPECT_EQ(lines_with("ZELK websocket DOM payload"), 0u) << log;
    EXPECT_EQ(lines_with("received DOM market data action"), 0u) << log;
    // bid_dom occurs in all 40 frames, so a single frame logged in full would show up here.
    EXPECT_EQ(lines_with("bid_dom"), 0u) << "no frame is written whole";
}

// Sends a burst in one call and numbers the updates, so that a lost, doubled or overtaken one
// shows up as a wrong count or a wrong number at some position.
TEST_F(ZelkTradingWorker, AThousandPushedOrderUpdatesReachNatsInTheirOrder) {
    sign_in();
    constexpr int count = 1000;
    json frames = json::array();
    for (int i = 0; i < count; ++i) {
        frames.push_back({{"type", "pbOrderInfo"},
                          {"response_code", 0},
                          {"result",
                           {{"exchange_name", "TGX"}, {"contract_name", "tb"}, {"contract_date", date},
                            {"order_id", "demo|" + std::to_string(i)}, {"order_status", 3}, {"order_type", 2},
                            {"order_side", 1}, {"lots", 1}, {"client_order_id", "push|" + std::to_string(i)},
                            {"price_1", "100.000"}}}});
    }
    sim.control("POST", "/ws/send", {{"frames", frames}});
    ASSERT_TRUE(vk_test::eventually([&] { return events.of("trade.order.evt").size() >= count; }, 60s))
        << events.of("trade.order.evt").size() << " of them; statuses " << testing::PrintToString(events.of("sys.conn.evt"));
    auto orders = events.of("trade.order.evt");
    // The wait above ends at a thousand or more; this makes it exactly a thousand, which also
    // keeps the indexing below in range.
    ASSERT_EQ(orders.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto order = json::parse(orders[static_cast<std::size_t>(i)]);
        // An ASSERT, so the loop stops at the first update out of place instead of reporting each
        // one that is shifted after it.
        ASSERT_EQ(order.at("client_order_id"), "push|" + std::to_string(i));
        // The pushed order_status 3 must come out on NATS as the word working.
        EXPECT_EQ(order.at("status"), "working");
    }
}

}  // namespace
