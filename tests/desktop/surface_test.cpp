// Volatility surfaces: the batched surface stream on a test clock, the surface commands
// through the program's command table against a real NATS server, a fake worker listing
// the contracts and one recording each price "sub" and "unsub", and a closed window's
// market-data release in its four steps.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/services/marketdata_services/market_data_surface_service.hpp"
#include "tests/desktop/captured_log.hpp"
#include "tests/desktop/greeks_on_bus.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace vozira_kelvo;
using namespace std::chrono_literals;
using domain::marketdata_dm::MarketDataSourceId;
using domain::marketdata_dm::MarketDataSourceType;
using services::marketdata_services::MarketDataSurfaceService;
using vk_test::Bodies;
using vk_test::md_action;
using vk_test::option_contract;
using vk_test::OptionKind;
using vk_test::success;
using Json = nlohmann::ordered_json;

// Keys come out in the order the object stores them. Json is ordered_json, which keeps the order
// of the parsed text, so comparing this list also checks the order in which members were written.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// The batches the pages got on "trade:md:surface", each checked to be the whole event.
std::vector<Json> batches_in(const std::vector<vk_test::RecordingEvents::Sent>& sent) {
    std::vector<Json> batches;
    for (const auto& event : sent) {
        if (event.topic != "trade:md:surface") continue;
        const auto payload = Json::parse(event.payload);
        // EXPECT rather than ASSERT, because gtest's fatal checks cannot be used in a function
        // that returns a value. A payload lacking one of these members still ends the test, as
        // at() throws.
        EXPECT_EQ(payload.at("kind"), "trade-md-surface-batch-update");
        EXPECT_EQ(keys_of(payload), (std::vector<std::string>{"batch", "kind"}));
        batches.push_back(payload.at("batch"));
    }
    return batches;
}

// Per surface key, the strikes of its points in one batch.
std::map<std::string, std::multiset<double>> strikes_by_key(const Json& batch) {
    // A multiset keeps a strike sent twice as two entries, so a contract repeated in one batch
    // makes the comparison fail; a plain set would hide it.
    std::map<std::string, std::multiset<double>> found;
    for (const auto& update : batch.at("updates"))
        for (const auto& point : update.at("points")) found[update.at("product_kind_key")].insert(point.at("strike").get<double>());
    return found;
}

// ---- The surface stream ----

const std::string calls = "X\\OPT\\call", puts = "X\\OPT\\put";

// Holds the clock in a base class of its own so that it can be built before CommandTableTest,
// which takes it as a constructor argument. As a member of SurfaceStream it would still be
// unconstructed at that point.
struct WithManualClock {
    std::shared_ptr<vk_test::ManualDelayedTasks> later = std::make_shared<vk_test::ManualDelayedTasks>();
};

// Bases are constructed in the order listed here, whatever the initializer list says:
// WithManualClock has to stay first, or `later` would be passed on before it exists. Time in these
// tests moves when a test calls later->advance().
class SurfaceStream : protected WithManualClock, public vk_test::CommandTableTest {
protected:
    SurfaceStream() : CommandTableTest(nullptr, later) {}

    // The ASSERT leaves this helper, not the test that called it: after a failed add_symbols the
    // test runs on and fails again at its batch checks.
    void hold(const std::string& key) {
        ASSERT_TRUE(app.state().get<state::MarketDataSurfaceSubState>().add_symbols(panel, {key}));
    }
    // The option's result as a computation caches it, then its notice to the stream.
    void computed(const std::string& contract, const std::string& key, double strike, double iv,
                  std::string source = "Direct") {
        state::IvCacheEntry entry;
        entry.product_kind_key = key;
        entry.source = std::move(source);
        entry.expiry_epoch_ms = 4'100'976'000'000;
        entry.strike = strike;
        entry.iv = iv;
        // Incremented before use, so each computation gets a later time than the last: the first
        // is stamped 1800000000001, the tenth 1800000000010.
        entry.last_update_ms = ++computed_at;
        entry.warning_flags = 4;
        // Cached before the notice goes out. The call that brings the 500th contract flushes
        // before it returns, and a point is sent from what the cache holds, so with these two
        // steps swapped that contract would be absent from the batch.
        app.state().get<state::IvCacheState>().upsert(contract, entry, iv, {});
        stream().emit_surface_update(contract);
    }
    // The contracts X\OPT\<strike> of calls, computed once each.
    void computed_calls(int from, int count) {
        // The strike is also part of the contract name, so ranges that don't overlap give distinct
        // contracts: (0, 499) makes C0 to C498, and (499, 1) then adds C499.
        for (int strike = from; strike < from + count; ++strike)
            computed("X\\OPT\\C" + std::to_string(strike), calls, strike, 0.2);
    }
    const MarketDataSurfaceService& stream() { return app.state().get<MarketDataSurfaceService>(); }
    std::vector<Json> batches() { return batches_in(events.sent()); }

