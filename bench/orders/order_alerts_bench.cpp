// The order alerts of a signed-in trader, on a file of their own:
// - per order: the watch an outright add registers and the working update that resolves
//   it, with the trader's file of 1,000 kept alerts (about 700 KB) written as the service
//   writes it, against the same two state changes with nothing written (the floor); the
//   process's CPU time per order, the writer's included, is the figure;
// - sign-in: a trader's file at the alert limit read, hydrated, its overdue watches raised
//   and emitted; goal: within 1 s.
// Each prints the machine's load.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bench/support/bench_folder.hpp"
#include "desktop/infra/persistence/persistence.hpp"
#include "desktop/services/orders_services/order_alert_service.hpp"
#include "tests/desktop/page_channel_fakes.hpp"

namespace {

using namespace vozira_kelvo;
namespace dm = domain::trade_dm;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
namespace enums = vozira_shared::nats::nats_payload::order_enums;
using services::orders_services::OrderAlertService;
using State = state::OrderAlertState;

void note_load(benchmark::State& state) {
    if (double load[1]; ::getloadavg(load, 1) == 1) state.counters["load_1min"] = load[0];
}

// The trader's file: `count` alerts created at 1..count, every third one finished, the rest
// watches overdue since long ago.
dm::OrderAlertSnapshot trader_file(std::size_t count) {
    dm::OrderAlertSnapshot file;
    for (std::uint64_t i = 0; i < count; ++i) {
        dm::OrderAlert a;
        a.match_key = dm::OrderAlertMatchKey::client_order_id;
        a.match_value = "kept|" + std::to_string(i);
        a.alert_id = "submit:client_order_id:" + a.match_value + ":" + std::to_string(i + 1) + ":" + std::to_string(i);
        a.client_order_id = a.match_value;
        a.account = "A1";
        a.symbol = "TGX\\tb\\202612";
        a.side = "buy";
        a.order_type = "limit";
        a.created_at_ms = i + 1;
        a.deadline_ms = i + 3'001;
        a.status = i % 3 ? dm::OrderAlertStatus::watching : dm::OrderAlertStatus::resolved;
        if (a.status == dm::OrderAlertStatus::resolved) {
            a.resolved_at_ms = i + 2;
            a.resolve_reason = dm::OrderAlertResolveReason::expected_status;
            a.latest_status = enums::CanonicalOrderStatus::working;
        }
        file.alerts.push_back({i, std::move(a)});
    }
    file.last_seq = count ? count - 1 : 0;
    return file;
}

// One program's alerts with the trader "bench" signed in to a file of `count` alerts.
struct SignedIn {
    std::filesystem::path folder = vk_bench::bench_folder("vk-alerts-bench");
    vk_test::RecordingEvents events;
    app::AppHandle app{[this] {
                           app::AppPaths paths;
                           paths.app_config_dir = folder;
                           return paths;
                       }(),
                       nullptr, &events};
    State alerts;
    state::OrderState orders;
    state::SettingsState settings;
    OrderAlertService service{app, alerts, orders, settings};

    explicit SignedIn(std::size_t count) {
        (void)infra::persistence::persist_to_file(folder / "bench" / "order-alerts.json", trader_file(count));
    }
    ~SignedIn() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

ostrel::OutrightOrderAction add(std::uint64_t n) {
    ostrel::NewOutrightOrder order;
    order.trader_account = "A1";
    order.exchange_name = "TGX";
    order.contract_name = "tb";
    order.contract_date = "202612";
    order.order_side = enums::CanonicalOrderSide::Buy;
    order.order_type = enums::OrderType::Limit;
    order.client_order_id = "bench|" + std::to_string(n);
    return {order};
}

ostrel::Order working(std::uint64_t n) {
    ostrel::Order update;
    update.client_order_id = "bench|" + std::to_string(n);
    update.status = enums::CanonicalOrderStatus::working;
    return update;
}

void BM_AlertsPerOrder(benchmark::State& state) {
    SignedIn program(State::keep_limit);
    if (!program.service.load_for_trader("bench")) return state.SkipWithError("the trader's file did not load");
    std::uint64_t n = 0;
    for (auto _ : state) {
        program.service.register_outright_watch(add(++n));
        program.service.resolve_for_order_update(working(n));
    }
    program.service.close_trader();  // the last write counts too
    note_load(state);
}

// The same state changes with nothing emitted or written.
void BM_AlertsPerOrderFloor(benchmark::State& state) {
    State alerts;
    alerts.hydrate(trader_file(State::keep_limit));
    std::uint64_t n = 0;
    for (auto _ : state) {
        auto fields = services::orders_services::watched_fields(add(++n), std::nullopt);
        alerts.register_watch(State::build_order_alert(std::move(*fields), 3'000, n));
        benchmark::DoNotOptimize(alerts.resolve_matching_order(working(n), n));
    }
    note_load(state);
}

void BM_SignInAtTheAlertLimit(benchmark::State& state) {
    SignedIn program(State::alert_limit);
    for (auto _ : state) {
        if (!program.service.load_for_trader("bench")) return state.SkipWithError("the trader's file did not load");
        state.PauseTiming();
        program.service.close_trader();
        (void)infra::persistence::persist_to_file(program.folder / "bench" / "order-alerts.json",
                                                  trader_file(State::alert_limit));
        state.ResumeTiming();
    }
    note_load(state);
}

BENCHMARK(BM_AlertsPerOrder)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlertsPerOrderFloor)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignInAtTheAlertLimit)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
