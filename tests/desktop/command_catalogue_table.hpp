/*
 * Holds the expected command surface as plain data: a single table of rows, built on the first
 * call of command_catalogue() and handed out by constant reference after that. Types appear only
 * as text, so nothing here includes or names the program's own request and result types. A command
 * that is added, renamed or given another argument therefore leaves this table as it was, and the
 * row has to be edited by hand. That independence is what gives a comparison against the table its
 * worth; filling it from the program would make the two agree by construction.
 */
#pragma once
// The command catalogue as the pages know it, written down independently of the program's
// command table: name, mode, argument keys with their types (declaration order), result.
// Types are in the catalogue's notation ("nullable X", "list of X", "map string to X").

#include <string>
#include <vector>

namespace vk_test {

// An aggregate filled by position, so the order of the fields is part of every row below: name,
// mode, arguments, result. A field inserted in the middle would shift the values after it, and one
// added at the end would be left empty in rows that do not give it.
struct CatalogueEntry {
    // Serves as the row's key: each name occurs once in the table.
    std::string name;
    // True for a command in sync mode, false for async. It is not implied by the kind of work:
    // "create_workspace" is sync, while "switch_workspace", with a result of the same type, is
    // async.
    bool synchronous;
    // Empty for a command without arguments. Key spelling is part of the contract and is not
    // uniform: "req", "request", "dto" and "layoutDto" all occur, so a key cannot be guessed from
    // a neighbouring row. Being nullable and being optional are separate things: "username:
    // nullable string, optional" may be null or missing altogether, whereas a nullable type
    // without the suffix would still need its key.
    std::vector<std::string> arguments;  // "key: type", with ", optional" for a key that may be missing
    // "null" stands for a command that returns no value, as opposed to "nullable X", which returns
    // either an X or null. "delete_workspace" has the first, "get_session" the second.
    std::string result;
};

// Being inline, the function shares one table among all source files that include this header. The
// table is a local static, so it is built on first use, once even if threads race for it, and is
// ready for a caller that runs during static initialisation, such as a list of test parameters.
inline const std::vector<CatalogueEntry>& command_catalogue() {
    // Named constants for the mode column, so that a row reads as a word instead of a bare true or
    // false. Neither word is reserved in C++.
    constexpr bool sync = true;
    constexpr bool async = false;
    // The arguments need exactly one pair of braces of their own, even for a single key or none. A
    // doubled pair around two literals, as in {{"a", "b"}}, still compiles, but takes the two
    // pointers as the begin and end of one string, which is undefined behaviour.
    static const std::vector<CatalogueEntry> table{
        // session and sign-in
        {"login", async, {"request: LoginRequest"}, "UserSession"},
        {"logout", async, {}, "string"},
        {"get_session", sync, {}, "nullable UserSession"},
        {"get_login_preferences", sync, {"username: nullable string, optional"}, "LoginPreferences"},
        {"get_trade_ws_status", sync, {}, "nullable ConnectionStatusEvent"},
        // settings
        {"get_app_settings", sync, {}, "any JSON"},
        {"change_theme", sync, {"req: ThemeUpdateRequest"}, "string"},
        {"change_language", sync, {"req: LanguageUpdateRequest"}, "string"},
        {"update_app_settings", sync, {"req: AppSettingsUpdateRequest"}, "string"},
        // system, mode and user guides
        {"app_stats", sync, {}, "Stats"},
        {"system_stats", sync, {}, "Stats"},
        {"get_mode_manifest", sync, {}, "ModeConfig"},
        {"get_user_guides_files", sync, {}, "map string to string"},
        // program updates
        {"fetch_release_json", async, {"url: string"}, "string"},
        {"download_rollback_installer", async, {"url: string", "version: string"}, "string"},
        {"prepare_update_install", async, {}, "null"},
        {"request_update_restart", async, {}, "null"},
        {"append_update_runtime_log", async, {"phase: string", "payload: any JSON"}, "string"},
        {"get_update_runtime_diagnostics", async, {}, "UpdateRuntimeDiagnostics"},
        // windows, window shells and workspaces
        {"open_window", async, {"request: OpenWindowRequest"}, "OpenWindowResponse"},
        {"show_window_by_label", sync, {"req: WindowLabelRequest"}, "null"},
        {"get_current_window_shell_state", async, {"req: WindowLabelRequest"}, "nullable WindowShellSnapshotDto"},
        {"update_window_shell_state", async, {"req: UpdateWindowShellStateReq"}, "null"},
        {"list_workspaces", sync, {}, "list of WorkspaceSummaryDto"},
        {"create_workspace", sync, {"req: CreateWorkspaceRequest"}, "WorkspaceSummaryDto"},
        {"rename_workspace", sync, {"req: RenameWorkspaceRequest"}, "WorkspaceSummaryDto"},
        {"delete_workspace", sync, {"req: SwitchWorkspaceRequest"}, "null"},
        {"switch_workspace", async, {"req: SwitchWorkspaceRequest"}, "WorkspaceSummaryDto"},
        {"reset_workspace", async, {"req: SwitchWorkspaceRequest"}, "WorkspaceSummaryDto"},
        {"reset_all_workspaces", async, {}, "WorkspaceSummaryDto"},
        // dock layouts and panel states
        {"get_window_dockview_layout_for_key", async, {"req: DockviewLayoutStateRequest"},
         "nullable DockviewSingleLayoutDto"},
        {"update_dockview_layout", async, {"layoutDto: DockviewLayoutDto"}, "null"},
        {"get_current_window_panel_state", async, {"req: WindowLabelRequest"}, "nullable PanelSnapshotMapDto"},
        {"update_panel_ui_state", async, {"dto: PanelStateUiUpdateDto"}, "null"},
        {"update_panel_data_state", async, {"dto: PanelStateDataUpdateDto"}, "null"},
        // broker connections and trading accounts
        {"list_broker_connections", sync, {}, "list of BrokerConnectionRecord"},
        {"create_broker_connection", sync, {"req: BrokerConnectionCreateRequest"}, "BrokerConnectionRecord"},
        {"save_broker_connection_password", sync, {"req: BrokerConnectionCredentialsUpdateRequest"},
         "BrokerConnectionRecord"},
        {"connect_broker_connection", async, {"req: BrokerConnectionIdRequest"}, "BrokerConnectionRecord"},
        {"disconnect_broker_connection", async, {"req: BrokerConnectionIdRequest"}, "BrokerConnectionRecord"},
        {"remove_broker_connection", async, {"req: BrokerConnectionIdRequest"}, "string"},
        {"get_broker_connection_products", async, {"req: BrokerConnectionIdRequest"}, "list of Product"},
        {"list_trading_accounts", sync, {}, "TradingAccountSnapshotDto"},
        // instrument metadata and strategy contracts
        {"get_metadata_snapshot", async, {}, "MetadataSnapshot"},
        {"get_contract_list", async, {"products: list of string"}, "ContractsByProduct"},
        {"search_contracts", async, {"req: ContractSearchRequest"}, "list of ContractSearchItemDto"},
        {"strategy_contract_list", async, {}, "StrategyContractList"},
        {"strategy_contract_create", async, {"contract: StrategyContract"}, "StrategyContract"},
        {"strategy_contract_update", async,
         {"originalContractName: string", "originalContractDate: string", "modifiedStrategyContract: StrategyContract"},
         "StrategyContract"},
        {"strategy_contract_delete", async, {"contracts: list of string"}, "list of string"},
        // market data and depth
        {"md_subscribe_symbols", async, {"dto: MarketDataSubRequestDto"}, "string"},
        {"md_unsubscribe_symbols", async, {"dto: MarketDataSubRequestDto"}, "string"},
        {"md_set_visibility", async, {"dto: MarketDataSourceIdDto", "visible: bool"}, "string"},
        {"md_price_decimals_snapshot", async, {}, "map string to u8"},
        {"md_dom_subscribe_symbols", async, {"dto: MarketDataSubRequestDto"}, "string"},
        {"md_dom_unsubscribe_symbols", async, {"dto: MarketDataSubRequestDto"}, "string"},
        {"md_dom_set_visibility", async, {"dto: MarketDataSourceIdDto", "visible: bool"}, "string"},
        {"md_dom_snapshot", async, {"contractId: string"}, "nullable MarketDataDomPrice"},
        // option analytics
        {"md_greeks_subscribe_symbols", async, {"dto: MarketDataSubRequestDto"}, "string"},
        {"md_greeks_unsubscribe_symbols", async, {"dto: MarketDataSubRequestDto"}, "string"},
        {"md_greeks_set_visibility", async, {"dto: MarketDataSourceIdDto", "visible: bool"}, "string"},
        {"md_surface_subscribe_symbols", async, {"dto: MarketDataSurfaceSubRequestDto"}, "string"},
        {"md_surface_unsubscribe_symbols", async, {"dto: MarketDataSurfaceSubRequestDto"}, "string"},
        {"md_surface_set_visibility", async, {"dto: MarketDataSourceIdDto", "visible: bool"}, "string"},
        // orders, alerts, audit trail, fills and positions
        {"outright_order_ops", async, {"orderRequest: OutrightOrderRequest"}, "string"},
        {"strategy_order_ops", async, {"orderRequest: StrategyOrderRequest"}, "string"},
        {"order_snapshot", async, {}, "OrderSnapshot"},
        {"order_alert_snapshot", async, {}, "OrderAlertSnapshot"},
        {"acknowledge_order_alert", async, {"alertId: string"}, "nullable OrderAlertWithSeq"},
        {"resolve_order_alert", async, {"alertId: string"}, "nullable OrderAlertWithSeq"},
        {"append_order_audit_event", async, {"event: OrderAuditEventInput"}, "nullable OrderAuditEvent"},
        {"order_audit_snapshot", async, {"filter: OrderAuditFilter"}, "OrderAuditSnapshot"},
        {"trade_fill_snapshot", async, {}, "TradeFillSnapshot"},
        {"trader_position_snapshot", async, {}, "TraderPositionSnapshot"},
    };
    // The reference stays valid until the program's statics are destroyed, so callers may keep
    // references to rows without copying them.
    return table;
}

}  // namespace vk_test
