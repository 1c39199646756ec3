// Market-data subscriptions, each against its bare floor in the same run:
// - a subscribe command (the page's arguments decoded, the count taken, the "sub" request
//   sent with the acknowledged request and its reply read, the answer written) against a
//   bare libnats request sent at once to the same responder
//   (goal: p50 within 1.2x, p99 within 2x);
// - the counting state's add and remove among 10,000 sources holding 50,000 symbols, and a
//   window's clean-up among them, against a bare unordered_map reference count doing the
//   same work (goal: within 2x).

#include <benchmark/benchmark.h>

#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/support/bare_reply.hpp"
#include "bench/support/peer_ratios.hpp"
#include "bench/support/program_on_bus.hpp"
#include "bench/support/request_latency.hpp"
#include "desktop/state/broker_state/market_data_subscriptions.hpp"

namespace {

using namespace vozira_kelvo;
using Clock = std::chrono::steady_clock;
using vk_bench::BareConnection;
using vk_bench::Latencies;

const std::string subscribe_subject = "broker.zelk.default.mktdata.subscribe.req";

// The server and a bare worker answering every request at once.
vk_bench::BareWorkerBus& loopback() {
    static vk_bench::BareWorkerBus instance(subscribe_subject, R"({"ok":true})");
    return instance;
}

// The page call of a first subscription of the `n`-th symbol by one watchlist.
std::string subscribe_call(std::uint64_t n) {
    return R"({"dto":{"source":{"kind":"window","source":"main","primaryId":"dashboard","subId":"watchlist-1"},)"
           R"("symbols":["KMX\\cu\\)" +
           std::to_string(n) + R"("]}})";
}

void BM_SubscribeCommand(benchmark::State& state) {
    static vk_bench::ProgramOnBus program(loopback().server.url(), "zelk");
    static std::uint64_t symbol = 0;
    Latencies latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!program.call("md_subscribe_symbols", subscribe_call(++symbol))) {
            state.SkipWithError("the subscription failed");
            break;
        }
        latencies.add(Clock::now() - start);
    }
    latencies.report(state);
}

void BM_SubscribeBareLibnats(benchmark::State& state) {
    BareConnection client(loopback().server.url(), true);
    static std::uint64_t symbol = 0;
    Latencies latencies;
    for (auto _ : state) {
        const std::string body = R"({"service":"vozira-kelvo","action":"sub","source_id":"window:main:dashboard:)"
                                 R"(watchlist-1","symbols":["KMX\\cu\\)" +
                                 std::to_string(++symbol) + R"("]})";
        if (!vk_bench::timed_bare_request(state, client, subscribe_subject, body, latencies)) break;
    }
    latencies.report(state);
}

// ---- The counting state at scale ----

constexpr int sources = 10'000;
constexpr int symbols = 50'000;
constexpr int windows = 100;  // each with 100 panels
constexpr int held_per_source = 5;

domain::marketdata_dm::MarketDataSourceId panel_of(int source) {
    return {domain::marketdata_dm::MarketDataSourceType::window, "w" + std::to_string(source % windows), "dashboard",
            "p" + std::to_string(source)};
}

std::string symbol_of(int n) { return "KMX\\cu\\" + std::to_string(n % symbols); }

std::vector<std::string> held_by(int source) {
    std::vector<std::string> held;
    for (int i = 0; i < held_per_source; ++i) held.push_back(symbol_of(source * held_per_source + i));
    return held;
}

