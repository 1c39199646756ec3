// The CQG order path's pure parts: the routing cache, the mapping of order statuses and
// trades onto `Order` and `TradeFill`, the building of order requests with their
// refusals, and the order contract path's pieces (contract ids, metadata requests,
// symbol parsing, exchange inference, metadata ingestion).

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "shared/json/codec.hpp"
#include "workers/ostrel/adapters/cqg/domain/trade_fills.hpp"
#include "workers/ostrel/adapters/cqg/session/order_contract_path.hpp"
#include "workers/ostrel/adapters/cqg/session/order_requests.hpp"
#include "workers/ostrel/adapters/cqg/ws_event_handler/trade_fills.hpp"

namespace {

using namespace ostrel::adapters::cqg;
using cqg_ws_envelope::OrderStatus;
using ostrel::adapters::EventPublisher;
using ostrel::adapters::PublishRoad;
using S = order_enums::CanonicalOrderStatus;

// The numbers in the tests below rest on these defaults: a scaled price of 42550 at scale 0.01 is
// 425.5, and a price of 425.6 at tick 0.25 snaps to 425.5. The CQG symbol follows from the id, so
// id 5 reads "SYM5".
ResolvedContract contract(std::string key, std::uint32_t id, double scale = 0.01, double tick = 0.25) {
    ResolvedContract c;
    c.canonical_symbol = std::move(key);
    c.cqg_symbol = "SYM" + std::to_string(id);
    c.correct_price_scale = scale;
    c.tick_size = tick;
    c.cqg_contract_id = id;
    return c;
}

ResolvedContractCache cache_of(std::vector<ResolvedContract> contracts) {
    ResolvedContractCache cache;
    for (auto& c : contracts) {
        // The key is copied out first because the next call moves `c`, and C++ does not fix the
        // order in which arguments are evaluated. Passing `c.canonical_symbol` beside
        // `std::move(c)` could hand over an emptied string.
        auto key = c.canonical_symbol;
        remember_resolved_contract(cache, key, std::move(c));
    }
    return cache;
}

// A status of account 77, chain " CH1 ", CQG order id "O1" on contract `contract_id`.
OrderStatus status_of(std::uint32_t contract_id, std::string cl_order_id = "ABC", std::uint32_t code = 3) {
    OrderStatus status;
    status.set_order_id("O1");
    // The padding is deliberate: chain ids, like client order ids and match ids, reach the mapping
    // untrimmed.
    status.set_chain_order_id(" CH1 ");
    status.set_exec_order_id("X1");
    status.set_status(code);
    status.set_account_id(77);
    status.set_entered_by_user("u");
    auto& order = *status.mutable_order();
    order.set_contract_id(contract_id);
    order.set_cl_order_id(std::move(cl_order_id));
    order.set_side(1);
    order.set_order_type(2);
    order.set_duration(1);
    return status;
}

// Account 99 is left out on purpose. A later cancel uses it to show that a route with an unknown
// account is still accepted.
const AccountMap accounts{{77, "ACC-77"}, {78, "ACC-78"}};

// ------------------------------------------------------------------ routing cache

TEST(CqgOrderRouting, TheFirstStatusOfAChainFixesItsClientOrderId) {
    CqgOrderRoutingState routes;
    // The padded id is stored trimmed, and the chain keeps it from here on. That is how an amend's
    // own id, such as "ABC:amend:12", still leads back to "ABC".
    EXPECT_EQ(routes.stable_client_order_id_for_status(status_of(1, " ABC ")), "ABC");
    EXPECT_EQ(routes.stable_client_order_id_for_status(status_of(1, "ABC:amend:12")), "ABC") << "same chain, same id";
    // The memory is keyed by account and chain together. The same chain " CH1 " under account 78
    // starts afresh and takes "ZZZ" instead of the "ABC" held for account 77.
    auto other = status_of(1, "ZZZ");
    other.set_account_id(78);
    EXPECT_EQ(routes.stable_client_order_id_for_status(other), "ZZZ") << "the chain under another account";

    // A blank client order id falls back to the chain id, so an order entered without one still
    // gets a stable name.
    auto blank = status_of(1, "  ");
    blank.set_chain_order_id("CH2");
    EXPECT_EQ(routes.stable_client_order_id_for_status(blank), "CH2");
    // Without a chain id nothing is returned, even though the order itself carries "ABC". The
    // chain is what later statuses are matched by.
    auto no_chain = status_of(1);
    no_chain.set_chain_order_id(" ");
    EXPECT_FALSE(routes.stable_client_order_id_for_status(no_chain));
    auto no_order = status_of(1);
    no_order.clear_order();
    EXPECT_FALSE(routes.stable_client_order_id_for_status(no_order));
}

TEST(CqgOrderRouting, HydratesAnUpdateFromTheLastOrderButNeverItsOwnTimes) {
    CqgOrderRoutingState routes;
    Order first;
    first.client_order_id = "A";
    first.contract_id = "CME\\ZC\\202512";
    first.exchange_name = "CME";
    first.submit_time = "2026-01-01T00:00:00Z";
    first.lots = 3;
    routes.hydrate_and_upsert_order(first);

    Order update;
    update.client_order_id = "A";
    // A contract id of blanks counts as absent, so it is filled from the earlier order just as an
    // unset member is.
    update.contract_id = "  ";
    update.lots = 2;
    auto completed = routes.hydrate_and_upsert_order(update);
    EXPECT_EQ(completed.exchange_name, "CME");
    EXPECT_EQ(completed.contract_id, "CME\\ZC\\202512");
    EXPECT_EQ(completed.lots, 2) << "a present member stays";
    // The submit time of the first order is known but not copied. An update without one stays
    // without one, since a copied time would pass for the update's own.
    EXPECT_FALSE(completed.submit_time);
    // The completed order replaces the remembered one, so the next update is filled from lots 2
    // and not from the original 3.
    EXPECT_EQ(routes.latest_order("A")->lots, 2);

    // With no client order id there is nothing to look up or store under, so the order comes back
    // unchanged.
    Order anonymous;
    anonymous.exchange_name = "X";
    EXPECT_EQ(routes.hydrate_and_upsert_order(anonymous), anonymous);
}

TEST(CqgOrderRouting, RemembersFillsWithinItsBounds) {
    CqgOrderRoutingState routes;
    EXPECT_FALSE(routes.register_fill_event(" "));
    // The loop runs to `fill_memory_limit` inclusive, one more than the memory holds. The ids go
    // from "f0" to "f20000", and the last of them pushes out the oldest.
    for (std::size_t i = 0; i <= fill_memory_limit; ++i) ASSERT_TRUE(routes.register_fill_event("f" + std::to_string(i)));
    // This refusal has to be checked before "f0" is registered again below, because that call
    // changes the memory.
    EXPECT_FALSE(routes.register_fill_event("f20000"));
    EXPECT_TRUE(routes.register_fill_event("f0")) << "the 20,001st evicted the first";

    routes.forget_fill_event("f20000");
    EXPECT_TRUE(routes.register_fill_event(" f20000 ")) << "a forgotten fill is accepted again";

    TradeFill fill;
    fill.contract_id = "a";
    // Fill event ids are trimmed, so " e1 " and "e1" share one entry and the later write wins: the
    // cached contract id goes from "a" to "b".
    routes.cache_fill_event(" e1 ", 5, fill);
    fill.contract_id = "b";
    routes.cache_fill_event("e1", 5, fill);
    ASSERT_EQ(routes.cached_fill_events().size(), 1u);
    EXPECT_EQ(routes.cached_fill_events().at("e1").fill.contract_id, "b");
    routes.replace_cached_fill_event("e2", fill);
    EXPECT_EQ(routes.cached_fill_events().size(), 1u) << "replacing an unknown id creates nothing";
}

// ------------------------------------------------------------------ order statuses

TEST(CqgOrderStatus, MapsTheStatusTable) {
    // Codes 2 and 14 both mean rejected. Codes outside the table, here 0 and 17, fall to `others`
    // and do not fail, and 13 maps there as well. Codes 4, 8, 11 and 12 are not pinned down here.
    const std::vector<std::pair<std::uint32_t, S>> cases{
        {1, S::sent},       {2, S::rejected},      {3, S::working},   {5, S::cancel_pending},
        {6, S::amend_pending}, {7, S::cancelled},  {9, S::parked},    {10, S::sender_disconnected},
        {13, S::others},    {14, S::rejected},     {15, S::filled},   {16, S::part_filled},
        {0, S::others},     {17, S::others}};
    for (auto [code, expected] : cases) EXPECT_EQ(status_from_cqg(code), expected) << code;
}

TEST(CqgOrderStatus, MapsPricesQuantitiesAndTimes) {
    const auto contracts = cache_of({contract("CME\\ZC\\202512", 5)});
    auto status = status_of(5);
    status.mutable_order()->set_scaled_limit_price(42550);
    // CQG sends quantities as significand and exponent: 25 times 10 to the power -1 is 2.5. Only
    // `qty` can hold that, so `lots` stays empty.
    status.mutable_order()->mutable_qty()->set_significand(25);
    status.mutable_order()->mutable_qty()->set_exponent(-1);
    status.mutable_submission_utc_timestamp()->set_seconds(1'741'064'767);
    status.mutable_submission_utc_timestamp()->set_nanos(250'000'000);
    auto* comment = status.mutable_order()->add_user_attributes();
    // The remark is read from an attribute named "Comment" with a capital, while new order
    // requests write it as "comment".
    comment->set_name("Comment");
    comment->set_value("hello");
    auto mapped = map_order_status(status, contracts, accounts, "ABC");
    ASSERT_TRUE(mapped);
    const auto& order = mapped->order;
    EXPECT_EQ(order.price, 425.5);
    // `price1` is the text form of the price without trailing zeros. A stop of 42600 at scale 0.01
    // likewise gives "426" further down.
    EXPECT_EQ(order.price1, "425.5");
    EXPECT_FALSE(order.price2);
    EXPECT_EQ(order.qty, 2.5);
    EXPECT_FALSE(order.lots) << "2.5 is no whole number of lots";
    EXPECT_EQ(order.trader_account, "ACC-77");
    EXPECT_EQ(order.exchange_name, "CME");
    EXPECT_EQ(order.contract_date, "202512");
    EXPECT_EQ(order.remarks, "hello");
    EXPECT_EQ(order.timestamp, "2025-03-04T05:06:07.25Z");
    EXPECT_EQ(order.insert_time, order.timestamp);
    EXPECT_EQ(order.exchange_update_time, "1970-01-01T00:00:00Z") << "an absent status time";
    // The status's own client order id equals the stable id passed in, so there is no previous id
    // to report. Once the two differ, the status's id appears here, as in the "ABC:amend:12" case
    // below.
    EXPECT_FALSE(order.prev_client_order_id);
    EXPECT_FALSE(order.average_price);
    // The route carries the price scale and the account because `build_modify_order_request` is
    // given no contract cache. It scales prices and compares accounts from the route alone.
    EXPECT_EQ(mapped->route, (CqgOrderRoute{"ABC", "ABC", "O1", 0.01, 77}));

    status.mutable_order()->set_scaled_stop_price(42600);
    status.mutable_order()->set_cl_order_id("ABC:amend:12");
    status.mutable_order()->mutable_qty()->set_significand(3);
    // An absent exponent reads as 0, so the quantity is 3 times 1. Being whole, it now fills
    // `lots` too.
    status.mutable_order()->mutable_qty()->clear_exponent();
    mapped = map_order_status(status, contracts, accounts, "ABC");
    EXPECT_EQ(mapped->order.price2, "426");
    EXPECT_EQ(mapped->order.lots, 3);
    EXPECT_EQ(mapped->order.prev_client_order_id, "ABC:amend:12");

    // With the limit price gone, the stop price moves from `price2` into `price`, and `price2` is
    // left empty so that the same value is not reported twice.
    status.mutable_order()->clear_scaled_limit_price();
    mapped = map_order_status(status, contracts, accounts, "ABC");
    EXPECT_EQ(mapped->order.price, 426) << "a stop order is priced by its stop";
    EXPECT_FALSE(mapped->order.price2);

    // A status without a usable CQG order id gives no mapping at all, since a route built from it
    // could not address the order.
    auto blank_id = status;
    blank_id.set_order_id(" ");
    EXPECT_FALSE(map_order_status(blank_id, contracts, accounts, "ABC"));
}

TEST(CqgOrderStatus, KeysAContractByCacheMetadataOrPlaceholder) {
    cqg_ws_envelope::ContractMetadata metadata;
    metadata.set_contract_id(9);
    // The piece after the last dot is split into the product ZCE, the month letter Z for December
    // and the year 25, which gives the date 202512.
    metadata.set_contract_symbol("F.US.ZCEZ25");
    metadata.set_instrument_group_name(" CBOT ");
    const auto empty = cache_of({});
    // Contract id 9 is not in the cache and no exchange is known for ZCE, so the exchange comes
    // from the trimmed instrument group name.
    EXPECT_EQ(resolve_canonical_contract_symbol(9, empty, &metadata), "CBOT\\ZCE\\202512");
    // Without metadata only the id is left, and the key becomes a placeholder under the exchange
    // "CQG".
    EXPECT_EQ(resolve_canonical_contract_symbol(9, empty, nullptr), "CQG\\9");
    // The cache knows ZCE under CME and under the placeholder exchange CQG. CME wins both over CQG
    // and over the metadata's group name CBOT, so one product does not end up under two exchanges.
    const auto known = cache_of({contract("CME\\ZCE\\202603", 1), contract("CME\\ZCE\\202609", 2),
                                 contract("CQG\\ZCE\\202607", 3)});
    EXPECT_EQ(resolve_canonical_contract_symbol(9, known, &metadata), "CME\\ZCE\\202512");
    // "Z25" has a month and a year but no product in front of them, so it cannot form a key and
    // the placeholder is used again.
    metadata.set_contract_symbol("F.US.Z25");
    metadata.clear_dialect_contract_symbol();
    EXPECT_EQ(resolve_canonical_contract_symbol(9, empty, &metadata), "CQG\\9") << "a piece of 3 characters";

    auto status = status_of(9);
    // The placeholder key is split like a real one: "CQG\\9" gives the exchange "CQG", the
    // contract name "9" and no date. Consumers can therefore receive an order before its contract
    // is known.
    auto mapped = map_order_status(status, empty, accounts, "ABC");
    EXPECT_EQ(mapped->order.contract_id, "CQG\\9");
    EXPECT_EQ(mapped->order.exchange_name, "CQG");
    EXPECT_EQ(mapped->order.contract_name, "9");
    EXPECT_FALSE(mapped->order.contract_date);
    EXPECT_EQ(mapped->order.timestamp, "1970-01-01T00:00:00Z");
}

TEST(CqgOrderStatus, ReadsContractSymbols) {
    // An empty expectation means that no date is read. Lower case is accepted, and so are six
    // digits in place of letter and year. A four-digit date (ZC2507), a one-digit year (ESZ5) and
    // a missing product (N25) are refused.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"F.US.ZCEN25", "ZCE 202507"}, {"zcez25", "ZCE 202512"}, {"ZCE202507", "ZCE 202507"},
        {"ZC2507", ""},                {"ESZ5", ""},           {"N25", ""}};
    for (const auto& [symbol, expected] : cases) {
        auto parsed = parse_product_and_contract_date(symbol);
        EXPECT_EQ(parsed ? parsed->product + " " + parsed->date : "", expected) << symbol;
    }
}

// ------------------------------------------------------------------ fills

TEST(CqgTradeFills, MapsTradesOfFillTransactions) {
    const auto contracts = cache_of({contract("CME\\ZC\\202512", 5)});
    auto status = status_of(5);
    auto& transaction = *status.add_transaction_statuses();
    transaction.set_status(11);
    auto& trade = *transaction.add_trades();
    trade.set_trade_match_id(" M1 ");
    // This price lies between ticks: 425.6 / 0.25 = 1702.4, which rounds to 1702 ticks, or 425.5.
    trade.set_price_correct(425.6);
    trade.mutable_qty()->set_significand(2);
    trade.set_trade_date(20260105);
    auto fill = map_transaction_trade_to_fill(status, transaction, trade, std::nullopt, "ABC", contracts, accounts);
    ASSERT_TRUE(fill);
    // The event id joins the account and the trimmed fill id. Equal match ids under two accounts
    // therefore stay two fills.
    EXPECT_EQ(fill_event_id(status.account_id(), *fill->fill_id), "77:fill:M1");
    EXPECT_EQ(fill->price, 425.5) << "snapped to the tick";
    EXPECT_EQ(fill->qty, 2u);
    EXPECT_EQ(fill->contract_id, "CME\\ZC\\202512");
    EXPECT_EQ(fill->broker_contract_symbol, "SYM5");
    EXPECT_EQ(fill->trade_date, "2026-01-05");
    EXPECT_EQ(fill->client_order_id, "ABC");

    trade.set_trade_match_id(" ");
    // A match id that is present but blank blocks the fallback to the leg execution id. Only after
    // the field is cleared below does "L9" become the fill id.
    trade.set_leg_execution_id("L9");
    EXPECT_FALSE(map_transaction_trade_to_fill(status, transaction, trade, std::nullopt, "ABC", contracts, accounts))
        << "a blank match id gives no fill";
    trade.clear_trade_match_id();
    // An empty client order id does not prevent a fill from being built.
    EXPECT_EQ(map_transaction_trade_to_fill(status, transaction, trade, std::nullopt, {}, contracts, accounts)->fill_id,
              "L9");
    // A price of 0 is treated as no price. The fill itself is still produced.
    trade.set_price_correct(0);
    EXPECT_FALSE(map_transaction_trade_to_fill(status, transaction, trade, std::nullopt, {}, contracts, accounts)->price);
    EXPECT_TRUE(is_fill_transaction(13));
    EXPECT_FALSE(is_fill_transaction(12));
}

TEST(CqgTradeFills, ReadsTradeDates) {
    constexpr std::int64_t midnight = 1'767'225'600'000;  // 2026-01-01T00:00:00Z
    // The raw value is tried as a yyyymmdd date first and as milliseconds second. With a base,
    // 20'261'305 ms is about 5 h 38 min after midnight and stays on 2026-01-01, while 86'400'000
    // ms is one whole day more. Without a base, 100'000'000'000 is the smallest value taken as
    // epoch milliseconds.
    const std::vector<std::tuple<std::int64_t, std::optional<std::int64_t>, std::optional<std::string>>> cases{
        {20260105, std::nullopt, "2026-01-05"},
        {0, std::nullopt, std::nullopt},
        {20261305, std::nullopt, std::nullopt},  // month 13: no calendar date, and too small for epoch milliseconds
        {20261305, midnight, "2026-01-01"},       // read as milliseconds after the base time
        {86'400'000, midnight, "2026-01-02"},
        {100'000'000'000, std::nullopt, "1973-03-03"},
        {99'999'999'999, std::nullopt, std::nullopt},
    };
    for (const auto& [raw, base, expected] : cases) EXPECT_EQ(trade_date_text(raw, base), expected) << raw;
}

// A session's order and fill handlers publishing on a road that fails while told to.
struct FillRoad {
    // Declared ahead of `events` so that it is destroyed after it: the publisher is built on this
    // context's executor. The fixture does not run the context, so what the tests see was
    // published during the calls themselves.
    boost::asio::io_context io;
    std::vector<std::string> published;  // "<subject> <payload>"
    bool failing = false;
    std::unique_ptr<EventPublisher> events;
    TradePublishing publishing;
    CqgOrderRoutingState routes;
    ResolvedContractCache contracts = cache_of({contract("CME\\ZC\\202512", 5)});
    // The clock stands still at 2026-01-01T00:00:00Z, so results do not depend on when the test
    // runs.
    UnixClock clock = [] { return std::int64_t{1'767'225'600'000}; };
    const std::string instance = "conn-1";  // the context holds a reference to it

    FillRoad() {
        // The lambda captures `this`, so the fixture must stay where it was built. The
        // `io_context` member guarantees that, as it can be neither copied nor moved.
        PublishRoad road{[this](std::string_view subject, std::string_view payload)
                             -> ostrel::Result<std::monostate, vozira_shared::nats::ClientFailure> {
            // The failure is returned before anything is recorded, so `published` lists only
            // events that really went out.
            if (failing) return vozira_shared::nats::ClientFailure{};
            published.push_back(std::string(subject) + " " + std::string(payload));
            return std::monostate{};
        }};
        events = std::make_unique<EventPublisher>(std::move(road), io.get_executor());
        publishing = trade_publishing(*events, "orders", "fills");
    }
    TradeEventContext context() { return {instance, routes, contracts, accounts, std::nullopt, clock, publishing}; }

    // The contract keys of what went out on `subject`, in order.
    std::vector<std::string> keys(const std::string& subject) const {
        std::vector<std::string> out;
        // The prefix includes the space after the subject, so a longer subject that merely starts
        // the same way does not match. The rest of the string is the JSON payload.
        for (const auto& event : published)
            if (event.starts_with(subject + " "))
                out.push_back(nlohmann::json::parse(event.substr(subject.size() + 1)).at("contract_id"));
        return out;
    }
};

TEST(CqgTradeFills, AFillWhosePublishFailedGoesOutWhenCqgRepeatsIt) {
    FillRoad road;
    auto status = status_of(5);
    auto& transaction = *status.add_transaction_statuses();
    transaction.set_status(11);
    transaction.add_trades()->set_trade_match_id("M1");
    // The list holds pointers, so `status` has to outlive each call that is given it.
    const StatusList statuses{&status};

    road.failing = true;
    process_order_updates(statuses, road.context());
    process_trade_fill_updates(statuses, road.context());
    EXPECT_TRUE(road.published.empty());
    road.failing = false;
    // A fill whose publish failed must not stay in the duplicate memory. If "77:fill:M1" were
    // still registered, this repeat would be refused like the one after it and the fill would be
    // lost.
    process_trade_fill_updates(statuses, road.context());
    ASSERT_EQ(road.keys("fills"), std::vector<std::string>{"CME\\ZC\\202512"}) << "the repeat goes out";
    process_trade_fill_updates(statuses, road.context());
    EXPECT_EQ(road.keys("fills").size(), 1u) << "once published, a repeat is dropped";
    EXPECT_EQ(road.routes.cached_fill_events().size(), 1u);
}

// ------------------------------------------------------------------ order requests

payload::NewOutrightOrder add_order() {
    // A request that passes each check, so a test can change one member and know what caused the
    // refusal. Its contract key is put together from exchange, name and date as "CME\\ZC\\202512".
    payload::NewOutrightOrder add;
    add.trader_account = "ACC-77";
    add.exchange_name = "CME";
    add.contract_name = "ZC";
    add.contract_date = "202512";
    add.order_type = order_enums::OrderType::Limit;
    add.time_in_force = order_enums::TimeInForce::Gtc;
    add.order_side = order_enums::CanonicalOrderSide::Sell;
    add.lots = 4;
    add.price1 = 100.125;
    add.open_close = order_enums::CanonicalOpenClose::Open;
    add.hedge_flag = order_enums::CanonicalHedgeFlag::Hedge;
    add.client_order_id = "u|1";
    add.remarks = "";
    return add;
}

TEST(CqgOrderRequests, BuildsANewOrderAsTheDesktopAsked) {
    // Scale 0.25 puts the price 100.125 exactly on a half, at 400.5. Rounding half to even would
    // give 400, so the expected 401 tells the two rules apart.
    auto contracts = cache_of({contract("CME\\ZC\\202512", 5, 0.25)});
    auto request = build_new_order_request(add_order(), contracts, accounts, 1'767'225'600'123);
    ASSERT_TRUE(request) << request.error();
    const auto& order = request->new_order().order();
    EXPECT_EQ(order.account_id(), 77);
    EXPECT_EQ(order.contract_id(), 5u);
    EXPECT_EQ(order.cl_order_id(), "u|1");
    EXPECT_EQ(order.duration(), 2u) << "time in force + 1";
    EXPECT_EQ(order.side(), 2u);
    EXPECT_EQ(order.scaled_limit_price(), 401) << "100.125 / 0.25 = 400.5, half away from zero";
    EXPECT_FALSE(order.has_scaled_stop_price());
    EXPECT_EQ(order.open_close_instruction(), 1u);
    EXPECT_EQ(order.speculation_type(), 3u);
    EXPECT_EQ(order.qty().significand(), 4);
    EXPECT_TRUE(order.qty().has_exponent());
    ASSERT_EQ(order.user_attributes_size(), 1) << "an empty remark still goes";
    EXPECT_EQ(order.user_attributes(0).name(), "comment");
    EXPECT_EQ(order.when_utc_timestamp().seconds(), 1'767'225'600);
    // The time is passed in milliseconds and split: 1'767'225'600'123 gives whole seconds and a
    // rest of 123 ms, or 123'000'000 ns.
    EXPECT_EQ(order.when_utc_timestamp().nanos(), 123'000'000);
    // The flag is sent explicitly as false, so the test checks its presence as well as its value.
    EXPECT_TRUE(request->new_order().has_suspend() && !request->new_order().suspend());

    auto add = add_order();
    // `Auto` is expressed by leaving the instruction out, unlike `OpenClose` and `AutoOcSplit`,
    // which are refused.
    add.open_close = order_enums::CanonicalOpenClose::Auto;
    EXPECT_FALSE(build_new_order_request(add, contracts, accounts, 0)->new_order().order().has_open_close_instruction());
    EXPECT_EQ(scaled_price(1.005, 0.01), 101) << "exact, where 1.005 / 0.01 in floats is 100.49999";
    EXPECT_EQ(scaled_price(100.375, 0.25), 402);
    // -400.5 goes to -401, away from zero. Adding a half and rounding down would give -400.
    EXPECT_EQ(scaled_price(-100.125, 0.25), -401);
    // A scale of 0 gives no price, which avoids a division by zero.
    EXPECT_FALSE(scaled_price(1, 0));
}

TEST(CqgOrderRequests, FindsAContractKnownOnlyByIdAndRecordsItUnderTheKey) {
    auto contracts = cache_of({});
    // The entry is written straight into the id map, bypassing `remember_resolved_contract`, so
    // the lookup by symbol has to miss first. Building the request then adds the symbol entry,
    // which is why the cache is passed as mutable.
    contracts.resolved_by_contract_id.emplace(5, contract("CME\\ZC\\202512", 5));
    ASSERT_TRUE(build_new_order_request(add_order(), contracts, accounts, 0));
    EXPECT_TRUE(contracts.resolved_by_symbol.contains("CME\\ZC\\202512"));
}

TEST(CqgOrderRequests, RefusesWhatCqgCannotTakeBeforeSendingAnything) {
    using namespace order_enums;
    // `change` is a plain function pointer, so the lambdas in the table must not capture anything.
    // An empty `field` means that the case expects no particular error field.
    struct Case {
        std::string name;
        void (*change)(payload::NewOutrightOrder&);
        std::string key;
        std::string field;
        std::string value;
    };
    // Two cases break two rules at once to fix the order of the checks: account and order type are
    // both reported ahead of lots. The "acc-77" case shows that account names are matched with
    // their case.
    const std::vector<Case> cases{
        {"unresolved contract", [](auto& a) { a.contract_date = "202603"; }, "OR2104.contractNotResolved", "symbol",
         "CME\\ZC\\202603"},
        {"unknown account", [](auto& a) { a.trader_account = "acc-77"; }, "OR2104.traderAccountUnavailable",
         "trader_account", "acc-77"},
        {"account before lots", [](auto& a) { a.trader_account = "X", a.lots = 0; }, "OR2104.traderAccountUnavailable",
         "trader_account", "X"},
        {"float limit", [](auto& a) { a.order_type = OrderType::FloatLimit; }, "OR2104.unsupportedOrderType",
         "order_type", "FloatLimit"},
        {"pov", [](auto& a) { a.order_type = OrderType::Pov; }, "OR2104.unsupportedOrderType", "order_type", "Pov"},
        {"type before lots", [](auto& a) { a.order_type = OrderType::Twap, a.lots = -1; },
         "OR2104.unsupportedOrderType", "order_type", "Twap"},
        {"no lots", [](auto& a) { a.lots = 0; }, "OR2104.lotsMustBePositive", "", ""},
        {"open close", [](auto& a) { a.open_close = CanonicalOpenClose::OpenClose; }, "OR2104.unsupportedOpenClose",
         "open_close", "OpenClose"},
        {"auto split", [](auto& a) { a.open_close = CanonicalOpenClose::AutoOcSplit; }, "OR2104.unsupportedOpenClose",
         "open_close", "AutoOcSplit"},
        {"hedge all", [](auto& a) { a.hedge_flag = CanonicalHedgeFlag::All; }, "OR2104.unsupportedHedgeFlag",
         "hedge_flag", "All"},
    };
    for (const auto& c : cases) {
        // Cache and order are built anew for each case, because building a request can write to
        // the cache and `change` edits the order.
        auto contracts = cache_of({contract("CME\\ZC\\202512", 5)});
        auto add = add_order();
        c.change(add);
        auto request = build_new_order_request(add, contracts, accounts, 0);
        ASSERT_FALSE(request) << c.name;
        EXPECT_EQ(request.error().error_code, "OR2104") << c.name;
        EXPECT_EQ(request.error().error_key, c.key) << c.name;
        if (c.field.empty()) continue;
        ASSERT_EQ(request.error().error_fields.size(), 1u) << c.name;
        EXPECT_EQ(request.error().error_fields[0].key, c.field) << c.name;
        EXPECT_EQ(request.error().error_fields[0].value, c.value) << c.name;
    }
    auto contracts = cache_of({});
    EXPECT_EQ(build_new_order_request(add_order(), contracts, accounts, 0).error().error_msg,
              "CQG contract 'CME\\ZC\\202512' is not resolved for order entry");
}

TEST(CqgOrderRequests, AmendsAndCancelsAReportedOrderByItsRoute) {
    CqgOrderRoutingState routes;
    payload::AmendOutrightOrder amend;
    amend.client_order_id = "u|1";
    amend.trader_account = "ACC-77";
    amend.price1 = 100.5;
    // An order that was never reported has no route, so neither an amend nor a cancel can name its
    // CQG order id. Both are refused with the same key.
    EXPECT_EQ(build_modify_order_request(routes, accounts, amend, 0).error().error_key, "OR2104.orderRouteUnavailable");
    EXPECT_EQ(build_cancel_order_request(routes, accounts, "u|1", 0).error().error_key, "OR2104.orderRouteUnavailable");

    routes.upsert({"u|1", "u|1", "O1", 0.25, 77});
    auto modify = build_modify_order_request(routes, accounts, amend, 0);
    ASSERT_TRUE(modify) << modify.error();
    const auto& m = modify->modify_order();
    EXPECT_EQ(m.order_id(), "O1");
    EXPECT_EQ(m.orig_cl_order_id(), "u|1");
    // The price is scaled with the route's 0.25: 100.5 / 0.25 = 402.
    EXPECT_EQ(m.scaled_limit_price(), 402);
    EXPECT_FALSE(m.has_qty()) << "an amend without lots sends no quantity";
    // Suffix and request id are consecutive numbers. An amend draws the suffix first, so suffix 10
    // goes with request id 11, whereas a cancel with request id 12 has suffix 13.
    EXPECT_EQ(m.cl_order_id(), "u|1:amend:" + std::to_string(modify->request_id() - 1)) << "suffix first";

    auto cancel = build_cancel_order_request(routes, accounts, "u|1", 0);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->cancel_order().cl_order_id(), "u|1:cancel:" + std::to_string(cancel->request_id() + 1))
        << "request id first";

    // ACC-78 is a known account, but the route belongs to account 77. The refusal is therefore a
    // mismatch and not an unknown account.
    amend.trader_account = "ACC-78";
    auto mismatch = build_modify_order_request(routes, accounts, amend, 0);
    EXPECT_EQ(mismatch.error().error_key, "OR2104.orderAccountMismatch");
    // The right account is restored first, so that the lots check is the one that refuses.
    amend.trader_account = "ACC-77";
    amend.lots = 0;
    EXPECT_EQ(build_modify_order_request(routes, accounts, amend, 0).error().error_key, "OR2104.lotsMustBePositive");
    routes.upsert({"u|2", "u|2", "O2", 0.25, 99});
    EXPECT_TRUE(build_cancel_order_request(routes, accounts, "u|2", 0)) << "a cancel checks no account";
}

// ------------------------------------------------------------------ order contract path

TEST(CqgContractPath, NamesTheContractsOfAStatus) {
    auto status = status_of(7);
    auto& trades = *status.add_transaction_statuses();
    trades.add_trades()->set_contract_id(9);
    // A specific contract id takes the place of the trade's general one, so 11 is listed and 9 is
    // not. The second trade repeats the order's own 7, which appears once.
    trades.mutable_trades(0)->set_specific_contract_id(11);
    trades.add_trades()->set_contract_id(7);
    EXPECT_EQ(contract_ids_from_status(status), (std::vector<std::uint32_t>{7, 11}));
}

TEST(CqgContractPath, AsksForMetadataAtMostFiveTimesFiveSecondsApart) {
    const auto contracts = cache_of({contract("CME\\ZC\\202512", 5)});
    const auto unknown = status_of(9);
    // The same status is listed twice to show that its contract id is asked for once.
    const StatusList statuses{&unknown, &unknown};
    ContractMetadataRequests requests;
    std::int64_t now = 1'000'000;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_EQ(collect_missing_contract_metadata_ids_for_request(statuses, contracts, requests, now),
                  (std::vector<std::uint32_t>{9}));
        // The test records each request itself, as a time and a count. The next one is held back
        // at 4999 ms and allowed at 5000 ms.
        requests[9] = {now, static_cast<std::uint8_t>(attempt)};
        EXPECT_TRUE(collect_missing_contract_metadata_ids_for_request(statuses, contracts, requests, now + 4999).empty());
        now += 5000;
    }
    // Here the count alone refuses: five requests have been made, and a further minute of waiting
    // does not open a sixth.
    EXPECT_TRUE(collect_missing_contract_metadata_ids_for_request(statuses, contracts, requests, now + 60'000).empty());

    auto described = status_of(9);
    auto& metadata = *described.add_contract_metadata();
    metadata.set_contract_id(9);
    metadata.set_contract_symbol("ZCEZ25");
    ContractMetadataRequests none;
    EXPECT_TRUE(collect_missing_contract_metadata_ids_for_request({&described}, contracts, none, now).empty())
        << "the status carries its symbol";

    ContractIds requested;
    // Candidates combine the exchanges the cache knows for ZCE with the configured roots. CBOT
    // comes from the cache, NYBOT from the root "NYBOT\\zce" after upper-casing, and the
    // placeholder exchange CQG is left out. Both take the date 202512 from "ZCEZ25".
    const auto known_product = cache_of({contract("CQG\\ZCE\\202503", 1), contract("CBOT\\ZCE\\202603", 2)});
    auto symbols = collect_missing_resolution_symbols({&described}, known_product, {"NYBOT\\zce"}, requested);
    EXPECT_EQ(symbols.symbols, (std::vector<std::string>{"CBOT\\ZCE\\202512", "NYBOT\\ZCE\\202512"}));
    EXPECT_TRUE(requested.contains(9));
}

TEST(CqgContractPath, IngestsMetadataReportsUnderTheSmallestKnownExchange) {
    auto contracts = cache_of({contract("CQG\\ZCE\\202503", 1), contract("NYBOT\\ZCE\\202603", 2)});
    google::protobuf::RepeatedPtrField<cqg_ws_envelope::InformationReport> reports;
    auto& metadata = *reports.Add()->mutable_contract_metadata_report()->mutable_contract_metadata();
    metadata.set_contract_id(9);
    // A blank contract symbol is passed over for the dialect symbol, which then also becomes the
    // recorded CQG symbol.
    metadata.set_contract_symbol(" ");
    metadata.set_dialect_contract_symbol("ZCEZ25");
    metadata.set_correct_price_scale(0.01);
    // ZCE is known under NYBOT from the cache and under CBOT from the configured roots. CBOT comes
    // first alphabetically and is chosen, so the result does not depend on the order in which
    // exchanges were found.
    auto recorded = ingest_contract_metadata_reports(reports, contracts, {"CBOT\\ZCE"});
    EXPECT_EQ(recorded, ContractIds{9});
    ASSERT_TRUE(contracts.resolved_by_contract_id.contains(9));
    EXPECT_EQ(contracts.resolved_by_contract_id.at(9).canonical_symbol, "CBOT\\ZCE\\202512");
    EXPECT_EQ(contracts.resolved_by_contract_id.at(9).cqg_symbol, "ZCEZ25");
    // No roots are passed this time. CBOT is found because the ingestion above stored
    // "CBOT\\ZCE\\202512" in the cache.
    EXPECT_EQ(infer_exchange_roots_for_product("zce", contracts, {}), (std::vector<std::string>{"CBOT", "NYBOT"}));
    EXPECT_FALSE(parse_exchange_and_product("CBOT\\"));
    EXPECT_EQ(parse_exchange_and_product(" CBOT \\ZC\\202507")->first, "CBOT");
}

TEST(CqgContractPath, RepublishesOrdersAndFillsOnceCqgDescribesTheirContract) {
    FillRoad road;
    // The cache knows the product ZCE through contract 72 but not contract 71. The order therefore
    // goes out under a placeholder first, and CBOT can be inferred later.
    road.contracts = cache_of({contract("CBOT\\ZCE\\202603", 72)});
    google::protobuf::RepeatedPtrField<OrderStatus> statuses;
    auto& status = *statuses.Add() = status_of(71);
    auto& transaction = *status.add_transaction_statuses();
    transaction.set_status(11);
    transaction.add_trades()->set_trade_match_id("M1");
    OrderContractPathState path;
    // The statuses are kept by contract id before anything is published, so the orders can be
    // mapped again once the contract is described.
    cache_order_statuses_by_contract_id(path.cached_order_statuses, statuses);
    process_order_updates(status_list(statuses), road.context());
    process_trade_fill_updates(status_list(statuses), road.context());
    EXPECT_EQ(road.keys("orders"), std::vector<std::string>{"CQG\\71"});

    google::protobuf::RepeatedPtrField<cqg_ws_envelope::InformationReport> reports;
    auto& metadata = *reports.Add()->mutable_contract_metadata_report()->mutable_contract_metadata();
    metadata.set_contract_id(71);
    metadata.set_contract_symbol("F.US.ZCEZ25");
    const auto recorded = ingest_contract_metadata_reports(reports, road.contracts, {});
    // The fill goes out a second time although its event id is already registered. Republishing
    // works on the cached fills and sends one when its contract key changes, here from "CQG\\71"
    // to "CBOT\\ZCE\\202512".
    republish_cached_orders_for_resolved_contracts(recorded, path, road.context());
    EXPECT_EQ(road.keys("orders"), (std::vector<std::string>{"CQG\\71", "CBOT\\ZCE\\202512"}));
    EXPECT_EQ(road.keys("fills"), (std::vector<std::string>{"CQG\\71", "CBOT\\ZCE\\202512"}));

    republish_cached_orders_for_resolved_contracts(recorded, path, road.context());
    EXPECT_EQ(road.keys("orders").size(), 3u) << "the orders go out again";
    EXPECT_EQ(road.keys("fills").size(), 2u) << "the fill already carries the canonical key";
}

}  // namespace
