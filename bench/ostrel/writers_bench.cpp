// The worker's event writers against nlohmann-json in the same run, on the events a worker
// publishes: ping statistics, a price in its envelope, an order, and a packet of positions.
// The peer builds an ordered JSON value from the record, member by member as the record's
// descriptor lists them (ordered, since the members' order is part of the wire form), and
// dumps it: what a `to_json` per record would do. Both texts are checked to hold the same
// value before anything is timed; the ratios are printed at the end.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "bench/support/peer_ratios.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/connection.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"
#include "shared/nats/nats_payload/ostrel/order.hpp"
#include "shared/nats/nats_payload/ostrel/trade.hpp"

namespace {

namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
namespace order_enums = vozira_shared::nats::nats_payload::order_enums;
using Peer = nlohmann::ordered_json;

// ---------------------------------------------------------------------------------------
// The peer: a value built from the record's members, then dumped

template <class T>
Peer peer_value(const T& v);

// Adds one member under its wire key; `m.field` is a pointer to member, applied to the record. An
// empty optional marked `omitted_when_none` leaves no key at all, while other empty optionals go
// on to `peer_value` and become null. For fields without `has_value` the test is dropped at
// compile time.
template <class Record, class M>
void add_member(Peer& object, const Record& record, const M& m) {
    const auto& field = record.*m.field;
    if constexpr (requires { field.has_value(); }) {
        if (!field && m.write == json::Write::omitted_when_none) return;
    }
    object[std::string(m.key)] = peer_value(field);
}

// Picks the JSON form by type at compile time and calls itself for nested values. The order of the
// branches counts: records and enums are taken by their descriptors first, then optionals, then
// ranges, and what is left converts directly.
template <class T>
Peer peer_value(const T& v) {
    if constexpr (json::WireRecord<T>) {
        Peer object = Peer::object();
        // The comma fold runs from left to right, so members go in as the descriptor lists them,
        // and the ordered value keeps that order.
        std::apply([&](const auto&... m) { (add_member(object, v, m), ...); }, T::wire_members());
        return object;
    } else if constexpr (json::WireEnum<T>) {
        // The enumerator's numeric value is the index, so the table needs its entries in the order
        // of the enumerators, starting from zero.
        return wire_table(v).wire[static_cast<std::size_t>(v)];
    } else if constexpr (requires { v.has_value(); }) {
        // A present value is written as itself, without a wrapper; an empty one becomes null.
        return v ? peer_value(*v) : Peer(nullptr);
    } else if constexpr (requires { v.begin(); } && !std::is_convertible_v<T, std::string>) {
        // Starting from an explicit array makes an empty range `[]`; a default value would be
        // null.
        Peer array = Peer::array();
        for (const auto& item : v) array.push_back(peer_value(item));
        return array;
    } else if constexpr (std::is_floating_point_v<T>) {
        // JSON has no form for NaN or infinity, so those become null.
        return std::isfinite(v) ? Peer(v) : Peer(nullptr);
    } else {
        return v;
    }
}

// ---------------------------------------------------------------------------------------
// The events

ostrel::PipelineTimestamps marks() {
    // The same two marks, one millisecond apart, go into the price and the order.
    ostrel::PipelineTimestamps latency;
    latency.zelk_received_ms = 1'765'700'000'123;
    latency.sent_to_nats_ms = 1'765'700'000'124;
    return latency;
}

// A price with most of its figures as doubles. The identifier holds single backslashes once
// compiled, and JSON has to escape them, so both writers do escaping work on this event.
ostrel::MarketDataPriceEnvelope price_event() {
    ostrel::MarketDataPrice p;
    p.contract_id = "CFFEX\\IF2506\\20250620";
    p.latency = marks();
    p.last_price = 3921.4;
    p.change = -12.6;
    p.volume = 184'332;
    p.last_vol = 3;
    p.bid_price = 3921.2;
    p.offer_price = 3921.6;
    p.bid_volume = 14;
    p.offer_volume = 9;
    p.open = 3930.0;
    p.high = 3941.8;
    p.low = 3910.2;
    p.limit_up = 4327.2;
    p.limit_down = 3540.4;
    p.prev_settlement = 3934.0;
    p.open_interest = 231'004;
    p.trading_day = "20250612";
    p.timestamp = "2025-06-12T09:31:07.250Z";
    p.instrument_status_value = 2;
    p.instrument_status = true;
    return {std::move(p), 1};
}

// An order mixes the forms a writer meets: strings, integers, a double, nested timestamps and
// several enums written by their wire names. `price1` is text while `average_price` is a number.
// The quantities agree: 2 ordered, 1 filled, 1 remaining.
ostrel::Order order_event() {
    ostrel::Order o;
    o.contract_id = "CFFEX\\IF2506\\20250620";
    o.user_id = "trader01";
    o.trader_account = "8801234";
    o.exchange_name = "CFFEX";
    o.contract_name = "IF2506";
    o.contract_date = "20250620";
    o.order_id = "Z-20250612-000417";
    o.broker_order_id = "B77120931";
    o.side = order_enums::CanonicalOrderSide::Buy;
    o.qty = 2;
    o.price1 = "3921.4";
    o.order_type = order_enums::OrderType::Limit;
    o.time_in_force = order_enums::TimeInForce::Day;
    o.canonical_open_close = order_enums::CanonicalOpenClose::Open;
    o.canonical_hedge_flag = order_enums::CanonicalHedgeFlag::Speculate;
    o.status = order_enums::CanonicalOrderStatus::part_filled;
    o.status_code = 7;
    o.lots = 2;
    o.amount_filled = 1;
    o.remaining_qty = 1;
    o.average_price = 3921.4;
    o.client_order_id = "trader01|1765700000101";
    o.trade_date = "20250612";
    o.timestamp = "2025-06-12T09:31:07.250Z";
    o.submit_time = "2025-06-12T09:31:07.101Z";
    o.exchange_update_time = "09:31:07";
    o.latency = marks();
    return o;
}

// Eight rows that differ in names, dates, figures and in which optional fields are set, so the
// packet is not one row repeated.
ostrel::TraderAccountPositionsPacket positions_event() {
    ostrel::TraderAccountPositionsPacket packet{"8801234", {}};
    for (int i = 0; i < 8; ++i) {
        ostrel::TraderAccountPosition row;
        row.exchange_name = "CFFEX";
        // Names cycle through IF2506, IF2507 and IF2508, while the dates run from 20250610 to
        // 20250617.
        row.contract_name = "IF250" + std::to_string(6 + i % 3);
        row.contract_date = "202506" + std::to_string(10 + i);
        row.buys = 3 + i;
        row.sells = i;
        row.buy_avg_price = 3921.4 + i * 0.2;
        row.sell_avg_price = 3925.8 - i * 0.2;
        // Set for rows 0, 2, 4 and 6 only; the hedge flag below is set for rows 1, 2, 4, 5 and 7.
        // Both writers thus meet present and absent values in one packet.
        if (i % 2 == 0) row.last_price = "3922.0";
        // Grows with the row, from 1240.5 in the first to 9924.0 in the last.
        row.un_pl = 1240.5 * (i + 1);
        row.closed_pl = -310.25;
        row.commission = 23.04;
        row.used_margin = 181'440.0;
        row.trader_account = "8801234";
        if (i % 3 != 0) row.hedge_flag = order_enums::CanonicalHedgeFlag::Hedge;
        row.trade_day = "20250612";
        row.total_closed_pl = -310.25;
        row.settle_used_margin = 180'992.0;
        row.buy_avg_price_settle = 3920.0;
        row.sell_avg_price_settle = 3926.0;
        row.position_profit = 880.0;
        row.settle_unpl = 1100.0;
        row.defer_fee = 0.0;
        row.buy_unpl_ratio = 0.0125;
        row.sell_unpl_ratio = 0.0031;
        packet.trader_account_positions.push_back(std::move(row));
    }
    return packet;
}

// ---------------------------------------------------------------------------------------
// The benchmarks

template <class T>
void check_same_value(const T& event) {
    // Both texts are parsed back and compared as values. Plain `nlohmann::json` keeps its objects
    // sorted by key, so the comparison covers keys and values but not the members' order or the
    // spacing.
    if (nlohmann::json::parse(json::write_text(event)) != nlohmann::json::parse(peer_value(event).dump()))
        throw std::runtime_error(std::string("the two writers disagree on ") + std::string(T::wire_name));
}

template <class T>
void ours(benchmark::State& state, const T& event) {
    // Ahead of the loop, so the check costs no measured time, and a mismatch throws before this
    // event is timed.
    check_same_value(event);
    for (auto _ : state) benchmark::DoNotOptimize(json::write_text(event));
    // An item is one event whatever its size: a packet of eight positions counts once, on both
    // sides of the ratio.
    state.SetItemsProcessed(state.iterations());
}

template <class T>
void peer(benchmark::State& state, const T& event) {
    // Building the value, dumping it and freeing both are all inside the timing, since a writer of
    // this kind repeats them for each event.
    for (auto _ : state) benchmark::DoNotOptimize(peer_value(event).dump());
    state.SetItemsProcessed(state.iterations());
}

// The events are built once, before `main` runs, and both writers of a pair read the same object,
// so construction is not timed.
const ostrel::WsPingStatsEvent ping{42, 0};
const ostrel::MarketDataPriceEnvelope price = price_event();
const ostrel::Order order = order_event();
const ostrel::TraderAccountPositionsPacket positions = positions_event();

// `main` puts these names together from the kind and the suffix `Ours` or `Nlohmann`, so a renamed
// function needs the same change there.
void BM_PingOurs(benchmark::State& s) { ours(s, ping); }
void BM_PingNlohmann(benchmark::State& s) { peer(s, ping); }
void BM_PriceOurs(benchmark::State& s) { ours(s, price); }
void BM_PriceNlohmann(benchmark::State& s) { peer(s, price); }
void BM_OrderOurs(benchmark::State& s) { ours(s, order); }
void BM_OrderNlohmann(benchmark::State& s) { peer(s, order); }
void BM_PositionsOurs(benchmark::State& s) { ours(s, positions); }
void BM_PositionsNlohmann(benchmark::State& s) { peer(s, positions); }
// The default CPU time fits here, as the writing is done on the calling thread with nothing to
// wait for.
BENCHMARK(BM_PingOurs);
BENCHMARK(BM_PingNlohmann);
BENCHMARK(BM_PriceOurs);
BENCHMARK(BM_PriceNlohmann);
BENCHMARK(BM_OrderOurs);
BENCHMARK(BM_OrderNlohmann);
BENCHMARK(BM_PositionsOurs);
BENCHMARK(BM_PositionsNlohmann);

}  // namespace

int main(int argc, char** argv) {
    std::vector<vk_bench::PeerRatio> ratios;
    // Each kind gives one ratio: "Ping" compares BM_PingOurs with BM_PingNlohmann. The bound is a
    // factor of 5 in throughput, so if the peer writes 200,000 events per second, the worker's
    // writer has to reach 1,000,000.
    for (std::string kind : {"Ping", "Price", "Order", "Positions"})
        ratios.push_back({kind + " events written / nlohmann", "BM_" + kind + "Ours", "BM_" + kind + "Nlohmann",
                          "items_per_second", 5, ">="});
    return vk_bench::run_against_peers(argc, argv, 5, std::move(ratios));
}
