// The order road's first half, against its bare floor in the same run: an outright add
// through the command table (the page's arguments decoded, the worker of the mode found,
// the order's alert watch registered and emitted, the request sent at once and its
// acknowledgement read, the answer written), to a worker on a loopback nats-server that
// acknowledges at once, against a bare libnats request of the same body sent at once to the
// same responder (goal: p50 within 1.5x). One order in flight; each order's watch is then
// resolved, untimed, as its first update would.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/support/bare_reply.hpp"
#include "bench/support/peer_ratios.hpp"
#include "bench/support/program_on_bus.hpp"
#include "bench/support/request_latency.hpp"
#include "desktop/services/orders_services/order_alert_service.hpp"
#include "shared/nats/nats_payload/ostrel/order.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using vk_bench::BareConnection;
using vk_bench::Latencies;

const std::string outright_subject = "broker.zelk.default.outright-order.ops.req";

// The server and a bare worker answering every request at once.
vk_bench::BareWorkerBus& loopback() {
    static vk_bench::BareWorkerBus instance(outright_subject, R"({"ok":true})");
    return instance;
}

// The `n`-th limit buy of one account, as the order ticket sends it.
std::string add_request(std::uint64_t n) {
    return R"({"action":{"action_type":"add","payload":{"trader_account":"A1","exchange_name":"TGX","contract_name":"tb",)"
           R"("contract_date":"202612","order_type":"limit","time_in_force":"day","order_side":"buy","lots":1,)"
           R"("price1":100.0,"open_close":"open","hedge_flag":"speculate","client_order_id":"bench|)" +
           std::to_string(n) + R"(","is_fixed_price":false}}})";
}

// The back-end's "working" update for the `n`-th order, as it resolves the order's watch.
vozira_shared::nats::nats_payload::ostrel::Order working_update(std::uint64_t n) {
    vozira_shared::nats::nats_payload::ostrel::Order update;
    update.client_order_id = "bench|" + std::to_string(n);
    update.status = vozira_shared::nats::nats_payload::order_enums::CanonicalOrderStatus::working;
    return update;
}

void BM_OutrightAddAck(benchmark::State& state) {
    static vk_bench::ProgramOnBus program(loopback().server.url(), "zelk");
    auto& alerts = program.app.state().get<vozira_kelvo::services::orders_services::OrderAlertService>();
    static std::uint64_t order = 0;
    Latencies latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!program.call("outright_order_ops", R"({"orderRequest":)" + add_request(++order) + "}")) {
            state.SkipWithError("the order was not acknowledged");
            break;
        }
        latencies.add(Clock::now() - start);
        // Outside the measured span: the update that follows resolves the watch, so the
        // alerts are those of a trading day, not thousands of orders never heard of again.
        alerts.resolve_for_order_update(working_update(order));
    }
    latencies.report(state);
}

void BM_OutrightAddBareLibnats(benchmark::State& state) {
    BareConnection client(loopback().server.url(), true);
    static std::uint64_t order = 0;
    Latencies latencies;
    for (auto _ : state)
        if (!vk_bench::timed_bare_request(state, client, outright_subject, add_request(++order), latencies)) break;
    latencies.report(state);
}

BENCHMARK(BM_OutrightAddBareLibnats)->UseRealTime();
BENCHMARK(BM_OutrightAddAck)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::vector<vk_bench::PeerRatio> ratios{
        {"outright add acknowledged / bare libnats request", "BM_OutrightAddAck", "BM_OutrightAddBareLibnats", "p50_us",
         1.5, "<="},
    };
    return vk_bench::run_against_peers(argc, argv, 10, std::move(ratios));
}
