// The desktop's fan-out of market data: the price cache's scale merge, the price-tick
// handler's normalisations and events, the depth books, and the batch emit queue.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/services/marketdata_services/market_data_price_ticks.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "desktop/state/broker_state/metadata_state.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/clock.hpp"
#include "tests/desktop/page_channel_fakes.hpp"

namespace {

using namespace vozira_kelvo;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
namespace json = vozira_shared::json;
using services::marketdata_services::MarketDataPriceTicks;
using state::MarketDataDomBookState;
using state::MarketDataEmitQueueState;
using state::MarketDataPriceCache;

// Members not set here keep their defaults, so a test states just the values it checks.
ostrel::MarketDataPrice price_of(std::string contract_id, double last = 100) {
    ostrel::MarketDataPrice price;
    price.contract_id = std::move(contract_id);
    price.last_price = last;
    return price;
}

// ---- The price cache ----

TEST(MarketDataPriceCache, AScaleOnlyGrowsAndATickWithoutOneKeepsIt) {
    // `incoming` is the scale a tick brings, `held_after` the one the cache then reports, and
    // `changed` whether that tick made it appear or grow.
    struct Case {
        std::optional<std::uint8_t> incoming;
        std::optional<std::uint8_t> held_after;
        bool changed;
    };
    // One contract's ticks in turn: none held, then 2, 2 again, 4, 2, none.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false}, {2, 2, true}, {2, 2, false},
        {4, 4, true},                        {2, 4, false}, {std::nullopt, 4, false},
    };
    MarketDataPriceCache cache;
    auto price = price_of("X");
    auto unscaled = price_of("unscaled");
    // The cases share one cache and build on each other, so their order matters. After 2 and then
    // 4, the next 2 is answered with 4 and no change, and so is a tick without a scale.
    for (const auto& c : cases) {
        auto update = cache.update(price, c.incoming);
        EXPECT_EQ(update.price_decimals, c.held_after);
        EXPECT_EQ(update.decimals_changed, c.changed);
    }
    // A price without any scale is stored like another, but has no entry in the scale snapshot:
    // `get` finds "unscaled" while the snapshot lists X alone.
    cache.update(unscaled, std::nullopt);
    EXPECT_EQ(cache.price_decimals_snapshot(), (std::map<std::string, std::uint8_t>{{"X", 4}}));
    EXPECT_TRUE(cache.get("unscaled"));

    cache.clear();
    EXPECT_FALSE(cache.get("X"));
    EXPECT_TRUE(cache.price_decimals_snapshot().empty());
    EXPECT_TRUE(cache.update(price, 2).decimals_changed) << "a scale is new again after the clear";
}

TEST(MarketDataPriceCache, StoresTheTradingDayInItsOneForm) {
    MarketDataPriceCache cache;
    auto price = price_of("X");
    price.trading_day = "20250103";
    // `update` takes the price by reference and rewrites its trading day, so the caller goes on
    // with the same form the cache stores.
    cache.update(price, std::nullopt);
    EXPECT_EQ(price.trading_day, "2025-01-03") << "normalised in place";
    EXPECT_EQ(cache.get("X")->trading_day, "2025-01-03");
}

// ---- The price-tick handler ----

class PriceTicks : public testing::Test {
protected:
    // The price events sent, each as "topic payload".
    std::vector<std::string> sent() const {
        std::vector<std::string> all;
        for (const auto& event : events.sent()) all.push_back(event.topic + " " + event.payload);
        return all;
    }
    // `at` counts all events sent, scale events included, and the event there must be a price
    // event because its "mdp" member is read. Tests using this send their ticks without a scale,
    // so that event number and tick number agree.
    ostrel::MarketDataPrice emitted_price(std::size_t at) const {
        auto payload = json::parse(events.sent().at(at).payload);
        return *json::read_value<ostrel::MarketDataPrice>(*payload->get_if<json::JsonObject>()->find("mdp"));
    }
    // Leaving out `decimals` means the tick brings no scale, and so causes no scale event before
    // its price.
    void tick(ostrel::MarketDataPrice price, std::optional<std::uint8_t> decimals = std::nullopt) {
        ticks.handle(app, {std::move(price), decimals});
    }

