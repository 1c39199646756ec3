/*
 * Stops a connection's worker through the supervisor looked up in the registry at each call, the
 * adapter's wire name and the connection id identifying it; with none registered, nothing happens.
 */
#include "desktop/services/broker_services/broker_connection_runtimes.hpp"

#include "desktop/services/broker_services/broker_worker_supervisor.hpp"

namespace vozira_kelvo::services::broker_services {

void WorkerOnlyRuntimes::stop_worker(domain::broker_dm::OstrelKind adapter_kind, const std::string& connection_id) {
    if (auto* workers = registry_.try_get<BrokerWorkerSupervisor>())
        workers->stop_ostrel_vj(vozira_shared::json::wire_string(adapter_kind), connection_id);
}

}  // namespace vozira_kelvo::services::broker_services
