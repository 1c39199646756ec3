// The volatility-surface stream and its window clean-up, each against its floor in the
// same run:
// - a flush of 500 distinct contracts over 10 surfaces, from taking the queue to the event
//   written, against a bare loop looking the same ids up in a plain map, grouping them and
//   writing the same batch (goal: at most 1.5 times its time);
// - a closed window's release with 4 surface panels of 400 contracts each, against the same
//   releases sent as commands (each panel hidden) (goal: at most 1.2 times their time);
// - before them, 20,000 computations a second over 1,000 contracts for 10 s, on the
//   program's own timer: the surface events against the stream's bound (one per 250 ms and
//   one per 500 contracts queued), each point's contract once per event (counted).
// The ratios are printed with the load average; a miss is not fatal.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/support/bare_reply.hpp"
#include "bench/support/peer_ratios.hpp"
#include "bench/support/program_on_bus.hpp"
#include "bench/support/written_events.hpp"
#include "desktop/app/async_runtime.hpp"
#include "desktop/bootstrap/register_services.hpp"
#include "desktop/bootstrap/register_state.hpp"
#include "desktop/domain/events_dm/events.hpp"
#include "desktop/dtos/marketdata_dtos/market_data_surface_dto.hpp"
#include "desktop/services/marketdata_services/window_market_data.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "shared/json/codec.hpp"

namespace {

using namespace vozira_kelvo;
using namespace std::chrono_literals;
using dtos::marketdata_dtos::MarketDataIvSurfaceBatch;
using dtos::marketdata_dtos::SurfacePointDto;
using services::marketdata_services::MarketDataSurfaceService;
using Clock = std::chrono::steady_clock;

constexpr int surfaces = 10;
constexpr int flushed = 500;

std::string surface_key(int i) { return "BX\\opt" + std::to_string(i % surfaces) + "\\call"; }
std::string contract_id(int i) { return "BX\\opt" + std::to_string(i % surfaces) + "\\C" + std::to_string(i); }

state::IvCacheEntry entry_of(int i) {
    state::IvCacheEntry entry;
    entry.product_kind_key = surface_key(i);
    entry.source = "Direct";
    entry.expiry_epoch_ms = 4'100'976'000'000 + (i % 7) * 86'400'000LL;
    entry.strike = 4000 + i;
    entry.iv = 0.2 + (i % 13) * 0.001;
    entry.last_update_ms = 1'800'000'000'000 + i;
    return entry;
}

// The program's states and services with `contracts` options cached and every surface held.
struct Stream {
    explicit Stream(int contracts, app::PageEvents& events) : app{app::AppPaths{}, nullptr, &events} {
        bootstrap::register_states(app);
        bootstrap::register_services(app, console);
        const domain::marketdata_dm::MarketDataSourceId panel{domain::marketdata_dm::MarketDataSourceType::window,
                                                               "main", "dock", "surface"};
        std::vector<std::string> keys;
        for (int i = 0; i < surfaces; ++i) keys.push_back(surface_key(i));
        (void)app.state().get<state::MarketDataSurfaceSubState>().add_symbols(panel, keys);
        for (int i = 0; i < contracts; ++i) app.state().get<state::IvCacheState>().upsert(contract_id(i), entry_of(i), 0.2, {});
    }
    const MarketDataSurfaceService& service() { return app.state().get<MarketDataSurfaceService>(); }

    std::ostringstream console;
    app::AppHandle app;
};

// ---- One flush ----

void BM_SurfaceFlush(benchmark::State& state) {
    static vk_bench::WrittenEvents events;
    static Stream stream(flushed, events);
    auto& pending = stream.app.state().get<state::MarketDataEmitQueueState>();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < flushed; ++i) pending.enqueue(contract_id(i), flushed + 1);
        state.ResumeTiming();
        stream.service().flush_surface_updates();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * flushed);
}

