#include "desktop/bootstrap/app_bootstrap.hpp"

#include <iostream>

#include "desktop/bootstrap/build_windows.hpp"
#include "desktop/bootstrap/hydrate_repo.hpp"
#include "desktop/bootstrap/pending_step.hpp"
#include "desktop/bootstrap/register_state.hpp"
#include "desktop/infra/nats_manager/nats_supervisor.hpp"
#include "desktop/outbound_events/emit_managers.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_client/connection_manager.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::bootstrap {

using vozira_shared::Result;
using vozira_shared::error::ApiError;
using vozira_shared::utils::LogLevel;

namespace {

constexpr std::string_view log_target = "vozira_kelvo::bootstrap";

// The page's connection badge shows the bus server's fate.
infra::nats_manager::NatsSupervisor::StateListener show_bus_server_state(app::AppHandle& app) {
    return [&app](infra::nats_manager::BusServerState state) {
        outbound_events::EmitWsManager::emit_status(app, infra::nats_manager::connection_status_of(state));
    };
}

// The program's own client gets the bus key directly, never through the environment.
void connect_shared_client(app::AppHandle& app, vozira_shared::nats::ClientOptions options) {
    using vozira_shared::nats::NatsConnectionManager;
    auto manager = NatsConnectionManager::connect(embedded_nats_url, {options});
    if (manager) {
        app.state().manage(std::shared_ptr<NatsConnectionManager>(std::move(manager).value()));
        return;
    }
    vozira_shared::utils::log(LogLevel::warn, log_target,
                              "[NATS] Initial connection to embedded server failed: " + manager.error().display_text() +
                                  ". Operating in disconnected mode.");
    app.state().manage(
        std::shared_ptr<NatsConnectionManager>(NatsConnectionManager::new_disconnected(embedded_nats_url, {options})));
}

Result<std::monostate, ApiError> run_steps(app::AppHandle& app) {
    auto supervisor = infra::nats_manager::NatsSupervisor::start(app, show_bus_server_state(app));
    if (!supervisor) return std::move(supervisor).error();
    auto client_options = (*supervisor)->client_options();
    app.state().manage(std::move(supervisor).value());

    connect_shared_client(app, std::move(client_options));
    register_states(app);
    if (auto hydrated = hydrate(app); !hydrated) return hydrated;

    log_pending_step("start the greeks workers of GreeksWorkQueueState");
    log_pending_step("subscribe the worker event subjects of mode zelk");
    log_pending_step("register BrokerWorkerSupervisor with an empty worker table");
    log_pending_step("register OstrelRuntimeSupervisor with an empty driver registry and runtime table");
    log_pending_step("register the CQG adapter driver with OstrelRuntimeSupervisor");
    log_pending_step("ensure the Zelk worker in mode zelk");
    return build(app);
}

}  // namespace

Result<std::monostate, ApiError> AppBootstrap::boot(app::AppHandle& app) {
    vozira_shared::utils::log(LogLevel::info, log_target, "🚀 [bootstrap] Starting app bootstrap sequence...");
    // The page engine loads while the NATS server starts, after this thread's first record
    // (shell/web_engine.hpp says why the order matters).
    app.windows().prepare_windows();
    auto result = run_steps(app);
    if (!result) {
        std::cerr << "❌ setup_services failed: " << vozira_shared::json::debug_text(result.error()) << '\n';
        return result;
    }
    vozira_shared::utils::log(LogLevel::info, log_target, "✅ [bootstrap] App bootstrap completed successfully.");
    return result;
}

}  // namespace vozira_kelvo::bootstrap
