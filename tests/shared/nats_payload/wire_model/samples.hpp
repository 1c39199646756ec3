/*
 * Each inline function builds and returns a fresh record, so a test can alter its copy without
 * affecting another test. Small builders feed larger ones: latency() goes into price(), price()
 * into envelope(), and leg() into strategy_contract(), which the list, create and update requests
 * then embed. Some records are set member by member, others by brace lists that follow declaration
 * order, so reordering a record's members means reordering the list here. Tests index into these
 * values and compare exact text, so a changed value or a shorter list can break them.
 */
#pragma once
// One fully filled value of every record of the wire model, for the round trips and the
// family tests that start from a valid record and break one thing.

#include "shared/nats/nats_payload/enum_mappings.hpp"
#include "shared/nats/nats_payload/ostrel.hpp"

namespace samples {

using namespace vozira_shared::nats::nats_payload;
using namespace vozira_shared::nats::nats_payload::ostrel;
using namespace vozira_shared::nats::nats_payload::order_enums;

// The two times are 2 ms apart, so swapping them would be noticed. Both need a 64-bit integer.
inline PipelineTimestamps latency() {
    PipelineTimestamps t;
    t.zelk_received_ms = 1736900000123;
    t.sent_to_nats_ms = 1736900000125;
    return t;
}

// The numbers all differ, so a reader or writer that mixes up two members yields an unequal
// record. The fractions are quarters and halves, which a double holds exactly.
inline MarketDataPrice price() {
    MarketDataPrice p;
    p.contract_id = R"(CME\ES\202503)";
    p.latency = latency();
    p.last_price = 5012.25;
    p.change = 12.5;
    p.volume = 1234567;
    p.last_vol = 3;
    p.bid_price = 5012.0;
    p.offer_price = 5012.5;
    p.bid_volume = 40;
    p.offer_volume = 35;
    p.open = 4998.25;
    p.close = 5001.0;
    p.high = 5020.75;
    p.low = 4990.0;
    p.limit_up = 5400.0;
    p.limit_down = 4600.0;
    p.prev_settlement = 4999.75;
    p.settlement = 5000.0;
    p.open_interest = 2500000;
    p.trading_day = "20250315";
    p.timestamp = "2025-03-15T14:30:00.123Z";
    p.instrument_status_value = -2;
    p.instrument_status = true;
    return p;
}

inline MarketDataPriceEnvelope envelope() { return {price(), 2}; }

// These are ordinary literals, so each doubled backslash is one character: the first id is A\B\1.
inline MarketDataSubAction sub_action() { return {"desk", MarketDataActionKind::unsub, "window:main", {"A\\B\\1", "C\\D\\2"}}; }

// One level starts with 0, which must be kept as a value and not taken as absent. The Publishable
// test writes to offer_dom[0], so that side must not become empty.
inline MarketDataDomPrice depth() {
    return {R"(SHFE\ag\202506)", latency(), {{5, 7801.0}, {0, 7800.0}}, {{2, 7802.5}}, 41, 42};
}

inline ConnectionStatusEvent status_event() { return {ConnectionStatus::failed, ConnectionReasonCode::ping_timeout}; }

inline WsPingStatsEvent ping_stats() { return {18, 2}; }

inline AuthLoginRequest login_request() { return {"trader1", "s3cret!", AuthLoginMeta{"demo"}}; }

inline LoginSuccess login_success() { return {"tok-123", LoginUserDetails{{"ACC1", "ACC2"}}, 42}; }

inline BrokerEndpointsUpdate endpoints() { return {{"10.0.0.1", 443}, {"md.example.net", 8443}}; }

inline Product product() {
    return {10.0, "SHFE", true, option_style::OptionStyle::ame, "ag", -1, 1.0, "ag"};
}

inline ProductBatchEvent product_batch() { return {{product(), product()}, true}; }

inline Contract contract() { return {"202506", "2025-06-15", option_kind::OptionKind::put, 7800.0, "M", 1.0}; }

// The first product pairs a filled contract with one whose optional members are absent; the second
// has no contracts. The Publishable test changes contract 1 of the first product, so keep at least
// two there.
inline ContractsByProduct contracts() {
    return {{{R"(SHFE\ag)", {contract(), Contract{"202507", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0.5}}},
             {R"(CME\ES)", {}}}};
}

// The middle value is itself JSON text, so its two backslashes stand for the single one in
// SHFE\ag.
inline GetMetaDataRequest metadata_request() { return {"contract_list", R"(["SHFE\\ag"])", "tok-123"}; }

// The keys are texts even where they look like numbers, including "-1". Whatever is not set here
// keeps its default.
inline enum_mappings::EnumMappings mappings() {
    enum_mappings::EnumMappings m;
    m.order_status = {{"1", "Working"}, {"2", "Filled"}};
    m.hedge_flag = {{"-1", "speculate"}};
    m.server_request_device_data_type = {{"7", "disk"}};
    return m;
}

// The leg passes validation, with a lots multiplier of 2.5 and "1,2" as its active region. Its 15
// values match the length the positional reader asks for. Only the id varies between calls.
inline StrategyLegContract leg(std::int32_t id) {
    return {id, "SHFE", "ag", "202506", 1, 2.5, 3, 2, -1, "1,2", 1, -1, -1, -1, 0};
}

// Must stay valid as a whole, because the validation tests break one member and expect that
// member's message. They also reach leg_contracts[1], so two legs are needed.
inline StrategyContract strategy_contract() {
    return {"AG-SPREAD", "20250601", "p1-p2", 0.5, 1.0, "10", {leg(1), leg(2)}};
}

inline StrategyContractList strategy_list() { return {{strategy_contract()}, "group-a"}; }

inline StrategyContractListRequest strategy_list_request() { return {"tok-123"}; }

inline StrategyContractCreateRequest strategy_create_request() { return {"tok-123", strategy_contract()}; }

// The name and date before the contract differ from the contract's own, so confusing the two pairs
// would show.
inline StrategyContractUpdateRequest strategy_update_request() {
    return {"tok-123", "AG-OLD", "20250501", strategy_contract()};
}

// The id joins a STRATEGY prefix with the name and date of strategy_contract(). A test compares
// the written request literally.
inline StrategyContractDeleteRequest strategy_delete_request() {
    return {"tok-123", {R"(STRATEGY\AG-SPREAD\20250601)"}};
}

// Current and original ids differ, O-1 against O-0 and u1 against u0, so swapped members cannot
// pass as equal.
inline TradeFill fill() {
    TradeFill f;
    f.contract_id = R"(SGX\ZUC\202603)";
    f.api_id = "zelk";
    f.user_id = "u1";
    f.trader_account = "ACC1";
    f.exchange_name = "SGX";
    f.product_name = "ZUC";
    f.contract_date = "202603";
    f.fill_id = "F-1";
    f.client_order_id = "u1|1736900000000";
    f.original_order_id = "O-0";
    f.side = CanonicalOrderSide::Sell;
    f.qty = 4;
    f.price = 6.93;
    f.order_id = "O-1";
    f.open_close = CanonicalOpenClose::None;
    f.hedge_flag = CanonicalHedgeFlag::Hedge;
    f.broker_fill_id = "BF-1";
    f.broker_order_id = "BO-1";
    f.broker_contract_symbol = "ZUCH6";
    f.c_strategy = "s";
    f.commission = 1.25;
    f.trade_date = "2026-03-02";
    f.currency = "USD";
    f.c_book = "b";
    f.order_reference = "T-9";
    f.original_user_id = "u0";
    f.timestamp = "2026-03-02T01:02:03Z";
    f.latency = latency();
    return f;
}

// Given in declaration order. One price is a text, "7805", among floats, and several values are
// negative.
inline TraderAccountPosition position() {
    return {"SHFE", "ag", "202506", 3, -2, 7800.5, 7810.0, "7805", 12.5, -3.0, 1.2, 5000.0, "ACC1",
            CanonicalHedgeFlag::Speculate, "20250315", 10.0, 4900.0, 7800.0, 7811.0, 2.0, 1.0, 0.5, 0.01, -0.02};
}

// Two positions are needed because the Publishable test breaks the second one.
inline TraderAccountPositionsPacket positions() { return {"ACC1", {position(), position()}}; }

inline Order order() {
    Order o;
    o.contract_id = R"(SGX\ZUC\202603)";
    o.api_id = "zelk";
    o.user_id = "u1";
    o.trader_account = "ACC1";
    o.exchange_name = "SGX";
    o.contract_name = "ZUC";
    o.contract_date = "202603";
    o.order_id = "O-1";
    o.broker_order_id = "BO-1";
    o.side = CanonicalOrderSide::Buy;
    o.qty = 3.0;
    o.price = 6.93;
    o.price1 = "6.93";
    // Empty but present, so reading it back must give an empty text.
    o.price2 = "";
    o.order_type = OrderType::StopLimit;
    o.time_in_force = TimeInForce::Gtd;
    o.canonical_open_close = CanonicalOpenClose::CloseToday;
    o.canonical_hedge_flag = CanonicalHedgeFlag::Arbitrage;
    o.status = CanonicalOrderStatus::part_filled;
    o.status_code = 8;
    o.order_side = 1;
    o.lots = 3;
    o.amount_filled = 1;
    o.remaining_qty = 2;
    o.average_price = 6.9;
    o.non_exec_reason = "none";
    o.client_order_id = "u1|1736900000000";
    o.original_order_id = "O-0";
    o.good_till_date = "2026-03-10";
    o.open_close = 0;
    o.hedge_flag = 1;
    o.upstream_open_close = 2;
    o.c_book = "b";
    o.c_strategy = "s";
    o.is_fixed_price = false;
    o.remarks = "r";
    o.idb = "i";
    // The lowest 32-bit integer, written as a subtraction because 2147483648 does not fit an int
    // before the minus sign is applied.
    o.min_volume = -2147483647 - 1;
    o.order_reference = "T-9";
    o.related_order_id = "R-1";
    o.auto_close_price = "7.0";
    o.auto_cancel_time = "2026-03-02T08:00:00Z";
    o.broker_contract_symbol = "ZUCH6";
    o.trade_date = "2026-03-02";
    o.original_user_id = "u0";
    o.prev_client_order_id = "u1|1736800000000";
    o.timestamp = "2026-03-02T01:02:03Z";
    o.last_updated_time = "2026-03-02T01:02:04Z";
    o.submit_time = "2026-03-02T01:02:00Z";
    o.exchange_update_time = "2026-03-02T01:02:05Z";
    o.insert_time = "2026-03-02T01:02:01Z";
    o.latency = latency();
    return o;
}

inline TwapOrderParams twap() { return {600.0, 30.0, 10.0, true, 1, 5.0, 1, 3, 4, 2, 5, 1.5, 20.0}; }

// The order type is Twap, so the last member carries the matching parameters. The Publishable test
// dereferences them.
inline NewOutrightOrder new_outright() {
    return {"ACC1", "SGX", "ZUC", "202603", OrderType::Twap, TimeInForce::Day, CanonicalOrderSide::Buy, 5, 6.93,
            7.0, CanonicalOpenClose::Open, CanonicalHedgeFlag::Speculate, "u1|1", true, "r", "T-1", "b", "s", twap()};
}

// The outer braces build the request and the inner ones its action; the type of the order then
// selects the variant alternative.
inline OutrightOrderRequest outright_add() { return {{new_outright()}}; }
inline OutrightOrderRequest outright_cancel() { return {{CancelOutrightOrder{"u1|1", OrderType::Twap}}}; }
inline OutrightOrderRequest outright_amend() {
    return {{AmendOutrightOrder{"u1|1", "ACC1", 6, 6.95, 7.1, "r", "T-2", "b", "s"}}};
}

// The two number lists name std::vector outright because their members are optional, and a bare
// brace list of two numbers would not convert. Each per-leg style list has two entries.
inline NewStrategyOrder new_strategy() {
    return {"AG-SPREAD", "20250601", OrderType::Limit, TimeInForce::Gtc, CanonicalOrderSide::Sell, 2, "u1|2",
            {"ACC1", "ACC2"}, "2025-06-01T09:00:00Z", 1.5, 2.5,
            {CanonicalOpenClose::Open, CanonicalOpenClose::Close}, {CanonicalHedgeFlag::Hedge, CanonicalHedgeFlag::All},
            false, std::vector<double>{1.0, 0.5}, 1, std::vector<std::int32_t>{10, 20}, true, "r", "b", "s"};
}

inline StrategyOrderRequest strategy_add() { return {{new_strategy()}}; }
inline StrategyOrderRequest strategy_control() { return {{ControlStrategyOrder{"SO-1", StrategyControlAction::Pause}}}; }
// A mix of present and absent optional members, unlike the fully filled new order.
inline StrategyOrderRequest strategy_amend() {
    return {{AmendStrategyOrder{"SO-1", 3, 1.25, std::nullopt, "r", std::nullopt, "s"}}};
}

}  // namespace samples