void BM_BareSurfaceFlush(benchmark::State& state) {
    std::unordered_map<std::string, state::IvCacheEntry> cache;
    std::vector<std::string> ids;
    for (int i = 0; i < flushed; ++i) {
        ids.push_back(contract_id(i));
        cache.emplace(ids.back(), entry_of(i));
    }
    std::string out;
    for (auto _ : state) {
        std::unordered_map<std::string, std::vector<SurfacePointDto>> grouped;
        for (const auto& id : ids) {
            const auto& entry = cache.at(id);
            grouped[entry.product_kind_key].push_back({entry.expiry_epoch_ms, entry.strike, entry.iv, entry.source,
                                                       std::nullopt, entry.last_update_ms, entry.warning_flags});
        }
        domain::events_dm::Event<MarketDataIvSurfaceBatch> event{
            domain::events_dm::WsEvent::trade_md_surface_batch_update, {}};
        for (auto& [key, points] : grouped) event.record.updates.push_back({key, std::move(points)});
        event.record.latency.backend_emitted_ms = 1;
        out = vozira_shared::json::write_value_text(event);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * flushed);
}

// ---- A closed window's release ----

constexpr int panels = 4;
constexpr int per_panel = 400;
const std::string subscribe_subject = "broker.zelk.default.mktdata.subscribe.req";

vk_bench::BareWorkerBus& loopback() {
    static vk_bench::BareWorkerBus instance(subscribe_subject, R"({"ok":true})");
    return instance;
}

std::string panel_source(int panel) {
    return R"({"kind":"window","source":"pop","primaryId":"dock","subId":"surface)" + std::to_string(panel) + R"("})";
}

// The program on the loopback bus with 4 option products of 400 calls each (four expiries,
// on the futures of BX\fut) whose lists it holds.
vk_bench::ProgramOnBus& program() {
    using vozira_shared::nats::nats_payload::option_kind::OptionKind;
    using vozira_shared::nats::nats_payload::ostrel::Contract;
    using vozira_shared::nats::nats_payload::ostrel::Product;
    static vk_bench::ProgramOnBus instance(loopback().server.url(), "zelk");
    static const bool prepared = [] {
        auto& registry = instance.app.state();
        std::vector<Product> products(1);
        products[0].exchange_name = "BX";
        products[0].product_name = "fut";
        state::ContractMetadataState::Lists lists;
        for (int panel = 0; panel < panels; ++panel) {
            auto& product = products.emplace_back(products[0]);
            product.product_name = "p" + std::to_string(panel);
            product.underlying_product_name = "fut";
            auto& list = lists["BX\\p" + std::to_string(panel)];
            for (int i = 0; i < per_panel; ++i) {
                const std::string month = "20991" + std::to_string(i % 4);
                list.push_back(Contract{month + "C" + std::to_string(4000 + i), month + "15", OptionKind::call,
                                        4000.0 + i, month, 1});
            }
        }
        registry.get<state::BrokerMetadataState>().set_products(products);
        auto& contracts = registry.get<state::ContractMetadataState>();
        contracts.upsert_contracts(lists, contracts.generation());
        return true;
    }();
    (void)prepared;
    return instance;
}

void hold_panels(vk_bench::ProgramOnBus& p, benchmark::State& state) {
    for (int panel = 0; panel < panels; ++panel)
        if (!p.call("md_surface_subscribe_symbols",
                    R"({"dto":{"source":)" + panel_source(panel) + R"(,"items":[{"exchange":"BX","product":"p)" +
                        std::to_string(panel) + R"(","optionKind":"call"}]}})"))
            state.SkipWithError("the surface subscription failed");
}

