/*
 * Gathers what a request to the Zelk worker depends on and brings the worker to the point where it
 * can serve one. Endpoints come from the settings of the current environment, while tokens come
 * from the session state and subjects from the configured mode. The readiness coroutine starts the
 * worker, checks endpoints and identity, and only then waits for the worker and pushes the
 * endpoints to it.
 */
#include "desktop/services/broker_services/zelk_service.hpp"

#include <algorithm>
#include <cctype>

#include "desktop/services/broker_services/worker_readiness.hpp"
#include "desktop/services/broker_services/zelk_event_listeners.hpp"

namespace vozira_kelvo::services::broker_services {

namespace asio = boost::asio;
using domain::general_dm::AppEnvironment;
using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

namespace {

bool usable(const NetworkEndpoint& endpoint) {
    // An empty address has no character to test and so counts as blank. The character is taken as
    // unsigned because isspace is undefined for negative values.
    return endpoint.port != 0 &&
           std::ranges::any_of(endpoint.ip, [](unsigned char c) { return !std::isspace(c); });
}

std::optional<NetworkEndpoint> first_usable(const std::vector<NetworkEndpoint>& endpoints) {
    // List order is the preference. Given a blank address with port 443, a filled one with port 0
    // and a filled one with port 443, the third is chosen.
    auto found = std::ranges::find_if(endpoints, usable);
    if (found == endpoints.end()) return std::nullopt;
    return *found;
}

}  // namespace

Result<std::pair<AppEnvironment, BrokerEndpointsUpdate>, ApiError> ZelkService::resolve_adapter_endpoints() const {
    const auto environment = settings_.app_env();
    const auto network = settings_.network_settings();
    // Any environment other than production uses the demo lists. The reference points into the
    // local `network`, which must stay in scope while the lists are read.
    const auto& lists = environment == AppEnvironment::production ? network.production : network.demo;
    auto trade = first_usable(lists.trade);
    auto market_data = first_usable(lists.market_data);
    if (!trade || !market_data)
        return ApiError::from_code("AU0111").with_var(
            "env", environment == AppEnvironment::production ? "production" : "demo");
    return std::pair{environment, BrokerEndpointsUpdate{std::move(*trade), std::move(*market_data)}};
}

Result<ZelkAdapterContext, ApiError> prepare_adapter_context(const state::SessionState& sessions,
                                                             config_services::GeneralConfigService& config) {
    auto session = sessions.get_vozira_kelvo_session();
    if (!session) return ApiError::from_code("AU0109").with_msg("No active user session found.");
    // The broker session is looked up by the signed-in user's name, so the application session has
    // to be found first.
    auto broker = sessions.get_broker_instance_session({"zelk", session->username});
    if (!broker) return ApiError::from_code("AU0109").with_msg("No active broker session token found for ZELK.");
    auto subjects = default_broker_subjects(config);
    if (!subjects) return std::move(subjects).error();
    return ZelkAdapterContext{std::move(*session), std::move(broker->token), std::move(subjects).value()};
}

asio::awaitable<Result<std::monostate, ApiError>> ensure_ostrel_zelk_ready(ZelkReadiness readiness) {
    if (auto ensured = readiness.workers.ensure_ostrel_zelk(); !ensured) co_return ensured;
    // Endpoints and identity are checked before the wait, so missing settings fail at once instead
    // of after probing. The worker has already been ensured by then and is left as it is.
    auto endpoints = readiness.zelk.resolve_adapter_endpoints();
    if (!endpoints) co_return std::move(endpoints).error();
    auto identity = readiness.config.broker_identity();
    if (!identity) co_return std::move(identity).error();
    const auto key = worker_key(identity->adapter, identity->instance);
    auto builder = vozira_shared::nats::SubjectBuilder::create("broker", "zelk", "default");
    if (!builder) co_return std::move(builder).error();
    vozira_shared::nats::BrokerSubjects subjects(std::move(builder).value());
    // The wait holds references to the supervisor and the bus, which must outlive this coroutine;
    // the object itself lives in the coroutine's frame until the push is done.
    WorkerWait wait{readiness.workers, readiness.bus, readiness.wait};
    co_return co_await await_ready_and_push_endpoints(wait, key, std::move(subjects), std::move(endpoints->second));
}

}  // namespace vozira_kelvo::services::broker_services
