#pragma once
// The two waits every worker goes through before it is used: its readiness probe, then the
// push of its broker endpoints, each the bounded acknowledged-request wait. A wait ends as
// soon as the worker process exits, and reports that exit (BW0001).

#include <boost/asio/awaitable.hpp>
#include <string>

#include "desktop/services/broker_services/ack_wait.hpp"
#include "desktop/services/broker_services/broker_worker_supervisor.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "shared/nats/subjects_builder/ostrel_subjects.hpp"

namespace vozira_kelvo::services::broker_services {

struct WorkerWait {
    BrokerWorkerSupervisor& workers;  // explains a failed wait by the worker's exit (BW0001)
    vozira_shared::nats::NatsConnectionManager& bus;
    AckWaitParams params;
};

// Probes `sys_ready` of `subjects` (body null) until acknowledged, then pushes `endpoints`
// on `config_endpoints_update`; `key` names the worker in the supervisor.
boost::asio::awaitable<Result<std::monostate, ApiError>> await_ready_and_push_endpoints(
    WorkerWait wait, std::string key, vozira_shared::nats::BrokerSubjects subjects,
    vozira_shared::nats::nats_payload::ostrel::BrokerEndpointsUpdate endpoints);

}  // namespace vozira_kelvo::services::broker_services
