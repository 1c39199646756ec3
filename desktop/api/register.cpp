#include "desktop/api/register.hpp"

#include <array>
#include <string>
#include <string_view>

#include "desktop/services/application_services/system_service.hpp"
#include "desktop/services/config_services/general_config_service.hpp"
#include "desktop/services/general_services/settings_service.hpp"
#include "desktop/services/general_services/user_guides_service.hpp"

namespace vozira_kelvo::api {

namespace {

// Catalogue commands whose services arrive with their subsystems.
constexpr std::array<std::string_view, 65> unserved_commands{
    // session and sign-in
    "login", "logout", "get_session", "get_login_preferences",
    // program updates
    "fetch_release_json", "download_rollback_installer", "prepare_update_install", "request_update_restart",
    "append_update_runtime_log", "get_update_runtime_diagnostics",
    // windows, window shells and workspaces
    "open_window", "show_window_by_label", "get_current_window_shell_state", "update_window_shell_state",
    "list_workspaces", "create_workspace", "rename_workspace", "delete_workspace", "switch_workspace",
    "reset_workspace", "reset_all_workspaces",
    // dock layouts and panel states
    "get_window_dockview_layout_for_key", "update_dockview_layout", "get_current_window_panel_state",
    "update_panel_ui_state", "update_panel_data_state",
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
    for (auto name : unserved_commands) commands.push_back(unserved(name));
    return commands;
}

app::CommandHandler register_commands(app::AppHandle& app) { return command_handler(app, program_commands()); }

}  // namespace vozira_kelvo::api
