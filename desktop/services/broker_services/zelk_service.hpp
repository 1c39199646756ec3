#pragma once
// ZelkService: what every request to the Zelk worker needs (its fixed identity, the
// endpoints of the current environment, the signed-in trader's session token and the
// worker's subjects), the readiness step the Zelk sign-in runs before its login (the worker
// runs, answers its probe and has its endpoints).

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "desktop/services/broker_services/ack_wait.hpp"
#include "desktop/services/broker_services/broker_worker_supervisor.hpp"
#include "desktop/state/session_state.hpp"
#include "desktop/state/settings_state.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "shared/nats/subjects_builder/ostrel_subjects.hpp"

namespace vozira_kelvo::services::broker_services {

using vozira_shared::nats::nats_payload::ostrel::BrokerEndpointsUpdate;

class ZelkService {
public:
    explicit ZelkService(const state::SettingsState& settings) : settings_(settings) {}

    // ("zelk", "default").
    static config_services::BrokerIdentity zelk_broker_identity() { return {"zelk", "default"}; }

    // The first usable trade and market-data endpoint (an address not blank, a port not 0)
    // of the current environment; AU0111 naming the environment when either list has none.
    Result<std::pair<domain::general_dm::AppEnvironment, BrokerEndpointsUpdate>, ApiError> resolve_adapter_endpoints() const;

private:
    const state::SettingsState& settings_;
};

// What a request to the Zelk worker for the signed-in trader needs.
struct ZelkAdapterContext {
    state::Session session;
    std::string token;  // the Zelk worker's session for the user
    vozira_shared::nats::BrokerSubjects subjects;
};

// AU0109 "No active user session found." without an application session, AU0109 "No active
// broker session token found for ZELK." without the user's Zelk session; IN0001 outside
// mode `zelk`.
Result<ZelkAdapterContext, ApiError> prepare_adapter_context(const state::SessionState& sessions,
                                                             config_services::GeneralConfigService& config);

// What the readiness step uses.
struct ZelkReadiness {
    BrokerWorkerSupervisor& workers;
    config_services::GeneralConfigService& config;
    const ZelkService& zelk;
    vozira_shared::nats::NatsConnectionManager& bus;
    AckWaitParams wait = zelk_ack_wait();
};

// Ensures the worker, probes it until it answers, then pushes the endpoints. A wait that
// fails because the worker process has exited reports that exit (BW0001) instead.
boost::asio::awaitable<Result<std::monostate, ApiError>> ensure_ostrel_zelk_ready(ZelkReadiness readiness);

}  // namespace vozira_kelvo::services::broker_services
