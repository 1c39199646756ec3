#include "desktop/services/broker_services/zelk_service.hpp"

#include <algorithm>
#include <cctype>

#include "shared/nats/subjects_builder/ostrel_subjects.hpp"

namespace vozira_kelvo::services::broker_services {

namespace asio = boost::asio;
using domain::general_dm::AppEnvironment;
using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

namespace {

bool usable(const NetworkEndpoint& endpoint) {
    return endpoint.port != 0 &&
           std::ranges::any_of(endpoint.ip, [](unsigned char c) { return !std::isspace(c); });
}

std::optional<NetworkEndpoint> first_usable(const std::vector<NetworkEndpoint>& endpoints) {
    auto found = std::ranges::find_if(endpoints, usable);
    if (found == endpoints.end()) return std::nullopt;
    return *found;
}

// A failed wait explained by the worker's exit, when it has exited.
ApiError explained(BrokerWorkerSupervisor& workers, const std::string& key, ApiError failure) {
    if (auto exited = workers.worker_startup_failure_error(key)) return std::move(*exited);
    return failure;
}

}  // namespace

Result<std::pair<AppEnvironment, BrokerEndpointsUpdate>, ApiError> ZelkService::resolve_adapter_endpoints() const {
    const auto environment = settings_.app_env();
    const auto network = settings_.network_settings();
    const auto& lists = environment == AppEnvironment::production ? network.production : network.demo;
    auto trade = first_usable(lists.trade);
    auto market_data = first_usable(lists.market_data);
    if (!trade || !market_data)
        return ApiError::from_code("AU0111").with_var(
            "env", environment == AppEnvironment::production ? "production" : "demo");
    return std::pair{environment, BrokerEndpointsUpdate{std::move(*trade), std::move(*market_data)}};
}

asio::awaitable<Result<std::monostate, ApiError>> ensure_ostrel_zelk_ready(ZelkReadiness readiness) {
    if (auto ensured = readiness.workers.ensure_ostrel_zelk(); !ensured) co_return ensured;
    auto endpoints = readiness.zelk.resolve_adapter_endpoints();
    if (!endpoints) co_return std::move(endpoints).error();
    auto identity = readiness.config.broker_identity();
    if (!identity) co_return std::move(identity).error();
    const auto key = worker_key(identity->adapter, identity->instance);
    auto builder = vozira_shared::nats::SubjectBuilder::create("broker", "zelk", "default");
    if (!builder) co_return std::move(builder).error();
    const vozira_shared::nats::BrokerSubjects subjects(std::move(builder).value());

    auto ready = co_await wait_for_subject_ack(readiness.bus, subjects.sys_ready(), "null",
                                               readiness.wait);
    if (!ready) co_return explained(readiness.workers, key, std::move(ready).error());
    auto pushed = co_await wait_for_subject_ack(readiness.bus, subjects.config_endpoints_update(),
                                                vozira_shared::json::write_text(endpoints->second), readiness.wait);
    if (!pushed) co_return explained(readiness.workers, key, std::move(pushed).error());
    co_return std::monostate{};
}

}  // namespace vozira_kelvo::services::broker_services