    // Declared before `app`, which keeps a pointer to it. In the same way `ticks` comes last,
    // after the stores and the cache it is built from, since members are built in the order of
    // declaration and destroyed in reverse.
    vk_test::RecordingEvents events;
    app::AppHandle app{app::AppPaths{}, nullptr, &events};
    state::ContractMetadataState contracts;
    state::BrokerMetadataState products;
    MarketDataPriceCache cache;
    MarketDataPriceTicks ticks{contracts, products, cache};
};

ostrel::Product product_of(std::string exchange, std::string name, double tick_size) {
    ostrel::Product product;
    product.exchange_name = std::move(exchange);
    product.product_name = std::move(name);
    product.tick_size = tick_size;
    return product;
}

// The product's contracts, by date, with their tick sizes.
void hold_contracts(state::ContractMetadataState& contracts, const std::string& product,
                    const std::map<std::string, double>& tick_sizes) {
    std::vector<ostrel::Contract> list;
    for (const auto& [date, tick_size] : tick_sizes) {
        list.emplace_back();
        list.back().contract_date = date;
        list.back().tick_size = tick_size;
    }
    // The upsert is given the store's current generation, read in the same call, so it counts as
    // an up-to-date load. Calling this again for the same product replaces what was held, which a
    // later test uses to change a tick size.
    ASSERT_TRUE(contracts.upsert_contracts({{product, list}}, contracts.generation()));
}

TEST_F(PriceTicks, SnapsToTheContractsTickSizeElseItsProducts) {
    // Contract 202503 has a tick size of 0 and a product to fall back on; au's contract has 0 and
    // no product. Together they show that 0 is treated as no tick size at both ends of the
    // fallback.
    hold_contracts(contracts, "SHFE\\ag", {{"202501", 1}, {"202503", 0}});
    hold_contracts(contracts, "SHFE\\au", {{"202501", 0}});
    products.set_products({product_of("SHFE", "ag", 0.5)});
    struct Case {
        std::string contract_id;
        std::optional<double> tick_size;
    };
    const Case cases[] = {
        {"SHFE\\ag\\202501", 1},              // the contract's own
        {"SHFE\\ag\\202501\\extra", 1},       // later segments ignored
        {"SHFE\\ag\\202502", 0.5},            // not cached: the product's
        {"SHFE\\ag\\202503", 0.5},            // the contract's 0 does not count
        {"SHFE\\au\\202501", std::nullopt},   // 0 and no product
        {"DCE\\m\\202501", std::nullopt},     // neither cached
        {"SHFE\\ag", std::nullopt},           // two segments
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ticks.tick_size_of(c.contract_id), c.tick_size) << c.contract_id;

    // With the contract's tick size of 1, 100.4 goes down to 100, 99.6 up to 100 and 98.2 down to
    // 98.
    auto price = price_of("SHFE\\ag\\202501", 100.4);
    price.bid_price = 99.6;
    price.prev_settlement = 98.2;
    tick(price);
    auto snapped = emitted_price(0);
    EXPECT_EQ(snapped.last_price, 100);
    EXPECT_EQ(snapped.bid_price, 100);
    EXPECT_EQ(snapped.prev_settlement, 98);
    // Agrees with the snapped prices, 100 - 98 = 2, while the raw ones lie 2.2 apart.
    EXPECT_EQ(snapped.change, 2);
    // An id of two segments has no tick size, so there is nothing to snap to and 100.4 goes out as
    // it came.
    tick(price_of("SHFE\\ag", 100.4));
    EXPECT_EQ(emitted_price(1).last_price, 100.4) << "forwarded unchanged";
}

// The tick size must be looked up at each tick. A handler that kept the first one it found would
// miss the metadata arriving, being replaced and going away.
TEST_F(PriceTicks, SnapsToTheTickSizeTheMetadataHoldsAtEachTick) {
    // One contract ticking at 100.4 while its metadata changes between the ticks.
    struct Case {
        std::string change;
        std::function<void()> apply;
        double last_price;
    };
    const Case cases[] = {
        {"nothing held", [] {}, 100.4},
        {"the product arrives", [&] { products.set_products({product_of("SHFE", "ag", 0.5)}); }, 100.5},
        {"the contract arrives", [&] { hold_contracts(contracts, "SHFE\\ag", {{"202501", 1}}); }, 100},
        {"the contract's tick is replaced", [&] { hold_contracts(contracts, "SHFE\\ag", {{"202501", 0.2}}); }, 100.4},
        {"the contract goes", [&] { contracts.clear(); }, 100.5},
        {"the product goes", [&] { products.clear(); }, 100.4},
    };
    // The cases run in order on the same stores. At 100.4 a tick size of 0.5 gives 100.5, the
    // contract's 1 takes precedence and gives 100, and 0.2 gives 100.4 (502 steps). Once the
    // contract goes, the product's 0.5 counts again; with neither, the price stays as it is.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        cases[i].apply();
        tick(price_of("SHFE\\ag\\202501", 100.4));
        EXPECT_EQ(emitted_price(i).last_price, cases[i].last_price) << cases[i].change;
        // The cache has to hold the snapped price too, or a reader of the cache would see another
        // price than the one emitted.
        EXPECT_EQ(cache.get("SHFE\\ag\\202501")->last_price, cases[i].last_price) << cases[i].change;
    }
}

