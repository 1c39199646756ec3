/*
 * Fills the app's state registry with the services in dependency order: the constructors take
 * references to objects fetched from the registry, so what they name has to be managed earlier.
 * register_services builds the window, workspace, broker, market data and order services on state
 * objects registered before it. join_bus adds the shared NATS client, which the worker supervisor
 * and the broker drivers read at once, while the mode worker and the metadata services look it up
 * only when they need it. The boot then starts the listeners, registers the supervisor and, last,
 * the drivers, which take that supervisor by reference.
 */
#include "desktop/bootstrap/register_services.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "desktop/app/async_runtime.hpp"
#include "desktop/app/delayed_tasks.hpp"
#include "desktop/bootstrap/bootstrap_log.hpp"
#include "desktop/headless/no_windows.hpp"
#include "desktop/infra/nats_manager/process_table.hpp"
#include "desktop/infra/system_info/system_snapshot.hpp"
#include "desktop/services/auth_services/session_service.hpp"
#include "desktop/services/broker_services/broker_connection_connect.hpp"
#include "desktop/services/broker_services/broker_connection_service.hpp"
#include "desktop/services/broker_services/broker_worker_supervisor.hpp"
#include "desktop/services/broker_services/connection_event_listeners.hpp"
#include "desktop/services/broker_services/cqg_adapter_driver.hpp"
#include "desktop/services/broker_services/mode_worker.hpp"
#include "desktop/services/broker_services/ostrel_runtime_supervisor.hpp"
#include "desktop/services/broker_services/trading_account_service.hpp"
#include "desktop/services/broker_services/ws_telemetry.hpp"
#include "desktop/services/broker_services/zelk_event_listeners.hpp"
#include "desktop/services/broker_services/zelk_service.hpp"
#include "desktop/services/application_services/system_service.hpp"
#include "desktop/services/config_services/general_config_service.hpp"
#include "desktop/services/general_services/dockview_manager.hpp"
#include "desktop/services/general_services/panel_state_manager.hpp"
#include "desktop/services/general_services/settings_service.hpp"
#include "desktop/services/general_services/release_service.hpp"
#include "desktop/services/general_services/self_updater.hpp"
#include "desktop/services/general_services/user_guides_service.hpp"
#include "desktop/services/marketdata_services/market_data_greeks_service.hpp"
#include "desktop/services/marketdata_services/market_data_price_ticks.hpp"
#include "desktop/services/marketdata_services/market_data_subscription_service.hpp"
#include "desktop/services/marketdata_services/window_market_data.hpp"
#include "desktop/services/metadata_services/contract_metadata_manager.hpp"
#include "desktop/services/metadata_services/product_metadata_manager.hpp"
#include "desktop/services/orders_services/order_alert_service.hpp"
#include "desktop/services/orders_services/order_audit_service.hpp"
#include "desktop/services/orders_services/order_service.hpp"
#include "desktop/services/orders_services/outright_order_service.hpp"
#include "desktop/services/orders_services/strategy_order_service.hpp"
#include "desktop/services/strategy_services/strategy_contract_service.hpp"
#include "desktop/services/trades_services/trade_fill_service.hpp"
#include "desktop/services/window_services/cache_autosave.hpp"
#include "desktop/services/window_services/graceful_shutdown.hpp"
#include "desktop/services/window_services/live_open_windows.hpp"
#include "desktop/services/window_services/window_manager.hpp"
#include "desktop/services/window_services/window_order_manager.hpp"
#include "desktop/services/window_services/window_shell_manager.hpp"
#include "desktop/services/window_services/workspace_manager.hpp"
#include "desktop/state/app_runtime.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "desktop/state/mode_state.hpp"
#include "desktop/state/session_state.hpp"
#include "desktop/state/settings_state.hpp"
#include "desktop/state/workspace_state/window_order_state.hpp"
#include "shared/utils/clock.hpp"
#include "shared/nats/nats_client/connection_manager.hpp"

