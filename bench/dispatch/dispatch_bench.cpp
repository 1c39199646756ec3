// The command and event boundary, per call and per event, each against nlohmann-json
// doing the same work in the same run:
// - a page call through the headless shell (as vk-cmdhost runs it): the call line read, the record
//   argument decoded, a synchronous command run, its envelope written and the answer line
//   sent, against parsing the line with nlohmann, reading the same member and dumping the
//   same answer;
// - a depth event of ten levels a side through the event bus: its latency stamped and its
//   text written, against building and dumping the same tree with nlohmann, and against
//   writing the same record with the codec's `append_text` into a reused string; a price
//   tick likewise against `append_text`.
// Each benchmark reports both costs and the ratio peer / ours (above 1: ours is faster).

#include <benchmark/benchmark.h>

#include <chrono>
#include <ostream>
#include <streambuf>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "bench/support/written_events.hpp"
#include "desktop/api/command_dispatch.hpp"
#include "desktop/outbound_events/event_bus.hpp"
#include "shared/nats/nats_payload/ostrel/depth.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"
#include "shared/utils/clock.hpp"
#include "desktop/headless/headless_shell.hpp"

namespace {

using namespace vozira_kelvo;
namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using vozira_shared::error::ApiError;

// Output that costs nothing, so that the work measured is the boundary's own.
class NullBuffer final : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Runs `ours` and `peer` in turns, `batch` times each per iteration, and reports both
// under the peer's name.
template <class Ours, class Peer>
void compare(benchmark::State& state, Ours ours, Peer peer, const std::string& peer_name = "nlohmann") {
    using Clock = std::chrono::steady_clock;
    constexpr int batch = 64;
    Clock::duration ours_time{}, peer_time{};
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < batch; ++i) ours();
        auto middle = Clock::now();
        for (int i = 0; i < batch; ++i) peer();
        peer_time += Clock::now() - middle;
        ours_time += middle - start;
    }
    const double calls = static_cast<double>(state.iterations()) * batch;
    const double ours_ns = std::chrono::duration<double, std::nano>(ours_time).count() / calls;
    const double peer_ns = std::chrono::duration<double, std::nano>(peer_time).count() / calls;
    state.counters["ours_ns"] = ours_ns;
    state.counters[peer_name + "_ns"] = peer_ns;
    state.counters[peer_name + "/ours"] = peer_ns / ours_ns;
}

struct ThemeRequest {
    std::string new_theme;
    static constexpr std::string_view wire_name = "ThemeRequest";
    static constexpr auto wire_members() {
        return std::tuple{json::member("new_theme", &ThemeRequest::new_theme, json::Read::required)};
    }
};

constexpr std::string_view call_line =
    R"({"cmd":"change_theme","args":{"req":{"new_theme":"dark","extra":1}},"window":"main"})";

void BM_PageCallRoundTrip(benchmark::State& state) {
    NullBuffer buffer;
    std::ostream out(&buffer);
    shell::HeadlessShell headless(out);
    app::AppHandle app{app::AppPaths{}, nullptr, &headless};
    const auto handler = api::command_handler(
        app, {api::sync_command("change_theme",
                                [](app::AppHandle&, ThemeRequest req) -> api::Result<std::string, ApiError> {
                                    benchmark::DoNotOptimize(req.new_theme.data());
                                    return std::string("success");
                                },
                                api::arg<ThemeRequest>("req"))});
    compare(
        state, [&] { headless.call(call_line, handler); },
        [&] {
            auto call = nlohmann::json::parse(call_line);
            auto name = call.at("cmd").get<std::string>();
            auto theme = call.at("args").at("req").at("new_theme").get<std::string>();
            benchmark::DoNotOptimize(theme.data());
            out << "{\"resolve\":" + nlohmann::json{{"result", name == "change_theme" ? "success" : ""}}.dump() + "}\n"
                << std::flush;
        });
}
BENCHMARK(BM_PageCallRoundTrip);

ostrel::MarketDataDomPrice depth() {
    ostrel::MarketDataDomPrice dom;
    dom.contract_id = R"(CME\ES\202603)";
    dom.latency.zelk_received_ms = 1'765'000'000'000;
    dom.latency.sent_to_nats_ms = 1'765'000'000'001;
    for (int i = 0; i < 10; ++i) {
        dom.bid_dom.push_back({static_cast<std::uint64_t>(10 + i), 5000.0 - 0.25 * i});
        dom.offer_dom.push_back({static_cast<std::uint64_t>(20 + i), 5000.25 + 0.25 * i});
    }
    dom.incremental_price_id = 7;
    return dom;
}

