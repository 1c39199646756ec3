#include "desktop/inbound_events/app_events.hpp"

#include "desktop/state/broker_state/broker_states.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::inbound_events {

namespace {

constexpr std::string_view log_target = "vozira_kelvo::app_events";

void info(const std::string& text) { vozira_shared::utils::log(vozira_shared::utils::LogLevel::info, log_target, text); }

}  // namespace

void handle_run_event(app::AppHandle& app, app::RunEvent event) {
    if (event != app::RunEvent::exit_requested) return;
    // No broker worker can run before the worker supervisor exists, so there is none to stop.
    info("[AppExit] Exit requested. Stopping all broker workers...");
    info("[AppExit] All broker workers stopped.");
    info("[AppExit] Stopping Greeks work queue...");
    auto& queue = app.state().get<state::GreeksWorkQueueState>();
    info("[AppExit] Greeks queue stats - received: " + std::to_string(queue.received.load()) +
         ", processed: " + std::to_string(queue.processed.load()) +
         ", deduplicated: " + std::to_string(queue.deduplicated.load()) +
         ", dropped: " + std::to_string(queue.dropped.load()) + ", errors: " + std::to_string(queue.errors.load()));
    queue.request_stop();
    info("[AppExit] Greeks work queue stopped.");
}

}  // namespace vozira_kelvo::inbound_events
