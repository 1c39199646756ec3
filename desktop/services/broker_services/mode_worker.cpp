/*
 * Works out which worker a request goes to by reading the configured mode and, outside the Zelk
 * mode, scanning the connection list afresh on each call, so no earlier choice is remembered.
 */
#include "desktop/services/broker_services/mode_worker.hpp"

#include "desktop/domain/broker_dm/broker_error_codes.hpp"
#include "desktop/services/broker_services/zelk_event_listeners.hpp"

namespace vozira_kelvo::services::broker_services {

namespace bdm = domain::broker_dm;

Result<vozira_shared::nats::BrokerSubjects, ApiError> ModeWorker::resolve_subjects() const {
    auto mode = config_.get_mode();
    if (!mode) return std::move(mode).error();
    if (config_services::is_zelk_mode(*mode)) return default_broker_subjects(config_);
    for (const auto& connection : connections_.list_connections()) {
        // Another adapter kind, or a CQG connection that is not connected, is passed over; the
        // first match settles the call.
        if (connection.adapter_kind != bdm::OstrelKind::cqg || connection.status != bdm::BrokerConnectionStatus::connected)
            continue;
        // An id the builder refuses ends the call with the builder's error; the next connection is
        // not tried.
        auto builder = vozira_shared::nats::SubjectBuilder::create("broker", "cqg", connection.connection_id);
        if (!builder) return std::move(builder).error();
        return vozira_shared::nats::BrokerSubjects(std::move(builder).value());
    }
    return bdm::live_cqg_connection_required();
}

}  // namespace vozira_kelvo::services::broker_services
