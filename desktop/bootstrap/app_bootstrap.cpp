#include "desktop/bootstrap/app_bootstrap.hpp"

#include <iostream>

#include "desktop/app/window_steps.hpp"
#include "desktop/bootstrap/bootstrap_log.hpp"
#include "desktop/bootstrap/build_windows.hpp"
#include "desktop/bootstrap/hydrate_repo.hpp"
#include "desktop/bootstrap/register_services.hpp"
#include "desktop/bootstrap/register_state.hpp"
#include "desktop/infra/nats_manager/nats_supervisor.hpp"
#include "desktop/outbound_events/emit_managers.hpp"
#include "desktop/services/broker_services/broker_worker_supervisor.hpp"
#include "desktop/services/broker_services/ws_telemetry.hpp"
#include "shared/json/codec.hpp"

namespace vozira_kelvo::bootstrap {

using boost::asio::awaitable;
using vozira_shared::Result;
using vozira_shared::error::ApiError;

namespace {

// The page's connection badge shows the bus server's fate.
infra::nats_manager::NatsSupervisor::StateListener show_bus_server_state(app::AppHandle& app) {
    return [&app](infra::nats_manager::BusServerState state) {
        services::broker_services::handle_bus_server_state(app, state);
    };
}

// Without a worker the program still runs: the sign-in's readiness wait reports it.
void ensure_zelk_worker(app::AppHandle& app) {
    auto& workers = app.state().get<services::broker_services::BrokerWorkerSupervisor>();
    if (auto ensured = workers.ensure_ostrel_zelk(); !ensured)
        bootstrap_log.error("Failed to ensure ostrel: " + ensured.error().display_text());
}

awaitable<Result<std::monostate, ApiError>> run_steps(app::AppHandle& app) {
    auto supervisor = infra::nats_manager::NatsSupervisor::start(app, show_bus_server_state(app));
    if (!supervisor) co_return std::move(supervisor).error();
    // The program's own client gets the bus key directly, never through the environment.
    const auto url = (*supervisor)->url();
    auto client_options = (*supervisor)->client_options();
    const bool server_started = (*supervisor)->server_pid().has_value();
    app.state().manage(std::move(supervisor).value());

    join_bus(app, url, std::move(client_options), server_started);
    register_states(app);
    register_services(app);
    if (auto hydrated = hydrate(app); !hydrated) co_return hydrated;

    start_worker_event_listeners(app);
    register_worker_supervisor(app);
    register_broker_drivers(app);
    ensure_zelk_worker(app);
    co_return co_await app::on_window_thread(app.windows(), [&app] { return build(app); });
}

}  // namespace

awaitable<Result<std::monostate, ApiError>> AppBootstrap::boot(app::AppHandle& app) {
    bootstrap_log.info("🚀 [bootstrap] Starting app bootstrap sequence...");
    // The page engine loads while the NATS server starts, after this thread's first record
    // (shell/web_engine.hpp says why the order matters); the runtime's threads exist already.
    app.windows().prepare_windows();
    auto result = co_await run_steps(app);
    if (!result) {
        std::cerr << "❌ setup_services failed: " << vozira_shared::json::debug_text(result.error()) << '\n';
        co_return result;
    }
    bootstrap_log.info("✅ [bootstrap] App bootstrap completed successfully.");
    co_return result;
}

}  // namespace vozira_kelvo::bootstrap