void BM_ClosedWindowRelease(benchmark::State& state) {
    auto& p = program();
    using namespace services::marketdata_services;
    const auto& registry = p.app.state();
    const WindowMarketData market_data{registry.get<MarketDataPriceService>(), registry.get<MarketDataDomPriceService>(),
                                       registry.get<MarketDataGreeksService>(), registry.get<MarketDataSurfaceService>()};
    for (auto _ : state) {
        state.PauseTiming();
        hold_panels(p, state);
        state.ResumeTiming();
        boost::asio::co_spawn(app::async_runtime(), release_window_market_data(market_data, "pop"),
                              boost::asio::use_future)
            .get();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_ReleasesAsCommands(benchmark::State& state) {
    auto& p = program();
    for (auto _ : state) {
        state.PauseTiming();
        hold_panels(p, state);
        state.ResumeTiming();
        for (int panel = 0; panel < panels; ++panel)
            if (!p.call("md_surface_set_visibility", R"({"dto":)" + panel_source(panel) + R"(,"visible":false})"))
                state.SkipWithError("hiding a panel failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// ---- A flood of computations ----

// Counts the surface events and, per event, each contract's points (a contract is its
// surface, expiry and strike).
class CountedBatches final : public app::PageEvents {
public:
    using app::PageEvents::emit;
    void emit(std::string_view topic, const app::EventPayload& payload) override {
        if (topic != "trade:md:surface") return;
        std::string text;
        payload.write(text, 0);
        const auto batch = nlohmann::json::parse(text).at("batch");
        std::lock_guard lock(mutex_);
        ++events_;
        for (const auto& update : batch.at("updates")) {
            std::set<std::pair<std::int64_t, double>> seen;
            for (const auto& point : update.at("points")) {
                ++points_;
                const std::pair contract{point.at("expiry_epoch_ms").get<std::int64_t>(), point.at("strike").get<double>()};
                if (!seen.insert(contract).second) ++repeated_;
            }
        }
    }
    struct Counts {
        std::size_t events, points, repeated;
    };
    Counts counts() {
        std::lock_guard lock(mutex_);
        return {events_, points_, repeated_};
    }

private:
    std::mutex mutex_;
    std::size_t events_ = 0, points_ = 0, repeated_ = 0;
};

// Two computing threads, 10,000 a second each, over 1,000 contracts for `seconds`.
void flood(std::chrono::seconds seconds) {
    constexpr int contracts = 1000;
    CountedBatches batches;
    Stream stream(contracts, batches);
    const auto start = Clock::now();
    auto compute = [&](int offset) {
        int i = offset;
        for (auto tick = start; tick < start + seconds; tick += 1ms) {
            std::this_thread::sleep_until(tick);
            for (int n = 0; n < 10; ++n, i += 7) stream.service().emit_surface_update(contract_id(i % contracts));
        }
    };
    std::thread first(compute, 0), second(compute, 3);
    first.join();
    second.join();
    std::this_thread::sleep_for(2 * MarketDataSurfaceService::flush_delay);  // the last delayed flush
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const auto counts = batches.counts();
    // Every point is one contract taken from the queue once, all of them cached and held.
    const double bound = elapsed * 4 + static_cast<double>(counts.points) / MarketDataSurfaceService::flush_threshold;
    std::cout << "surface flood (20,000 computations/s, 1,000 contracts, " << elapsed << " s): " << counts.events
              << " events, " << counts.points << " points, " << counts.repeated << " repeated in an event; events / bound "
              << static_cast<double>(counts.events) / bound << " (goal <= 1), repeated (goal 0)\n";
}

BENCHMARK(BM_SurfaceFlush);
BENCHMARK(BM_BareSurfaceFlush);
BENCHMARK(BM_ClosedWindowRelease)->UseRealTime();
BENCHMARK(BM_ReleasesAsCommands)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    vk_bench::print_load_average();
    flood(10s);
    return vk_bench::run_against_peers(
        argc, argv, 5,
        {{"surface flush / bare lookup, grouping and write", "BM_SurfaceFlush", "BM_BareSurfaceFlush", "items_per_second",
          1.0 / 1.5, ">="},
         {"closed window release / the same releases as commands", "BM_ClosedWindowRelease", "BM_ReleasesAsCommands",
          "items_per_second", 1.0 / 1.2, ">="}});
}
