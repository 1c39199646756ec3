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
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/support/bare_reply.hpp"
#include "bench/support/peer_ratios.hpp"
#include "bench/support/request_latency.hpp"
#include "desktop/api/register.hpp"
#include "desktop/app/app_handle.hpp"
#include "desktop/bootstrap/register_services.hpp"
#include "desktop/bootstrap/register_state.hpp"
#include "desktop/state/broker_state/market_data_subscriptions.hpp"
#include "desktop/state/mode_state.hpp"
#include "shared/nats/nats_client/connection_manager.hpp"
#include "tests/support/nats_server.hpp"

namespace {

using namespace vozira_kelvo;
using Clock = std::chrono::steady_clock;
using vk_bench::BareConnection;
using vk_bench::Latencies;
namespace json = vozira_shared::json;

const std::string subscribe_subject = "broker.zelk.default.mktdata.subscribe.req";
const std::string ack = R"({"ok":true})";

// The server and a bare worker answering every subscription request at once.
struct Loopback {
    vk_test::NatsServer server;
    BareConnection worker{server.url(), true};
    natsSubscription* answering = nullptr;

    Loopback() {
        natsConnection_Subscribe(&answering, worker.nc, subscribe_subject.c_str(), &vk_bench::answer_with_fixed_reply,
                                 const_cast<std::string*>(&ack));
        natsConnection_FlushTimeout(worker.nc, 5000);
    }
    ~Loopback() { natsSubscription_Destroy(answering); }
};

Loopback& loopback() {
    static Loopback instance;
    return instance;
}

class PromisedAnswer final : public app::Responder {
public:
    explicit PromisedAnswer(std::promise<bool>& done) : done_(done) {}
    void resolve(std::string) override { done_.set_value(true); }
    void reject(std::string) override { done_.set_value(false); }

private:
    std::promise<bool>& done_;
};

// The program's states, services and command table without windows, on the loopback bus.
struct Program {
    std::ostringstream console;
    app::AppHandle app{app::AppPaths{}, nullptr};
    app::CommandHandler handler;

    Program() {
        bootstrap::register_states(app);
        bootstrap::register_services(app, console);
        auto manager = vozira_shared::nats::NatsConnectionManager::connect(loopback().server.url());
        if (!manager) throw std::runtime_error(manager.error().display_text());
        app.state().manage(std::shared_ptr<vozira_shared::nats::NatsConnectionManager>(std::move(manager).value()));
        infra::config::ModeConfig mode;
        mode.mode_id = mode.mode_type = "zelk";
        app.state().get<state::ModeState>().set_mode(mode);
        handler = api::register_commands(app);
    }
};

// The page call of a first subscription of the `n`-th symbol by one watchlist.
std::string subscribe_call(std::uint64_t n) {
    return R"({"dto":{"source":{"kind":"window","source":"main","primaryId":"dashboard","subId":"watchlist-1"},)"
           R"("symbols":["KMX\\cu\\)" +
           std::to_string(n) + R"("]}})";
}

void BM_SubscribeCommand(benchmark::State& state) {
    static Program program;
    static std::uint64_t symbol = 0;
    Latencies latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto args = json::parse(subscribe_call(++symbol));
        std::promise<bool> done;
        app::Invocation call{"md_subscribe_symbols", std::move(*args->get_if<json::JsonObject>()), "main",
                             std::make_unique<PromisedAnswer>(done)};
        program.handler(call);
        if (!done.get_future().get()) {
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