namespace vozira_kelvo::bootstrap {

namespace {

// The shell's windows; a program run without a shell gets a facility with no windows.
app::WindowHost& window_host(app::AppHandle& app) {
    if (app.has_windows()) return app.windows();
    app.state().manage(std::make_shared<shell::NoWindows>());
    return app.state().get<shell::NoWindows>();
}

// The order manager comes before the window manager, and that one before the open-windows view,
// because each is handed a reference to the one before it. The settings service must be registered
// already, since the window manager takes it.
void register_window_services(app::AppHandle& app) {
    using namespace services::window_services;
    auto& registry = app.state();
    auto& host = window_host(app);
    // One object is registered under two types: its own, by which the exit finds it, and the
    // DelayedTasks interface, which the other services ask for.
    auto runtime_later = std::make_shared<app::RuntimeDelayedTasks>();
    registry.manage(runtime_later);  // the exit stops it
    // A test may have put a clock of its own first.
    registry.manage<app::DelayedTasks>(runtime_later);
    // Fetched back through the interface instead of using runtime_later directly; otherwise a
    // clock registered first by a test would be passed over here.
    auto& later = registry.get<app::DelayedTasks>();
    auto& order = registry.get<state::WindowOrderState>();
    registry.manage(std::make_shared<WindowOrderManager>(order, later));
    registry.manage(std::make_shared<WindowManager>(
        host, order, registry.get<WindowOrderManager>(), registry.get<state::WorkspaceState>(),
        registry.get<state::AppRuntime>(), registry.get<services::general_services::SettingsService>(), later));
    // A test may have put its own stand-in for the open windows first.
    registry.manage<OpenWindows>(std::make_shared<LiveOpenWindows>(host, order, registry.get<WindowManager>()));
}

// Each change of a page-state cache schedules its write.
void register_cache_autosave(app::StateRegistry& registry) {
    using services::window_services::CacheAutosave;
    // The workspace manager must be registered before this, as the autosave is built on it.
    registry.manage(std::make_shared<CacheAutosave>(registry.get<app::DelayedTasks>(),
                                                    registry.get<services::window_services::WorkspaceManager>()));
    auto& autosave = registry.get<CacheAutosave>();
    // One listener serves all three caches: a change in any of them reaches the same
    // CacheAutosave, without saying which cache it came from. It captures a reference to the
    // registered object and does not own it.
    auto changed = [&autosave] { autosave.changed(); };
    registry.get<state::DockviewState>().set_change_listener(changed);
    registry.get<state::PanelStateCache>().set_change_listener(changed);
    registry.get<state::WindowShellState>().set_change_listener(changed);
}

// Must run before the metadata services, which fetch the supervisor registered here, and before
// the mode worker, which fetches the connection service.
void register_broker_connection_services(app::AppHandle& app) {
    using namespace services::broker_services;
    auto& registry = app.state();
    registry.manage(std::make_shared<TradingAccountService>(registry.get<state::TradingAccountState>()));
    // The drivers' supervisor, empty until the drivers are registered; it serves the live
    // broker sessions, unless a test put its own stand-in first.
    auto runtimes = std::make_shared<OstrelRuntimeSupervisor>();
    registry.manage(runtimes);
    registry.manage<BrokerConnectionRuntimes>(runtimes);
    registry.manage(std::make_shared<BrokerConnectionService>(BrokerConnectionDeps{
        registry.get<state::BrokerConnectionState>(), registry.get<state::TradingAccountState>(),
        registry.get<state::BrokerCredentialsStore>(), registry.get<state::SessionState>(),
        registry.get<state::BrokerMetadataState>(), registry.get<state::ContractMetadataState>(),
        registry.get<BrokerConnectionRuntimes>(), app.paths()}));
}

void register_metadata_services(app::AppHandle& app) {
    using namespace services::metadata_services;
    auto& registry = app.state();
    // Both managers are built from this same set, so they work on the same broker and contract
    // metadata states.
    const MetadataDeps metadata{
        registry.get<services::config_services::GeneralConfigService>(),
        registry.get<state::BrokerMetadataState>(),
        registry.get<state::ContractMetadataState>(),
        registry.get<state::BrokerConnectionState>(),
        registry.get<services::broker_services::OstrelRuntimeSupervisor>(),
        registry.get<state::SessionState>(),
        [&registry]() -> vozira_shared::nats::NatsConnectionManager& {
            // Looked up at each call and not while building, because register_services itself does
            // not need the bus to be joined. There is no branch here for a missing manager, unlike
            // in the mode worker's lookup, so the program must have joined the bus before this is
            // called.
            return registry.get<vozira_shared::nats::NatsConnectionManager>();
        }};
    registry.manage(std::make_shared<ProductMetadataManager>(metadata));
    registry.manage(std::make_shared<ContractMetadataManager>(metadata));
}

// The worker serving the current mode, on the shared client of the bus the program joins (a
// tool may join it after the services are built).
void register_mode_worker(app::StateRegistry& registry) {
    using vozira_shared::error::ApiError;
    using vozira_shared::nats::NatsConnectionManager;
    // Resolved anew on each call. Before join_bus has run, the pointer is null and the caller gets
    // an error with the connect code and the detail text; afterwards the same function answers
    // with what the manager's ensure_client returns, and the worker need not be rebuilt.
    auto bus = [&registry]() -> vozira_shared::Result<vozira_shared::nats::NatsClient, ApiError> {
        if (auto* manager = registry.try_get<NatsConnectionManager>()) return manager->ensure_client();
        return ApiError::from_code(vozira_shared::nats::connect_error_code)
            .with_var("detail", "the program has not joined the message bus");
    };
    registry.manage(std::make_shared<services::broker_services::ModeWorker>(
        registry.get<services::config_services::GeneralConfigService>(),
        registry.get<services::broker_services::BrokerConnectionService>(), bus));
}

// The price, depth, greeks and surface subscriptions at the worker serving market data. The
// surface service comes before the greeks service, whose workers feed it: released in the
// reverse order, the workers have ended before it goes.
void register_market_data_services(app::AppHandle& app) {
    using namespace services::marketdata_services;
    auto& registry = app.state();
    // The price and depth services share this one worker object, so both follow the mode it
    // serves.
    auto& worker = registry.get<services::broker_services::ModeWorker>();
    registry.manage(std::make_shared<MarketDataPriceService>(registry.get<state::MarketDataSubState>(), worker));
    registry.manage(std::make_shared<MarketDataDomPriceService>(registry.get<state::MarketDataDomSubState>(), worker,
                                                                registry.get<state::MarketDataDomBookState>()));
    // The hand-over carries the greeks subscriptions and the work queue. The greeks service
    // further down is given the same two state objects, so the queue links the incoming ticks to
    // the greeks work although neither service is handed the other here.
    registry.manage(std::make_shared<MarketDataPriceTicks>(
        registry.get<state::ContractMetadataState>(), registry.get<state::BrokerMetadataState>(),
        registry.get<state::MarketDataPriceCache>(),
        GreeksHandOver{registry.get<state::MarketDataGreeksSubState>(), registry.get<state::GreeksWorkQueueState>()}));
    // The surface and greeks services get the same clock function, so the times they compare come
    // from one source. The cast gives them a signed 64-bit count.
    auto clock = [] { return static_cast<std::int64_t>(vozira_shared::utils::now_millis()); };
    registry.manage(std::make_shared<MarketDataSurfaceService>(SurfaceDeps{
        app, registry.get<state::MarketDataSurfaceSubState>(), registry.get<state::MarketDataEmitQueueState>(),
        registry.get<state::IvCacheState>(), registry.get<app::DelayedTasks>(), clock}));
    auto& prices = registry.get<MarketDataPriceService>();
    auto& surfaces = registry.get<MarketDataSurfaceService>();
    // Takes the price and surface services by reference, and shares the price cache with the tick
    // service and the IvCacheState with the surface service. Moving it above either service would
    // make the lookups before it come too early.
    registry.manage(std::make_shared<MarketDataGreeksService>(GreeksDeps{
        app, registry.get<state::MarketDataGreeksSubState>(), prices, registry.get<state::ContractMetadataState>(),
        registry.get<state::BrokerMetadataState>(), registry.get<state::MarketDataPriceCache>(),
        registry.get<state::IvCacheState>(), registry.get<state::GreeksWorkQueueState>(), surfaces, clock}));
    // A bundle of references to the four services from which a window's subscriptions are
    // released. The tick service is left out, as it is handed no window's label here.
    const WindowMarketData market_data{prices, registry.get<MarketDataDomPriceService>(),
                                       registry.get<MarketDataGreeksService>(), surfaces};
    // The label is taken by value because the release is asynchronous and may still be running
    // after the caller's own string is gone.
    auto release = [market_data](std::string label) { return release_window_market_data(market_data, std::move(label)); };
    // The release is spawned detached on the asynchronous runtime: the closing of the window does
    // not wait for it, and its outcome is not reported back here.
    registry.get<services::window_services::WindowManager>().add_closed_window_work([release](const std::string& label) {
        boost::asio::co_spawn(app::async_runtime(), release(label), boost::asio::detached);
    });
    // The workspace manager gets the release function itself and not a detached start, so it can
    // wait until a window's subscriptions are released before going on.
    registry.get<services::window_services::WorkspaceManager>().set_window_source_release(release);
}

// The order alerts, the order audit trail read back from its day files before any order
// listener or command runs, the order updates, the fills and the order actions.
void register_order_services(app::AppHandle& app) {
    using namespace services::orders_services;
    auto& registry = app.state();
    // The alert and audit services come before OrderService, which takes both by reference.
    registry.manage(std::make_shared<OrderAlertService>(app, registry.get<state::OrderAlertState>(),
                                                        registry.get<state::OrderState>(),
                                                        registry.get<state::SettingsState>()));
    registry.manage(std::make_shared<OrderAuditService>(app, registry.get<state::OrderAuditState>()));
    // Started before OrderService is even built, so the reading back of the trail is under way
    // before an order update can be passed on to the audit service.
    registry.get<OrderAuditService>().hydrate_in_background();
    registry.manage(std::make_shared<OrderService>(app, registry.get<state::OrderState>(),
                                                   registry.get<OrderAuditService>(), registry.get<OrderAlertService>()));
    registry.manage(std::make_shared<services::trades_services::TradeFillService>(registry.get<state::TradeFillState>()));
    auto& worker = registry.get<services::broker_services::ModeWorker>();
    // OrderService has to exist by now, because its awaited() is read here and handed to the
    // outright orders. The strategy orders below need only the worker.
    registry.manage(std::make_shared<OutrightOrderService>(worker, registry.get<OrderAlertService>(),
                                                           registry.get<OrderService>().awaited()));
    registry.manage(std::make_shared<StrategyOrderService>(worker));
}

}  // namespace

// Call it after register_states: the state objects are fetched here without a fallback. The order
// of the steps follows the constructors' arguments, so a service can be moved up only as far as
// the last object it takes. A type that a test or tool managed beforehand keeps its place, which
// is why the code reads objects back from the registry instead of using the ones it has just made.
void register_services(app::AppHandle& app, std::ostream& console) {
    using infra::system_info::ProcSystemInfo;
    auto& registry = app.state();
    registry.manage(std::make_shared<ProcSystemInfo>());
    registry.manage(std::make_shared<services::application_services::SystemService>(registry.get<ProcSystemInfo>()));
    registry.manage(std::make_shared<services::config_services::GeneralConfigService>(registry.get<state::ModeState>(),
                                                                                      app.paths()));
    using namespace services::general_services;
    registry.manage(std::make_shared<SettingsService>(registry.get<state::SettingsState>(), app.paths()));
    registry.manage(std::make_shared<UserGuidesService>(app.paths()));
    // A tool or test host that registered a test endpoint first keeps it.
    registry.manage(std::make_shared<ReleaseEndpoint>(ReleaseEndpoint::of_build()));
    // The release service and the updater both read the endpoint back from the registry, so an
    // endpoint registered first reaches both of them.
    registry.manage(std::make_shared<ReleaseService>(registry.get<ReleaseEndpoint>()));
    registry.manage(std::make_shared<SelfUpdater>(registry.get<ReleaseEndpoint>(), app.paths().resource_dir));
    // Has its place between the settings service, which the window manager takes, and the
    // page-state managers below, which need the open windows.
    register_window_services(app);
    using namespace services::window_services;
    auto& windows = registry.get<OpenWindows>();
    auto& active = registry.get<state::WorkspaceState>();
    const auto& session = registry.get<state::SessionState>();
    registry.manage(
        std::make_shared<WindowShellManager>(registry.get<state::WindowShellState>(), active, session, app.paths(), console));
    registry.manage(
        std::make_shared<DockviewManager>(registry.get<state::DockviewState>(), active, session, app.paths(), windows));
    registry.manage(std::make_shared<PanelStateManager>(registry.get<state::PanelStateCache>(), active, session,
                                                        app.paths(), windows, console));
    // The three page-state managers are bundled once, so that the workspace manager and the
    // shutdown work on the same set.
    const WorkspaceCaches caches{registry.get<DockviewManager>(), registry.get<PanelStateManager>(),
                                 registry.get<WindowShellManager>()};
    auto& runtime = registry.get<state::AppRuntime>();
    registry.manage(std::make_shared<WorkspaceManager>(active, registry.get<state::WorkspaceMetaState>(), session,
                                                       app.paths(), windows, runtime, caches));
    // Possible only now that the workspace manager is registered; from here on, a change in one of
    // the caches schedules a write.
    register_cache_autosave(registry);
    // Built after the settings, workspace and cache services it refers to. Since the registry
    // releases in reverse order, it also goes before them.
    registry.manage(std::make_shared<GracefulShutdown>(registry, registry.get<SettingsService>(),
                                                       registry.get<WorkspaceManager>(), caches, windows, runtime,
                                                       registry.get<state::SessionState>()));
    // Closing the main window runs the graceful shutdown; a closed pop-out's panels leave the cache.
    auto& shutdown = registry.get<GracefulShutdown>();
    auto& window_manager = registry.get<WindowManager>();
    // Set afterwards because the constructors cannot do it: the shutdown needs the open windows,
    // and their live view needs the window manager. The handler closes that circle and passes the
    // logout flag on unchanged.
    window_manager.set_main_window_close(
        [&shutdown](const std::string& label, bool logout) { shutdown.start_for_main_window(label, logout); });
    auto& panels = registry.get<PanelStateManager>();
    // One of two pieces of closed-window work; register_market_data_services adds the other, which
    // releases the window's subscriptions.
    window_manager.add_closed_window_work([&panels](const std::string& label) { panels.remove_window_from_cache(label); });
    registry.manage(std::make_shared<services::broker_services::ZelkService>(registry.get<state::SettingsState>()));
    registry.manage(std::make_shared<services::strategy_services::StrategyContractService>(
        registry.get<services::config_services::GeneralConfigService>(), registry.get<state::StrategyContractState>(),
        session));
    // The order of these calls is fixed by their lookups: the metadata services need the runtime
    // supervisor from the connection services, the mode worker needs the connection service, and
    // the market data and order services need the mode worker.
    register_broker_connection_services(app);
    register_metadata_services(app);
    register_mode_worker(registry);
    register_market_data_services(app);
    registry.manage(std::make_shared<services::auth_services::SessionService>());
    register_order_services(app);
}

// A manager is registered even when the first connection fails, so that later steps can take it by
// reference. The failure is a warning in the log and does not stop the boot.
void join_bus(app::AppHandle& app, std::string_view url, vozira_shared::nats::ClientOptions options,
              bool server_started) {
    using vozira_shared::nats::NatsConnectionManager;
    vozira_shared::nats::ConnectionSettings settings{std::move(options)};
    // When the program did not start the server itself, the pause is replaced by one that returns
    // at once, so no time is spent in it. With a server just started, the default pause stays. The
    // disconnected manager below is given the same setting.
    if (!server_started) settings.pause = [](vozira_shared::nats::PauseMillis) {};
    // The settings are passed without a move, because the disconnected manager still needs them if
    // this attempt fails.
    auto manager = NatsConnectionManager::connect(url, settings);
    if (!manager) {
        bootstrap_log.warn("[NATS] Initial connection to embedded server failed: " + manager.error().display_text() +
                           ". Operating in disconnected mode.");
        manager = NatsConnectionManager::new_disconnected(url, std::move(settings));
    }
    // Registered as a shared_ptr to NatsConnectionManager, the type under which the other
    // functions look it up.
    app.state().manage(std::shared_ptr<NatsConnectionManager>(std::move(manager).value()));
}

// Returns nothing to the boot: a failure ends in the log, and the start-up goes on with the worker
// supervisor.
void start_worker_event_listeners(app::AppHandle& app) {
    if (auto listening = services::broker_services::spawn_zelk_event_listeners(app); !listening)
        bootstrap_log.warn("[ZELK] Failed to spawn websocket/market data listeners at bootstrap: " +
                           listening.error().display_text());
}

// Builds the callback that the supervisor is given for ended workers. The services are looked up
// when a worker ends and not when the callback is made, since the connector is registered only
// later, by register_broker_drivers.
services::broker_services::BrokerWorkerSupervisor::ExitListener worker_exit_listener(app::AppHandle& app) {
    return [&app](const std::string& key) {
        // The end is reported to the telemetry and the order service first, and relaunches are
        // asked for afterwards, so both have dealt with the old worker before a new one can appear
        // under its key.
        services::broker_services::handle_worker_exit(app, key);
        app.state().get<services::orders_services::OrderService>().worker_ended(key);
        app.state().get<services::auth_services::SessionService>().relaunch_ended_worker(app, key);
        // Null as long as the drivers are not registered; a worker that ends before then skips
        // this step.
        if (auto* connector = app.state().try_get<services::broker_services::BrokerConnectionConnector>())
            connector->relaunch_ended_worker(key);
    };
}

void register_worker_supervisor(app::AppHandle& app) {
    using infra::nats_manager::ProcProcessTable;
    using services::broker_services::BrokerWorkerSupervisor;
    auto& registry = app.state();
    // Must follow join_bus. The workers get the address and client options of the program's own
    // manager, so they join the same bus.
    const auto& bus = registry.get<vozira_shared::nats::NatsConnectionManager>();
    services::broker_services::WorkerLaunchSettings launch{
        .nats_url = bus.url(), .nats = bus.client_options(), .paths = app.paths()};
    const char* dev_paths = std::getenv(services::broker_services::dev_paths_variable.data());
    // Only the exact value "1" turns this on; "0" or "true" leaves it off. The null test comes
    // first because getenv returns null for an unset variable, and a string_view must not be made
    // from null.
    launch.dev_paths = dev_paths && std::string_view(dev_paths) == "1";
    // With the data directory /data/app the path becomes /data/app/logs/zelk-device-data.log.
    // Without a data directory the setting keeps its default.
    if (app.paths().app_data_dir) launch.device_data_log = *app.paths().app_data_dir / "logs" / "zelk-device-data.log";
    registry.manage(std::make_shared<ProcProcessTable>());
    // The launch settings are moved in here, so they must be complete by this point. The worker
    // itself is asked for in a later step of the boot.
    registry.manage(std::make_shared<BrokerWorkerSupervisor>(
        registry.get<services::config_services::GeneralConfigService>(), registry.get<ProcProcessTable>(),
        std::move(launch), worker_exit_listener(app)));
}

// Needs the runtime supervisor from register_services, the bus from join_bus and the process
// supervisor from register_worker_supervisor, so it comes after all three.
void register_broker_drivers(app::AppHandle& app) {
    using namespace services::broker_services;
    auto& registry = app.state();
    auto& bus = registry.get<vozira_shared::nats::NatsConnectionManager>();
    // The driver is added to the supervisor that the services already refer to, so they see it
    // without being built again.
    registry.get<OstrelRuntimeSupervisor>().register_driver(
        std::make_shared<CqgAdapterDriver>(registry.get<BrokerWorkerSupervisor>(), bus));
    // Comes before the connector, which takes it by reference, and is given the executor of the
    // asynchronous runtime.
    registry.manage(std::make_shared<ConnectionEventListeners>(app, bus, app::async_runtime().get_executor()));
    // Once this is registered, the worker exit listener finds it and asks it too to relaunch an
    // ended worker.
    registry.manage(std::make_shared<BrokerConnectionConnector>(
        app, BrokerConnectDeps{registry.get<state::BrokerConnectionState>(), registry.get<OstrelRuntimeSupervisor>(),
                               registry.get<state::TradingAccountState>(), registry.get<state::BrokerCredentialsStore>(),
                               registry.get<state::BrokerMetadataState>(), registry.get<BrokerConnectionService>(),
                               registry.get<ConnectionEventListeners>(),
                               registry.get<services::config_services::GeneralConfigService>()}));
}

}  // namespace vozira_kelvo::bootstrap
