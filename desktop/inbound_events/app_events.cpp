/*
 * Does the exit work in two stages, told apart by the run event. The exit request saves caches,
 * stops the broker workers and then the greeks queue; the exit itself silences delayed tasks and
 * bus reports. Services are looked up in the app's shared state at each call, so nothing is kept
 * here between the stages.
 */
#include "desktop/inbound_events/app_events.hpp"

#include "desktop/app/delayed_tasks.hpp"
#include "desktop/infra/nats_manager/nats_supervisor.hpp"
#include "desktop/services/broker_services/broker_worker_supervisor.hpp"
#include "desktop/services/window_services/graceful_shutdown.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::inbound_events {

namespace {

constexpr vozira_shared::utils::Logger app_events_log{"vozira_kelvo::app_events"};

}  // namespace

void handle_run_event(app::AppHandle& app, app::RunEvent event) {
    // What the delayed tasks and the bus server's reports would use is released with the shell.
    if (event == app::RunEvent::exit) {
        // These two are looked up with try_get, so a program that never registered them still
        // exits.
        if (auto* later = app.state().try_get<app::RuntimeDelayedTasks>()) later->stop();
        if (auto* bus = app.state().try_get<infra::nats_manager::NatsSupervisor>()) bus->stop_reporting();
    }
    if (event != app::RunEvent::exit_requested) return;
    app.state().get<services::window_services::GracefulShutdown>().persist_caches_at_exit();
    app_events_log.info("[AppExit] Exit requested. Stopping all broker workers...");
    // Blocks until the workers have ended, so the queue below is stopped only after them.
    app.state().get<services::broker_services::BrokerWorkerSupervisor>().stop_all();
    app_events_log.info("[AppExit] All broker workers stopped.");
    app_events_log.info("[AppExit] Stopping Greeks work queue...");
    auto& queue = app.state().get<state::GreeksWorkQueueState>();
    // Taken before the stop request, so ticks handled later are not in the logged counts.
    const auto stats = queue.stats_snapshot();
    app_events_log.info("[AppExit] Greeks queue stats - received: " + std::to_string(stats.ticks_received) +
                        ", processed: " + std::to_string(stats.ticks_processed) +
                        ", deduplicated: " + std::to_string(stats.ticks_deduplicated) +
                        ", dropped: " + std::to_string(stats.ticks_dropped) +
                        ", errors: " + std::to_string(stats.processing_errors));
    queue.request_stop();
    app_events_log.info("[AppExit] Greeks work queue stopped.");
}

}  // namespace vozira_kelvo::inbound_events