    const MarketDataSourceId panel{MarketDataSourceType::window, "main", "dock1", "surface1"};
    std::int64_t computed_at = 1'800'000'000'000;
};

TEST_F(SurfaceStream, OneContractComputedTenTimesGivesOnePointWithItsLatestValuesOnceTheDelayIsOver) {
    hold(calls);
    // The same contract each time, with iv rising from 0.20 to 0.29. Notices are merged per
    // contract, so ten of them leave one point and ask for one flush.
    for (int i = 0; i < 10; ++i) computed("X\\OPT\\C560", calls, 560, 0.20 + i * 0.01);
    EXPECT_EQ(later->waiting(), 1u) << "one delayed flush";
    // One millisecond short of the 250 ms delay, counted from the first notice; the next step of 1
    // ms reaches it exactly.
    later->advance(249ms);
    EXPECT_TRUE(batches().empty());
    later->advance(1ms);
    const auto sent = batches();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(keys_of(sent[0]), (std::vector<std::string>{"latency", "updates"})) << "members by name, as the bus writes them";
    EXPECT_EQ(keys_of(sent[0].at("latency")), std::vector<std::string>{"backend_emitted_ms"});
    ASSERT_EQ(sent[0].at("updates").size(), 1u);
    const auto& update = sent[0].at("updates").at(0);
    EXPECT_EQ(update.at("product_kind_key"), calls);
    ASSERT_EQ(update.at("points").size(), 1u);
    // The iv of 0 holds the member's place until the next statement fills it in. Two ordered_json
    // objects are equal when their members also stand in the same order, so this text has to list
    // them as the event does.
    Json expected = Json::parse(R"({"bid_ask_width":null,"expiry_epoch_ms":4100976000000,"iv":0,)"
                                R"("last_update_ms":1800000000010,"source":"Direct","strike":560,"warning_flags":4})");
    // Written as the same expression the loop used for i = 9. The literal 0.29 could differ from
    // that sum in its last bit and fail an exact comparison.
    expected["iv"] = 0.20 + 9 * 0.01;
    EXPECT_EQ(update.at("points").at(0), expected) << "the tenth computation's values";
    later->advance(1s);
    EXPECT_EQ(batches().size(), 1u) << "nothing more was computed";
}

TEST_F(SurfaceStream, TheFiveHundredthContractFlushesAtOnceAndTheWaitingDelayedFlushTakesWhatCameSince) {
    hold(calls);
    // One contract below the threshold, and the clock has not moved, so neither kind of flush is
    // due yet.
    computed_calls(0, 499);
    EXPECT_TRUE(batches().empty());
    computed_calls(499, 1);
    // The clock still stands at its start here, so this batch can't be the delayed one.
    ASSERT_EQ(batches().size(), 1u) << "at the 500th, from its caller";
    EXPECT_EQ(batches()[0].at("updates").at(0).at("points").size(), 500u);
    computed_calls(500, 3);
    EXPECT_EQ(later->waiting(), 1u) << "the flush asked for by the first contract still waits; no second one";
    // The batch at the threshold emptied what was pending, so the delayed flush finds C500, C501
    // and C502 and sends three points, not 503.
    later->advance(250ms);
    ASSERT_EQ(batches().size(), 2u);
    EXPECT_EQ(batches()[1].at("updates").at(0).at("points").size(), 3u);
}