TEST_F(PriceTicks, ScaleEventsComeBeforeTheirPriceAndOnlyWhenTheScaleAppearsOrGrows) {
    // Four ticks give four price events, plus a scale event for the first 2 and one for the 4: six
    // in all. The repeated 2 and the last, smaller 2 add none.
    for (std::uint8_t decimals : {2, 2, 4, 2}) tick(price_of("X"), decimals);
    const auto all = sent();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0], R"(trade:md:price-metadata {"kind":"trade-md-price-metadata-update",)"
                      R"("metadata":{"contract_id":"X","price_decimals":2}})");
    // Compared by its beginning, because the rest of a price payload holds times stamped during
    // the run.
    EXPECT_TRUE(all[1].starts_with(R"(trade:md:price {"kind":"trade-md-price-update","mdp":{)")) << all[1];
    // The blank after the topic matters: without it "trade:md:price-metadata" would match as well.
    EXPECT_TRUE(all[2].starts_with("trade:md:price ")) << all[2];
    EXPECT_EQ(all[3], R"(trade:md:price-metadata {"kind":"trade-md-price-metadata-update",)"
                      R"("metadata":{"contract_id":"X","price_decimals":4}})");
    EXPECT_TRUE(all[4].starts_with("trade:md:price ")) << all[4];
    EXPECT_TRUE(all[5].starts_with("trade:md:price ")) << all[5];
    EXPECT_EQ(cache.price_decimals_snapshot().at("X"), 4);
}