// The floor: the same maps without a lock, a check or a delta.
class BareCounts {
public:
    void add(const domain::marketdata_dm::MarketDataSourceId& id, const std::vector<std::string>& list) {
        auto& held = sources_[key(id)];
        for (const auto& symbol : list)
            if (held.insert(symbol).second) ++counts_[symbol];
    }
    void remove(const domain::marketdata_dm::MarketDataSourceId& id, const std::vector<std::string>& list) {
        auto source = sources_.find(key(id));
        if (source == sources_.end()) return;
        for (const auto& symbol : list)
            if (source->second.erase(symbol)) release(symbol);
        if (source->second.empty()) sources_.erase(source);
    }
    std::size_t clear_window(const std::string& label) {
        const std::string prefix = "window:" + label + ":";
        std::size_t dropped = 0;
        for (auto source = sources_.begin(); source != sources_.end();) {
            if (!source->first.starts_with(prefix)) {
                ++source;
                continue;
            }
            for (const auto& symbol : source->second) release(symbol);
            source = sources_.erase(source);
            ++dropped;
        }
        return dropped;
    }

private:
    static std::string key(const domain::marketdata_dm::MarketDataSourceId& id) {
        return "window:" + id.source + ":" + *id.primary_id + ":" + *id.sub_id;
    }
    void release(const std::string& symbol) {
        auto count = counts_.find(symbol);
        if (--count->second == 0) counts_.erase(count);
    }
    std::unordered_map<std::string, std::unordered_set<std::string>> sources_;
    std::unordered_map<std::string, std::size_t> counts_;
};

struct Ours {
    state::MarketDataSubscriptions subscriptions;
    void add(const domain::marketdata_dm::MarketDataSourceId& id, const std::vector<std::string>& list) {
        benchmark::DoNotOptimize(subscriptions.add_symbols(id, list));
    }
    void remove(const domain::marketdata_dm::MarketDataSourceId& id, const std::vector<std::string>& list) {
        benchmark::DoNotOptimize(subscriptions.remove_symbols(id, list));
    }
    std::size_t clear_window(const std::string& label) { return subscriptions.clear_window_sources(label).dropped.size(); }
};

template <class Counts>
void fill(Counts& counts) {
    for (int s = 0; s < sources; ++s) counts.add(panel_of(s), held_by(s));
}

// One panel adds a symbol and releases it again: two operations.
template <class Counts>
void add_and_remove(benchmark::State& state) {
    Counts counts;
    fill(counts);
    int n = 0;
    for (auto _ : state) {
        const auto id = panel_of(n % sources);
        const std::vector<std::string> extra{symbol_of(n * 7 + 3)};
        counts.add(id, extra);
        counts.remove(id, extra);
        ++n;
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

// One window's 100 panels dropped from among the 10,000, then put back untimed.
template <class Counts>
void window_clean_up(benchmark::State& state) {
    Counts counts;
    fill(counts);
    int window = 0;
    for (auto _ : state) {
        const std::string label = "w" + std::to_string(window);
        benchmark::DoNotOptimize(counts.clear_window(label));
        state.PauseTiming();
        for (int s = window; s < sources; s += windows) counts.add(panel_of(s), held_by(s));
        window = (window + 1) % windows;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StateAddRemove(benchmark::State& state) { add_and_remove<Ours>(state); }
void BM_StateAddRemoveBare(benchmark::State& state) { add_and_remove<BareCounts>(state); }
void BM_WindowCleanUp(benchmark::State& state) { window_clean_up<Ours>(state); }
void BM_WindowCleanUpBare(benchmark::State& state) { window_clean_up<BareCounts>(state); }

BENCHMARK(BM_SubscribeBareLibnats)->UseRealTime();
BENCHMARK(BM_SubscribeCommand)->UseRealTime();
BENCHMARK(BM_StateAddRemove);
BENCHMARK(BM_StateAddRemoveBare);
BENCHMARK(BM_WindowCleanUp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowCleanUpBare)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<vk_bench::PeerRatio> ratios{
        {"subscribe command / bare libnats request", "BM_SubscribeCommand", "BM_SubscribeBareLibnats", "p50_us", 1.2,
         "<="},
        {"subscribe command / bare libnats request", "BM_SubscribeCommand", "BM_SubscribeBareLibnats", "p99_us", 2.0,
         "<="},
        {"state add+remove ops/s ours / bare map", "BM_StateAddRemove", "BM_StateAddRemoveBare", "items_per_second",
         0.5, ">="},
        {"window clean-ups/s ours / bare map", "BM_WindowCleanUp", "BM_WindowCleanUpBare", "items_per_second", 0.5,
         ">="},
    };
    return vk_bench::run_against_peers(argc, argv, 10, std::move(ratios));
}
