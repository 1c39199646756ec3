/*
 * Brings a worker from started to usable in two steps, each raced against the end of its process,
 * and returns at the first step that fails.
 */
#include "desktop/services/broker_services/worker_readiness.hpp"

#include "desktop/services/broker_services/worker_stop.hpp"

namespace vozira_kelvo::services::broker_services {

namespace {

// A failed wait explained by the worker's exit, when it has exited.
ApiError explained(BrokerWorkerSupervisor& workers, const std::string& key, ApiError failure) {
    // Takes precedence over whatever the wait reported, a timeout as well as a stop noticed by
    // unless_worker_stops; with no exit known, the failure passes through unchanged.
    if (auto exited = workers.worker_startup_failure_error(key)) return std::move(*exited);
    return failure;
}

}  // namespace

boost::asio::awaitable<Result<std::monostate, ApiError>> await_ready_and_push_endpoints(
    WorkerWait wait, std::string key, vozira_shared::nats::BrokerSubjects subjects,
    vozira_shared::nats::nats_payload::ostrel::BrokerEndpointsUpdate endpoints) {
    // Only creates the wait: a Boost awaitable starts when awaited, so the stop watch is in place
    // before the first probe goes out.
    auto probe = wait_for_subject_ack(wait.bus, subjects.sys_ready(), "null", wait.params);
    auto ready = co_await unless_worker_stops(wait.workers, key, std::move(probe));
    if (!ready) co_return explained(wait.workers, key, std::move(ready).error());
    auto push = wait_for_subject_ack(wait.bus, subjects.config_endpoints_update(),
                                     vozira_shared::json::write_text(endpoints), wait.params);
    auto pushed = co_await unless_worker_stops(wait.workers, key, std::move(push));
    if (!pushed) co_return explained(wait.workers, key, std::move(pushed).error());
    co_return std::monostate{};
}

}  // namespace vozira_kelvo::services::broker_services