// Immediate flushes leave the waiting delayed flush as it is: a flood of distinct contracts
// costs one event per 500 and one per delay, never a delayed flush per immediate one.
TEST_F(SurfaceStream, AFloodCostsOneEventPerFiveHundredContractsAndOnePerDelay) {
    hold(calls);
    std::size_t flushes_asked = 0;
    for (int round = 0; round < 4; ++round) {
        // Each round has its own strikes, 0 to 1249, then 1250 to 2499 and so on. Its 1250
        // contracts split into 500 and 500 sent at once and 250 left for the delayed flush, which
        // makes three events.
        computed_calls(round * 1'250, 1'250);
        // Counted before the clock moves, since advancing it runs the waiting flush and the count
        // would then be lost.
        flushes_asked += later->waiting();
        later->advance(250ms);
    }
    EXPECT_EQ(flushes_asked, 4u) << "one delayed flush per delay";
    const auto sent = batches();
    EXPECT_EQ(sent.size(), 4u * 2 + 4) << "two at the threshold and one delayed per round";
    std::size_t points = 0;
    // The first update is enough: calls is the one surface held here, so a batch has a single
    // product_kind_key.
    for (const auto& batch : sent) points += batch.at("updates").at(0).at("points").size();
    EXPECT_EQ(points, 5'000u) << "each contract once";
}

TEST_F(SurfaceStream, SendsOnlyHeldSurfacesCachedPointsAndNothingWhenNoneIsLeft) {
    hold(calls);
    hold(puts);
    computed("X\\OPT\\C560", calls, 560, 0.2);
    computed("X\\OPT\\C580", calls, 580, 0.25, "Interpolated");
    computed("X\\OPT\\P560", puts, 560, 0.3);
    computed("X\\OPT\\Z1", "X\\OTHER\\call", 1, 0.3);  // no panel holds its surface
    // Takes away a point whose notice is already pending. The next line caches it again and gives
    // a second notice, yet strike 580 must appear once in the batch.
    app.state().get<state::IvCacheState>().remove_contracts({"X\\OPT\\C580"});
    computed("X\\OPT\\C580", calls, 580, 0.26, "Interpolated");  // cached again: sent with its new source
    stream().emit_surface_update("X\\OPT\\C999");                 // never cached
    later->advance(250ms);
    const auto sent = batches();
    ASSERT_EQ(sent.size(), 1u) << "calls and puts in one event";
    // Neither Z1, whose surface nobody holds, nor C999, which has no cache entry, may show up
    // here, although both were announced to the stream.
    EXPECT_EQ(strikes_by_key(sent[0]), (std::map<std::string, std::multiset<double>>{{calls, {560, 580}}, {puts, {560}}}));
    for (const auto& update : sent[0].at("updates"))
        for (const auto& point : update.at("points"))
            EXPECT_EQ(point.at("source"), point.at("strike") == 580 ? "Interpolated" : "Direct") << point;

    computed("X\\OPT\\Z1", "X\\OTHER\\call", 1, 0.3);
    computed("X\\OPT\\C560", calls, 560, 0.2);
    // Removed after its notice but before the flush. The cache is read when the flush runs, so
    // C560 is gone by then; Z1 is still not held, and an event with no updates must not be sent.
    app.state().get<state::IvCacheState>().remove_contracts({"X\\OPT\\C560"});
    later->advance(250ms);
    EXPECT_EQ(batches().size(), 1u) << "no point left: no event";
}

// ---- The surface commands ----

const std::string surface1 = "window:main:dock1:surface1";
// Raw strings with both backslashes kept: this is the contract as it is spelled inside JSON text,
// ready to paste into a body. The same contract as a plain value is the C++ literal
// "X\\OPT\\209906C540", with one backslash in memory.
const std::string call_540 = R"(X\\OPT\\209906C540)", call_560 = R"(X\\OPT\\209906C560)",
                  call_dec = R"(X\\OPT\\209912C540)", put_560 = R"(X\\OPT\\209906P560)", put_dec = R"(X\\OPT\\209912P540)";
const std::string future_jun = R"(X\\FUT\\209906)", future_dec = R"(X\\FUT\\209912)";

// Both arguments go in without escaping or checking, which lets a test send a kind the command
// must refuse, such as "CALL".
std::string item(std::string_view product, std::string_view kind) {
    return R"({"exchange":"X","product":")" + std::string(product) + R"(","optionKind":")" + std::string(kind) + R"("})";
}

// The contract lists of the fake Zelk worker: X\OPT has calls and puts of two expiries on the
// futures of X\FUT, X\NOCALL only puts; asking for X\BAD fails.
std::optional<std::string> contract_lists(std::string_view body) {
    using vozira_shared::nats::nats_payload::ostrel::ContractsByProduct;
    // The body is merely searched for these three letters. Any other request gets the lists of
    // both products, whichever it named, so the service has to pick out the product and the kind
    // itself.
    if (body.find("BAD") != std::string_view::npos) return vk_test::refusal("MD0001");
    const ContractsByProduct lists{
        {{"X\\OPT",
          {option_contract("209906C540", "20990615", "209906", OptionKind::call, 540),
           option_contract("209906C560", "20990615", "209906", OptionKind::call, 560),
           option_contract("209906P560", "20990615", "209906", OptionKind::put, 560),
           option_contract("209912C540", "20991215", "209912", OptionKind::call, 540),
           option_contract("209912P540", "20991215", "209912", OptionKind::put, 540)}},
         {"X\\NOCALL", {option_contract("209906P1", "20990615", "209906", OptionKind::put, 1)}}}};
    return R"({"ok":true,"data":)" + vozira_shared::json::write_text(lists) + "}";
}

// Runs the surface commands as a page would call them. The product list and both sessions are set
// in the constructor, before a test's first command; the helpers build the JSON arguments, and the
// tests then compare the holder counts in the program's state with the price actions that were
// sent.
class SurfaceCommands : public vk_test::GreeksOnBus {
protected:
    SurfaceCommands() {
        app.state().get<state::BrokerMetadataState>().set_products(
            {vk_test::option_product("X", "OPT", "FUT"), vk_test::option_product("X", "FUT", ""),
             vk_test::option_product("X", "NOCALL", "FUT")});
        auto& sessions = app.state().get<state::SessionState>();
        sessions.set_vozira_kelvo_session({"alice", "tok", {}});
        sessions.set_broker_instance_session({"zelk", "alice"}, {"alice", "tok", {}});
    }

    // Source and items are pasted in as JSON text, so a test can pass an incomplete source or an
    // object in place of the list.
    vk_test::CallAnswer command(std::string_view name, std::string_view source, std::string_view items) {
        return call(std::string(name), R"({"dto":{"source":)" + std::string(source) + R"(,"items":)" + std::string(items) + "}}");
    }
    vk_test::CallAnswer subscribe(std::string_view items, std::string_view panel = "surface1",
                                  std::string_view window = "main") {
        return command("md_surface_subscribe_symbols", vk_test::window_source(panel, window), items);
    }
    vk_test::CallAnswer unsubscribe(std::string_view items, std::string_view panel = "surface1") {
        return command("md_surface_unsubscribe_symbols", vk_test::window_source(panel), items);
    }
    // Here the source is the dto itself and `visible` stands beside it, unlike the subscribe
    // commands, whose dto wraps the source and the items.
    vk_test::CallAnswer set_visibility(bool visible, std::string_view panel = "surface1") {
        return call("md_surface_set_visibility", R"({"dto":)" + vk_test::window_source(panel) + R"(,"visible":)" +
                                                     (visible ? "true" : "false") + "}");
    }
    // The number of sources holding the surface key. A panel that subscribes twice still counts as
    // one.
    std::size_t surface_holders(const std::string& key) {
        return app.state().get<state::MarketDataSurfaceSubState>().holders(key);
    }
    std::size_t price_holders(const std::string& contract) {
        return app.state().get<state::MarketDataSubState>().holders(contract);
    }
    std::vector<std::string> lists_asked() { return contract_lists_worker.bodies(); }

    // Built after the base class, whose server.url() it needs, and destroyed before it. It also
    // keeps the request bodies, which is how the tests see whether a list was fetched again.
    vk_test::FakeWorker contract_lists_worker{server.url(), "broker.zelk.default.metadata.contract-list.req", contract_lists};
};

// The symbols of a price action, in no particular order.
std::set<std::string> symbols_of(const std::string& action) {
    // Copied out of the parsed temporary, so that both iterators in the next statement belong to
    // one object that is still alive.
    const auto symbols = nlohmann::json::parse(action).at("symbols");
    return {symbols.begin(), symbols.end()};
}

TEST_F(SurfaceCommands, SubscribeGreeksForEveryCallOfTheProductInListOrderAndTheirFuturesUnderTheUnderlyingSource) {
    EXPECT_EQ(subscribe("[" + item("OPT", "call") + "]"), success);
    const auto bodies = sent();
    // Two actions for three calls: one names the calls, the other their futures. The two June
    // calls share X\FUT\209906, so three calls need two futures.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0], md_action("sub", surface1, "[\"" + call_540 + "\",\"" + call_560 + "\",\"" + call_dec + "\"]"));
    EXPECT_EQ(nlohmann::json::parse(bodies[1]).at("source_id"), surface1 + ":underlying");
    EXPECT_EQ(symbols_of(bodies[1]), (std::set<std::string>{"X\\FUT\\209906", "X\\FUT\\209912"}));
    EXPECT_EQ(surface_holders(calls), 1u);
    EXPECT_FALSE(greeks_held("X\\OPT\\209906P560")) << "no put";

    // The same key again: recorded once, nothing new upstream, the list not asked for again.
    EXPECT_EQ(subscribe("[" + item("OPT", "call") + "]"), success);
    EXPECT_EQ(surface_holders(calls), 1u);
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(lists_asked().size(), 1u);
}

TEST_F(SurfaceCommands, OfTwoPanelsOneLettingGoLeavesTheOthersContractsSubscribed) {
    ASSERT_EQ(subscribe("[" + item("OPT", "call") + "]"), success);
    ASSERT_EQ(subscribe("[" + item("OPT", "call") + "]", "surface2"), success);
    // Taken after both panels have subscribed, so that sent(before) later returns just the actions
    // the unsubscribes caused.
    const auto before = sent().size();
    EXPECT_EQ(unsubscribe("[" + item("OPT", "call") + "]"), success);
    EXPECT_EQ(sent().size(), before) << "the other panel holds them all";
    EXPECT_EQ(surface_holders(calls), 1u);
    EXPECT_TRUE(greeks_held("X\\OPT\\209906C540"));
    EXPECT_EQ(unsubscribe("[" + item("OPT", "call") + "]", "surface2"), success);
    EXPECT_EQ(surface_holders(calls), 0u);
    EXPECT_FALSE(greeks_held("X\\OPT\\209906C540"));
    EXPECT_EQ(sent(before).size(), 2u) << "the calls, then their futures";
}

TEST_F(SurfaceCommands, HidingReleasesThePanelsSubscriptionsAndShowingRestoresNothing) {
    ASSERT_EQ(subscribe("[" + item("OPT", "call") + "," + item("OPT", "put") + "]"), success);
    const auto before = sent().size();
    // Showing a panel that was never hidden must not send anything or drop what it holds.
    EXPECT_EQ(set_visibility(true), success);
    EXPECT_EQ(sent().size(), before);
    EXPECT_EQ(set_visibility(false), success);
    EXPECT_EQ(surface_holders(calls) + surface_holders(puts), 0u);
    EXPECT_FALSE(greeks_held("X\\OPT\\209906C540"));
    EXPECT_FALSE(greeks_held("X\\OPT\\209906P560"));
    // One call, one put and both futures: the futures are held under the separate ":underlying"
    // source, so they would stay behind if hiding released the panel's own source alone.
    for (const auto* contract : {"X\\OPT\\209906C540", "X\\OPT\\209912P540", "X\\FUT\\209906", "X\\FUT\\209912"})
        EXPECT_EQ(price_holders(contract), 0u) << contract;
    const auto after_hiding = sent().size();
    EXPECT_EQ(set_visibility(true), success);
    EXPECT_EQ(sent().size(), after_hiding);
    EXPECT_EQ(surface_holders(calls), 0u);
}

TEST_F(SurfaceCommands, AProductWithoutContractsOfTheKindIsRecordedAndSubscribesNothing) {
    EXPECT_EQ(subscribe("[" + item("NOCALL", "call") + "]"), success);
    // The key is recorded even though the list for X\NOCALL has a put and no call; with no
    // contract to subscribe, no price action follows.
    EXPECT_EQ(surface_holders("X\\NOCALL\\call"), 1u);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(subscribe("[]"), success);
    // The one request is from X\NOCALL above; the empty list did not add a second.
    EXPECT_EQ(lists_asked().size(), 1u) << "an empty list asks for nothing";
}

TEST_F(SurfaceCommands, StopAtTheFirstFailingItemAndKeepTheOnesBefore) {
    // Items are handled in order and nothing is rolled back: the calls stay subscribed, X\BAD ends
    // the command with the worker's own error code, and the puts are never looked at. A caller
    // that gets this error therefore still holds the items before the failing one.
    const auto failed = subscribe("[" + item("OPT", "call") + "," + item("BAD", "call") + "," + item("OPT", "put") + "]");
    EXPECT_EQ(failed.kind, vk_test::CallAnswer::Kind::rejected) << failed.json;
    EXPECT_TRUE(failed.json.starts_with(R"({"errorCode":"MD0001")")) << failed.json;
    EXPECT_EQ(surface_holders(calls), 1u);
    EXPECT_TRUE(greeks_held("X\\OPT\\209906C540"));
    EXPECT_EQ(surface_holders("X\\BAD\\call"), 0u) << "no list, no key";
    EXPECT_EQ(surface_holders(puts), 0u) << "not reached";
}

TEST_F(SurfaceCommands, RefuseBadInputAndChangeNothing) {
    ASSERT_EQ(subscribe("[" + item("OPT", "call") + "]"), success);
    const auto before = sent().size();
    // The kind is matched by exact case, and a value that can't be read rejects the whole command.
    const auto capital = subscribe("[" + item("OPT", "CALL") + "]");
    EXPECT_EQ(capital.kind, vk_test::CallAnswer::Kind::rejected);
    EXPECT_NE(capital.json.find("unknown variant `CALL`, expected `call` or `put`"), std::string::npos) << capital.json;
    const auto not_a_list = command("md_surface_subscribe_symbols", vk_test::window_source("surface1"), "{}");
    EXPECT_EQ(not_a_list.kind, vk_test::CallAnswer::Kind::rejected) << not_a_list.json;
    // A window source with its dock key but without a panel id.
    const std::string no_panel = R"({"kind":"window","source":"main","primaryId":"dock1"})";
    for (const auto* name : {"md_surface_subscribe_symbols", "md_surface_unsubscribe_symbols"}) {
        const auto refused = command(name, no_panel, "[" + item("OPT", "call") + "]");
        EXPECT_TRUE(refused.json.starts_with(R"({"errorCode":"MD3002","errorMsg":"window source id must include both )"
                                             R"(dockview key and panel id")"))
            << name << ": " << refused.json;
    }
    const auto hidden = call("md_surface_set_visibility", R"({"dto":)" + no_panel + R"(,"visible":false})");
    EXPECT_TRUE(hidden.json.starts_with(R"({"errorCode":"MD3002")")) << hidden.json;
    EXPECT_EQ(sent().size(), before);
    EXPECT_EQ(surface_holders(calls), 1u);
    EXPECT_TRUE(greeks_held("X\\OPT\\209906C540"));
}

// Ticks of a subscribed call and its future: a greeks event, then the call's point in a
// surface event. Members are checked by name: the bus writes them in byte order of key.
TEST_F(SurfaceCommands, ATickOfASubscribedOptionReachesTheSurfacePanelsInABatch) {
    ASSERT_EQ(subscribe("[" + item("OPT", "call") + "]"), success);
    // The future ticks first, so that its price is known when the option's tick arrives. The two
    // ticks together are expected to give one greeks event.
    tick("X\\FUT\\209906", 561.0, 561.4);
    tick("X\\OPT\\209906C560", 2.0, 2.2);
    // The ticks travel over a real bus, so the batch is waited for instead of being expected as
    // soon as tick() returns.
    ASSERT_TRUE(vk_test::eventually([&] { return !batches_in(events.sent()).empty(); }, 20s));
    EXPECT_EQ(events_on("trade:md:greeks").size(), 1u);
    const auto batch = batches_in(events.sent()).at(0);
    ASSERT_EQ(batch.at("updates").size(), 1u);
    EXPECT_EQ(batch.at("updates").at(0).at("product_kind_key"), calls);
    const auto& point = batch.at("updates").at(0).at("points").at(0);
    EXPECT_EQ(keys_of(point), (std::vector<std::string>{"bid_ask_width", "expiry_epoch_ms", "iv", "last_update_ms",
                                                        "source", "strike", "warning_flags"}));
    EXPECT_EQ(point.at("strike"), 560.0);
    EXPECT_EQ(point.at("expiry_epoch_ms"), 4'085'164'800'000) << "2099-06-15 00:00 UTC";
    EXPECT_EQ(point.at("source"), "Direct");
    EXPECT_TRUE(point.at("bid_ask_width").is_null());
    EXPECT_GT(batch.at("latency").at("backend_emitted_ms").get<std::uint64_t>(), 0u);
}

// ---- A closed window's release ----

// The price actions sent, by action word: the source ids and the symbols they named.
struct Actions {
    // Sets, because several actions with the same word are merged into one entry: a symbol or
    // source named twice counts once, and the order of sending is lost.
    std::set<std::string> sources;
    std::set<std::string> symbols;
};
std::map<std::string, Actions> by_action(const Bodies& bodies) {
    std::map<std::string, Actions> found;
    for (const auto& body : bodies) {
        const auto action = nlohmann::json::parse(body);
        auto& entry = found[action.at("action")];
        entry.sources.insert(action.at("source_id").get<std::string>());
        for (const auto& symbol : action.at("symbols")) entry.symbols.insert(symbol.get<std::string>());
    }
    return found;
}

// Starts each test with window "pop" already subscribed. The call at 560 is held twice, by the
// surface panel and by the option chain, so a release that covers one of them still leaves it
// counted.
class ClosedWindow : public SurfaceCommands {
protected:
    // A pop-out with a surface panel on X\OPT's calls and puts and an option chain on one call.
    ClosedWindow() {
        // EXPECT, since gtest's ASSERT returns from the function it is in and does not compile in
        // a constructor. A failure here is reported, but the test body still runs.
        EXPECT_EQ(subscribe("[" + item("OPT", "call") + "," + item("OPT", "put") + "]", "surface1", "pop"), success);
        EXPECT_EQ(call("md_greeks_subscribe_symbols", R"({"dto":{"source":)" + vk_test::window_source("chain1", "pop") +
                                                          R"(,"symbols":[")" + call_560 + R"("]}})"),
                  success);
    }
    // The window released; the warnings it logged, when the log could be captured.
    std::optional<std::vector<std::string>> release_logging(const std::string& label) {
        // The ASSERT leaves just the lambda, so a failed release is recorded while the caller goes
        // on with whatever was logged. An empty optional means the log could not be captured,
        // which is not the same as an empty list of warnings.
        return vk_test::captured_log("warn", [&] { ASSERT_TRUE(release_window(label)); });
    }
};

TEST_F(ClosedWindow, ResetsItsPanelsReleasesTheirFuturesAndLeavesNothingCounted) {
    const auto before = sent().size();
    const auto warnings = release_logging("pop");
    auto actions = by_action(sent(before));
    // The options go by a reset of each panel's own source, and the futures by name through
    // "unsub", so no option may appear among the unsubscribed symbols checked next.
    EXPECT_EQ(actions["reset"].sources, (std::set<std::string>{"window:pop:dock1:surface1", "window:pop:dock1:chain1"}));
    EXPECT_EQ(actions["unsub"].symbols, (std::set<std::string>{"X\\FUT\\209906", "X\\FUT\\209912"}));
    EXPECT_EQ(actions.count("sub"), 0u);
    for (const auto* contract : {"X\\OPT\\209906C540", "X\\OPT\\209906C560", "X\\OPT\\209906P560", "X\\OPT\\209912P540",
                                 "X\\FUT\\209906", "X\\FUT\\209912"}) {
        EXPECT_EQ(price_holders(contract), 0u) << contract;
        EXPECT_FALSE(greeks_held(contract)) << contract;
    }
    EXPECT_EQ(surface_holders(calls) + surface_holders(puts), 0u);
    if (warnings) EXPECT_EQ(*warnings, std::vector<std::string>{}) << "no step failed";
}

TEST_F(ClosedWindow, KeepsTheGreeksOfASurfaceAnotherWindowHolds) {
    // A panel in "main" now shares the calls with "pop", while the puts remain held by "pop"
    // alone.
    ASSERT_EQ(subscribe("[" + item("OPT", "call") + "]", "surface2", "main"), success);
    const auto before = sent().size();
    ASSERT_TRUE(release_window("pop"));
    const auto released = by_action(sent(before));
    // Checked first because at() throws on a missing key, and a release that sends no "unsub" at
    // all is acceptable here too.
    if (released.contains("unsub"))
        for (const auto* option : {"X\\OPT\\209906C540", "X\\OPT\\209906C560", "X\\OPT\\209912C540"})
            EXPECT_EQ(released.at("unsub").symbols.count(option), 0u) << option;
    EXPECT_EQ(surface_holders(calls), 1u);
    EXPECT_EQ(surface_holders(puts), 0u);
    EXPECT_TRUE(greeks_held("X\\OPT\\209906C560"));
    EXPECT_FALSE(greeks_held("X\\OPT\\209906P560"));
    EXPECT_GT(price_holders("X\\FUT\\209906"), 0u) << "the calls' futures stay";
}

TEST_F(ClosedWindow, AWindowWithoutMarketDataIsDoneAtOnce) {
    const auto before = sent().size();
    // Both counts already include the constructor's own subscriptions, so they are compared with
    // their earlier values and not with zero.
    const auto asked = lists_asked().size();
    ASSERT_TRUE(release_window("other"));
    EXPECT_EQ(sent().size(), before);
    EXPECT_EQ(lists_asked().size(), asked);
}

TEST_F(ClosedWindow, LogsEachFailedStepAndRunsTheNext) {
    // Set after the constructor has subscribed, so the window really holds something and the
    // refusals hit the release alone.
    answer = vk_test::PriceAnswer::refuse_all;
    const auto warnings = release_logging("pop");
    // Stands before the skip so that it is checked even when the log can't be captured. The
    // surface keys must be gone although the price actions were refused.
    EXPECT_EQ(surface_holders(calls) + surface_holders(puts), 0u) << "the surface step ran";
    if (!warnings) GTEST_SKIP() << "the process's log output was installed before";
    auto logged = [&](const std::string& text) {
        return std::ranges::any_of(*warnings, [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged("[WindowAPI] ⚠️ Failed to clear price MD sources for window 'pop': ApiError {")) << warnings->size();
    EXPECT_TRUE(logged("[WindowAPI] ⚠️ Failed to clear greeks MD sources for window 'pop': ApiError {"));
    // Refusing all price actions causes no depth warning, because the window has no depth
    // subscription whose release could fail.
    EXPECT_FALSE(logged("Failed to clear DOM MD sources")) << "nothing held for depth";
}

}  // namespace