nlohmann::json peer_levels(const std::vector<ostrel::MarketDataDomLevel>& levels) {
    auto out = nlohmann::json::array();
    for (const auto& level : levels) out.push_back({{"p", level.p}, {"v", level.v}});
    return out;
}

using DepthEvent = domain::events_dm::Event<ostrel::MarketDataDomPrice>;

// One emission of `event`. The bus stamps the event it is handed; the stamp is cleared
// again so that every call stamps, as every call does with a fresh record.
template <class Record>
void emit(app::AppHandle& app, std::string_view topic, domain::events_dm::Event<Record>& event) {
    event.record.latency.backend_emitted_ms.reset();
    outbound_events::EventBusManager::emit_to_frontend(app, topic, std::move(event));
}

void emit_depth(app::AppHandle& app, DepthEvent& event) { emit(app, "trade:md:dom", event); }

void BM_DepthEventEmit(benchmark::State& state) {
    vk_bench::WrittenEvents events;
    app::AppHandle app{app::AppPaths{}, nullptr, &events};
    DepthEvent event{domain::events_dm::WsEvent::trade_md_dom_price_update, depth()};
    compare(
        state, [&] { emit_depth(app, event); },
        [&] {
            const auto& dom = event.record;
            nlohmann::json latency{{"zelk_received_ms", *dom.latency.zelk_received_ms},
                                   {"sent_to_nats_ms", *dom.latency.sent_to_nats_ms}};
            latency["backend_emitted_ms"] = vozira_shared::utils::now_millis();
            nlohmann::json payload{
                {"kind", "trade-md-dom-price-update"},
                {"dom",
                 {{"contract_id", dom.contract_id}, {"latency", latency}, {"bid_dom", peer_levels(dom.bid_dom)},
                  {"offer_dom", peer_levels(dom.offer_dom)},
                  {"last_incremental_price_id", dom.last_incremental_price_id},
                  {"incremental_price_id", dom.incremental_price_id}}}};
            events.emit("trade:md:dom", payload.dump());
        });
}
BENCHMARK(BM_DepthEventEmit);

// An emission against the codec writing the bare record into a reused string (goal:
// within 1.2x).
template <class Record>
void emit_against_direct_write(benchmark::State& state, std::string_view topic, domain::events_dm::EventKind kind,
                               const Record& record) {
    vk_bench::WrittenEvents events;
    app::AppHandle app{app::AppPaths{}, nullptr, &events};
    domain::events_dm::Event<Record> event{kind, record};
    std::string text;
    compare(
        state, [&] { emit(app, topic, event); },
        [&] {
            text.clear();
            json::append_text(text, record);
            benchmark::DoNotOptimize(text.data());
        },
        "append_text");
}

void BM_DepthEventEmitVsDirectWrite(benchmark::State& state) {
    emit_against_direct_write(state, "trade:md:dom", domain::events_dm::WsEvent::trade_md_dom_price_update, depth());
}
BENCHMARK(BM_DepthEventEmitVsDirectWrite);

// A price tick as the price handler sends it on: every member present.
ostrel::MarketDataPrice price() {
    ostrel::MarketDataPrice p;
    p.contract_id = R"(CME\ES\202603)";
    p.latency.zelk_received_ms = 1'765'000'000'000;
    p.latency.sent_to_nats_ms = 1'765'000'000'001;
    p.latency.backend_received_ms = 1'765'000'000'002;
    p.last_price = 5000.25;
    p.change = -12.5;
    p.volume = 1'234'567;
    p.last_vol = 3;
    p.bid_price = 5000.0;
    p.offer_price = 5000.25;
    p.bid_volume = 41;
    p.offer_volume = 17;
    p.open = 5010.0;
    p.high = 5021.75;
    p.low = 4990.5;
    p.prev_settlement = 5012.75;
    p.open_interest = 2'345'678;
    p.trading_day = "20260314";
    p.timestamp = "2026-03-14T14:30:00.125Z";
    return p;
}

void BM_PriceEventEmitVsDirectWrite(benchmark::State& state) {
    emit_against_direct_write(state, "trade:md:price", domain::events_dm::WsEvent::trade_md_price_update, price());
}
BENCHMARK(BM_PriceEventEmitVsDirectWrite);

}  // namespace

BENCHMARK_MAIN();