TEST_F(PriceTicks, StampsItsOwnReceiveTimeAndNormalisesTheTradingDay) {
    struct Case {
        std::optional<std::string> sent;
        std::optional<std::string> stored;
    };
    const Case cases[] = {
        {"20250103", "2025-01-03"},
        {"2025-01-03", "2025-01-03"},
        {" 2025-01-03T08:00:00Z", "2025-01-03"},
        {"20251303", std::nullopt},
        {"Jan 3", std::nullopt},
        {"  ", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // A lower bound taken before the first tick, so the receive time can be checked without
    // knowing the exact moment.
    const auto before = vozira_shared::utils::now_millis();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto price = price_of("X");
        price.trading_day = cases[i].sent;
        // A receive time the sender filled in must be overwritten by the handler's own, while the
        // 7 below, stamped by another stage, must pass through untouched.
        price.latency.backend_received_ms = 1;
        price.latency.zelk_received_ms = 7;
        tick(price);
        const auto emitted = emitted_price(i);
        EXPECT_EQ(emitted.trading_day, cases[i].stored) << cases[i].sent.value_or("(none)");
        EXPECT_GE(emitted.latency.backend_received_ms, before);
        EXPECT_EQ(emitted.latency.zelk_received_ms, 7u);
        // Received first, emitted after: equal values are allowed, since both may fall in the same
        // millisecond.
        EXPECT_GE(emitted.latency.backend_emitted_ms, emitted.latency.backend_received_ms);
    }
    // The two are "20251303", whose month 13 does not exist, and "Jan 3". The blank and the absent
    // day store nothing either but are not counted.
    EXPECT_EQ(ticks.unreadable_trading_days().count(), 2u) << "a blank day is no unreadable one";
}

// ---- Depth books ----

ostrel::MarketDataDomPrice dom_tick(std::string contract_id, std::vector<ostrel::MarketDataDomLevel> bids,
                                    std::vector<ostrel::MarketDataDomLevel> offers, std::uint64_t last_id,
                                    std::uint64_t id) {
    // A level is written as volume first, then price, so `{5, 100}` is 5 at 100. The second member
    // keeps its default.
    return {std::move(contract_id), {}, std::move(bids), std::move(offers), last_id, id};
}

// A `last_id` of 0 marks a full picture that replaces the book; another value marks a change to
// the book already held. Whichever comes in, the whole book goes out, bids from the highest price
// down and offers from the lowest up.
TEST(MarketDataDomBookState, AppliesFullPicturesAndChangesAndEmitsTheWholeBookInPriceOrder) {
    MarketDataDomBookState books;
    struct Step {
        ostrel::MarketDataDomPrice tick;
        std::vector<ostrel::MarketDataDomLevel> bids;
        std::vector<ostrel::MarketDataDomLevel> offers;
    };
    const Step steps[] = {
        // The full picture, then a change removing bid 100 and adding offer 102.
        {dom_tick("X", {{5, 100}, {3, 99}}, {{2, 101}}, 0, 1), {{5, 100}, {3, 99}}, {{2, 101}}},
        {dom_tick("X", {{0, 100}}, {{4, 102}}, 7, 8), {{3, 99}}, {{2, 101}, {4, 102}}},
        // A change with no levels re-emits the book; a volume replaces, a level comes in order.
        {dom_tick("X", {}, {}, 8, 9), {{3, 99}}, {{2, 101}, {4, 102}}},
        {dom_tick("X", {{6, 99}, {1, 99.5}, {0, 42}}, {{0, 101}}, 9, 10), {{1, 99.5}, {6, 99}}, {{4, 102}}},
        // A full picture with no levels empties the book.
        {dom_tick("X", {}, {}, 0, 11), {}, {}},
    };
    for (const auto& step : steps) {
        // A copy, because the steps are constant and the tick gets a receive time of its own.
        auto tick = step.tick;
        // The tick's id serves as its receive time, so a book sent out with the times of an
        // earlier tick would be noticed.
        tick.latency.backend_received_ms = step.tick.incremental_price_id;
        const auto emitted = books.apply(tick);
        // In the fourth step the book holds 3 at 99. Volume 6 replaces it, 99.5 is put in front of
        // it, and volume 0 at 42 removes a level that is not there, which changes nothing. On the
        // other side 101 goes and 102 stays.
        EXPECT_EQ(emitted.bid_dom, step.bids) << step.tick.incremental_price_id;
        EXPECT_EQ(emitted.offer_dom, step.offers) << step.tick.incremental_price_id;
        EXPECT_EQ(emitted.last_incremental_price_id, step.tick.last_incremental_price_id);
        EXPECT_EQ(emitted.incremental_price_id, step.tick.incremental_price_id);
        EXPECT_EQ(emitted.latency.backend_received_ms, step.tick.incremental_price_id);
        // What is stored and what is emitted must be the same book, since a later reader takes the
        // snapshot.
        EXPECT_EQ(books.snapshot("X"), emitted);
    }
    EXPECT_FALSE(books.snapshot("Y"));
    books.apply(dom_tick("Y", {{1, 1}}, {}, 0, 1));
    // Removing is by contract: an id without a book is passed over, and Y keeps its book.
    books.remove_contracts({"X", "unknown"});
    EXPECT_FALSE(books.snapshot("X"));
    EXPECT_TRUE(books.snapshot("Y"));
    books.clear();
    EXPECT_FALSE(books.snapshot("Y"));
}

// However the last holder of a contract lets go, its depth book must go with it, or a later
// subscriber would be shown old levels. A contract another source still holds keeps its book.
TEST(MarketDataDomSubState, ABookGoesWithItsContractsLastHolderWhateverReleasedIt) {
    using Change = std::function<void(state::MarketDataDomSubState&)>;
    struct Case {
        std::string release;
        Change change;
    };
    // A window source's key, whose second segment is the window label: that is how the clean-up of
    // "main" finds it.
    const std::string panel = "window:main:dashboard:ladder-1";
    const Case cases[] = {
        {"unsubscribe", [&](auto& held) { held.remove_from_key(panel, {"X"}); }},
        {"hidden source", [&](auto& held) { held.hide_key(panel); }},
        {"window clean-up", [](auto& held) { held.clear_window_sources("main"); }},
        {"failed subscription", [&](auto& held) { held.revoke_failed_sub(panel, {"X"}); }},
    };
    for (const auto& c : cases) {
        // Built afresh for each way of releasing. The books come first because the subscriptions
        // keep hold of them and drop books from them.
        MarketDataDomBookState books;
        state::MarketDataDomSubState held(books);
        // The sources are added before any tick, as a contract's first holder throws away the book
        // it finds. Y has a second holder that none of the releases touch.
        held.add_to_key(panel, {"X", "Y"});
        held.add_to_key("task:spread:1", {"Y"});
        books.apply(dom_tick("X", {{1, 1}}, {}, 0, 1));
        books.apply(dom_tick("Y", {{1, 1}}, {}, 0, 1));
        c.change(held);
        EXPECT_FALSE(books.snapshot("X")) << c.release;
        EXPECT_TRUE(books.snapshot("Y")) << c.release << ": another source holds Y";
    }

    MarketDataDomBookState books;
    state::MarketDataDomSubState held(books);
    books.apply(dom_tick("X", {{1, 1}}, {}, 0, 1));  // a tick that raced a release
    // Nobody held X when its book was stored, so the book may be out of date. The first holder
    // drops it and waits for a new picture.
    held.add_to_key(panel, {"X"});
    EXPECT_FALSE(books.snapshot("X")) << "a first holder starts from no book";
    books.apply(dom_tick("X", {{1, 1}}, {}, 0, 1));
    // The second holder must not do the same: the book is live now, and dropping it would empty
    // the ladder of the first.
    held.add_to_key("task:spread:1", {"X"});
    EXPECT_TRUE(books.snapshot("X")) << "a second holder keeps the book";
}

// ---- The emit queue ----

TEST(MarketDataEmitQueueState, AsksForOneDelayedFlushAndAnImmediateOneAtTheThreshold) {
    using state::EnqueueOutcome;
    // The queue holds distinct keys and remembers whether a delayed flush has been asked for. Its
    // answers tell the caller what to do: schedule a flush, flush at once, or nothing.
    MarketDataEmitQueueState queue;
    struct Step {
        std::string key;
        std::size_t threshold;
        EnqueueOutcome outcome;
    };
    // Members not named in an outcome are false. The first key asks for the delayed flush; "a"
    // again leaves two pending; "c" reaches the threshold of 3, and "d" above it asks for an
    // immediate flush again.
    const Step steps[] = {
        {"a", 3, {.schedule_flush = true, .pending = 1}},
        {"b", 3, {.pending = 2}},
        {"a", 3, {.pending = 2}},  // already pending
        {"c", 3, {.flush_now = true, .pending = 3}},
        {"d", 3, {.flush_now = true, .pending = 4}},
    };
    for (const auto& step : steps) EXPECT_EQ(queue.enqueue(step.key, step.threshold), step.outcome) << step.key;
    // `take_pending` hands over the keys but leaves the delayed flush marked as asked for. That is
    // why "e" below asks for nothing although it enters an empty queue.
    auto taken = queue.take_pending();
    // Compared as a set, since the order of the keys is not part of what is promised.
    EXPECT_EQ(std::set<std::string>(taken.begin(), taken.end()), (std::set<std::string>{"a", "b", "c", "d"}));
    EXPECT_TRUE(queue.take_pending().empty());
    EXPECT_EQ(queue.enqueue("e", 500), (EnqueueOutcome{.pending = 1}))
        << "the delayed flush asked for before the immediate one is still to come";
    // `take_all` stands for the delayed flush itself: it takes the keys and lowers the mark, so
    // the next key, "f", has to ask for a new one.
    EXPECT_EQ(queue.take_all(), std::vector<std::string>{"e"});
    EXPECT_EQ(queue.enqueue("f", 500), (EnqueueOutcome{.schedule_flush = true, .pending = 1})) << "taken, unscheduled";
    // The threshold comes with each call. With 1 it is passed at once, the keys pending being "f"
    // and "g".
    EXPECT_EQ(queue.enqueue("g", 1), (EnqueueOutcome{.flush_now = true, .pending = 2}));
    queue.enqueue("h", 500);
    // Clearing drops the keys and the mark alike. If the mark stayed up, "i" would wait for a
    // flush that nobody had scheduled.
    queue.clear();
    EXPECT_TRUE(queue.take_all().empty());
    EXPECT_EQ(queue.enqueue("i", 500), (EnqueueOutcome{.schedule_flush = true, .pending = 1}));
}

}  // namespace
