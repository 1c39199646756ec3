#include "desktop/api/register.hpp"

#include <array>
#include <string>
#include <string_view>

#include "desktop/services/application_services/system_service.hpp"
#include "desktop/services/auth_services/session_service.hpp"
#include "desktop/services/config_services/general_config_service.hpp"
#include "desktop/services/general_services/dockview_manager.hpp"
#include "desktop/services/general_services/panel_state_manager.hpp"
#include "desktop/services/general_services/settings_service.hpp"
#include "desktop/services/general_services/user_guides_service.hpp"
#include "desktop/services/window_services/window_manager.hpp"
#include "desktop/services/window_services/window_shell_manager.hpp"
#include "desktop/services/window_services/workspace_manager.hpp"

namespace vozira_kelvo::api {

namespace {

// Catalogue commands whose services arrive with their subsystems.
constexpr std::array<std::string_view, 47> unserved_commands{
    // login preferences and logout
    "logout", "get_login_preferences",
    // program updates
    "fetch_release_json", "download_rollback_installer", "prepare_update_install", "request_update_restart",
    "append_update_runtime_log", "get_update_runtime_diagnostics",
    // broker connections and trading accounts
    "list_broker_connections", "create_broker_connection", "save_broker_connection_password",
    "connect_broker_connection", "disconnect_broker_connection", "remove_broker_connection",
    "get_broker_connection_products", "list_trading_accounts",
    // instrument metadata and strategy contracts
    "get_metadata_snapshot", "get_contract_list", "search_contracts", "strategy_contract_list",
    "strategy_contract_create", "strategy_contract_update", "strategy_contract_delete",
    // market data and depth
    "md_subscribe_symbols", "md_unsubscribe_symbols", "md_set_visibility", "md_price_decimals_snapshot",
    "md_dom_subscribe_symbols", "md_dom_unsubscribe_symbols", "md_dom_set_visibility", "md_dom_snapshot",
    // option analytics
    "md_greeks_subscribe_symbols", "md_greeks_unsubscribe_symbols", "md_greeks_set_visibility",
    "md_surface_subscribe_symbols", "md_surface_unsubscribe_symbols", "md_surface_set_visibility",
    // orders, alerts, audit trail, fills and positions
    "outright_order_ops", "strategy_order_ops", "order_snapshot", "order_alert_snapshot",
    "acknowledge_order_alert", "resolve_order_alert", "append_order_audit_event", "order_audit_snapshot",
    "trade_fill_snapshot", "trader_position_snapshot"};

// Answers at once, without reading the page's arguments: there is nothing yet to run.
Command unserved(std::string_view name) {
    return sync_command(name, [name]() -> Result<std::monostate, ApiError> {
        return vozira_shared::error::into_api_error(
            "IN0001", "command " + std::string(name) + " is not available in this build");
    });
}

services::window_services::WorkspaceManager& workspaces(app::AppHandle& app) {
    return app.state().get<services::window_services::WorkspaceManager>();
}

// The workspace catalogue, switch and resets: each request names the workspaces by id.
std::vector<Command> workspace_commands() {
    namespace wdm = domain::workspace_dm;
    using Summary = Result<wdm::WorkspaceSummaryDto, ApiError>;
    return {
        sync_command("list_workspaces", &services::window_services::WorkspaceManager::list),
        sync_command("create_workspace",
                     [](app::AppHandle& app, wdm::CreateWorkspaceRequest req) {
                         return workspaces(app).create(req.workspace_id);
                     },
                     arg<wdm::CreateWorkspaceRequest>("req")),
        sync_command("rename_workspace",
                     [](app::AppHandle& app, wdm::RenameWorkspaceRequest req) {
                         return workspaces(app).rename(req.workspace_id, req.new_workspace_id);
                     },
                     arg<wdm::RenameWorkspaceRequest>("req")),
        sync_command("delete_workspace",
                     [](app::AppHandle& app, wdm::WorkspaceIdRequest req) {
                         return workspaces(app).delete_workspace(req.workspace_id);
                     },
                     arg<wdm::WorkspaceIdRequest>("req")),
        async_command("switch_workspace",
                      [](app::AppHandle& app, wdm::WorkspaceIdRequest req) -> boost::asio::awaitable<Summary> {
                          co_return co_await workspaces(app).switch_runtime(req.workspace_id);
                      },
                      arg<wdm::WorkspaceIdRequest>("req")),
        async_command("reset_workspace",
                      [](app::AppHandle& app, wdm::WorkspaceIdRequest req) -> boost::asio::awaitable<Summary> {
                          co_return co_await workspaces(app).reset_runtime(req.workspace_id);
                      },
                      arg<wdm::WorkspaceIdRequest>("req")),
        async_command("reset_all_workspaces", [](app::AppHandle& app) -> boost::asio::awaitable<Summary> {
            co_return co_await workspaces(app).reset_all_runtime();
        }),
    };
}

// The windows: a page opens another window, and reveals its own once it is ready to be seen.
std::vector<Command> window_commands() {
    namespace wdm = domain::workspace_dm;
    using services::window_services::WindowManager;
    return {
        async_command("open_window", &WindowManager::open_window_command, arg<wdm::OpenWindowRequest>("request")),
        sync_command("show_window_by_label",
                     [](app::AppHandle& app, wdm::WindowLabelRequest req) {
                         return app.state().get<WindowManager>().show_window_by_label(req.window_label);
                     },
                     arg<wdm::WindowLabelRequest>("req")),
    };
}

// The page-state caches: each window reads and saves its own dock layouts, sidebar and
// menu, and its panels' looks and data.
std::vector<Command> page_state_commands() {
    namespace wdm = domain::workspace_dm;
    using services::general_services::DockviewManager;
    using services::general_services::PanelStateManager;
    using Panels = std::optional<wdm::PanelSnapshotMapDto>;
    using services::window_services::WindowShellManager;
    using Snapshot = std::optional<wdm::WindowShellSnapshotDto>;
    using Layout = std::optional<wdm::DockviewSingleLayoutDto>;
    return {
        async_command("update_dockview_layout",
                      [](app::AppHandle& app,
                         wdm::DockviewLayoutDto dto) -> boost::asio::awaitable<Result<std::monostate, ApiError>> {
                          co_return app.state().get<DockviewManager>().update_layout_in_cache(dto);
                      },
                      arg<wdm::DockviewLayoutDto>("layoutDto")),
        async_command("get_window_dockview_layout_for_key",
                      [](app::AppHandle& app,
                         wdm::DockviewLayoutStateRequest req) -> boost::asio::awaitable<Result<Layout, ApiError>> {
                          co_return app.state().get<DockviewManager>().get_layout_from_cache(req);
                      },
                      arg<wdm::DockviewLayoutStateRequest>("req")),
        async_command("get_current_window_shell_state",
                      [](app::AppHandle& app, wdm::WindowLabelRequest req) -> boost::asio::awaitable<Result<Snapshot, ApiError>> {
                          co_return app.state().get<WindowShellManager>().get_current_window_shell_state(req);
                      },
                      arg<wdm::WindowLabelRequest>("req")),
        async_command("update_window_shell_state",
                      [](app::AppHandle& app,
                         wdm::UpdateWindowShellStateReq req) -> boost::asio::awaitable<Result<std::monostate, ApiError>> {
                          co_return app.state().get<WindowShellManager>().update_shell_in_cache(req);
                      },
                      arg<wdm::UpdateWindowShellStateReq>("req")),
        async_command("update_panel_ui_state",
                      [](app::AppHandle& app,
                         wdm::PanelStateUiUpdateDto dto) -> boost::asio::awaitable<Result<std::monostate, ApiError>> {
                          co_return app.state().get<PanelStateManager>().update_panel_ui_state_in_cache(dto);
                      },
                      arg<wdm::PanelStateUiUpdateDto>("dto")),
        async_command("update_panel_data_state",
                      [](app::AppHandle& app,
                         wdm::PanelStateDataUpdateDto dto) -> boost::asio::awaitable<Result<std::monostate, ApiError>> {
                          co_return app.state().get<PanelStateManager>().update_panel_data_state(dto);
                      },
                      arg<wdm::PanelStateDataUpdateDto>("dto")),
        async_command("get_current_window_panel_state",
                      [](app::AppHandle& app, wdm::WindowLabelRequest req) -> boost::asio::awaitable<Result<Panels, ApiError>> {
                          co_return app.state().get<PanelStateManager>().get_current_window_panel_state(req);
                      },
                      arg<wdm::WindowLabelRequest>("req")),
    };
}

// The sign-in and the session query.
std::vector<Command> session_commands() {
    using services::auth_services::SessionService;
    namespace adm = domain::auth_dm;
    return {
        async_command("login",
                      [](app::AppHandle& app, adm::LoginRequest request) {
                          return app.state().get<SessionService>().login(app, std::move(request));
                      },
                      arg<adm::LoginRequest>("request")),
        sync_command("get_session",
                     [](app::AppHandle& app) -> Result<std::optional<adm::UserSession>, ApiError> {
                         return SessionService::get_session(app);
                     }),
    };
}

}  // namespace

std::vector<Command> program_commands() {
    using services::general_services::SettingsService;
    using services::general_services::UserGuidesService;
    namespace dm = domain::general_dm;
    std::vector<Command> commands{
        sync_command("app_stats", &services::application_services::SystemService::get_app_stats),
        sync_command("system_stats", &services::application_services::SystemService::get_system_stats),
        sync_command("get_mode_manifest", &services::config_services::GeneralConfigService::get_mode),
        sync_command("get_app_settings", &SettingsService::get_app_settings),
        sync_command("change_theme", &SettingsService::change_theme, arg<dm::ThemeUpdateRequest>("req")),
        sync_command("change_language", &SettingsService::change_language, arg<dm::LanguageUpdateRequest>("req")),
        sync_command("update_app_settings", &SettingsService::update_app_settings,
                     arg<dm::AppSettingsUpdateRequest>("req")),
        sync_command("get_user_guides_files", &UserGuidesService::get_user_guides_files),
    };
    for (auto& command : window_commands()) commands.push_back(std::move(command));
    for (auto& command : workspace_commands()) commands.push_back(std::move(command));
    for (auto& command : page_state_commands()) commands.push_back(std::move(command));
    for (auto& command : session_commands()) commands.push_back(std::move(command));
    for (auto name : unserved_commands) commands.push_back(unserved(name));
    return commands;
}

app::CommandHandler register_commands(app::AppHandle& app) { return command_handler(app, program_commands()); }

}  // namespace vozira_kelvo::api
