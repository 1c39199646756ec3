/*
 * Builds the table of commands the pages can call and turns it into the program's command handler.
 * Each entry binds a name to a function or a small lambda and to the typed, named arguments read
 * from the request. Group builders make one vector per subject, and `program_commands` joins them
 * behind the general commands. When a lambda runs, it fetches its service or state from `app`,
 * calls it and hands back the Result. Synchronous entries answer directly, while asynchronous ones
 * are awaited and keep referring to `app` while suspended.
 */
#include "desktop/api/register.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/app/async_runtime.hpp"
#include "desktop/domain/broker_dm/broker_connection_requests.hpp"
#include "desktop/domain/broker_dm/trading_account_dm.hpp"
#include "desktop/dtos/marketdata_dtos/market_data_dtos.hpp"

#include "desktop/services/application_services/system_service.hpp"
#include "desktop/services/auth_services/session_service.hpp"
#include "desktop/services/broker_services/broker_connection_connect.hpp"
#include "desktop/services/broker_services/broker_connection_service.hpp"
#include "desktop/services/config_services/general_config_service.hpp"
#include "desktop/services/general_services/dockview_manager.hpp"
#include "desktop/services/general_services/panel_state_manager.hpp"
#include "desktop/services/general_services/release_service.hpp"
#include "desktop/services/general_services/update_install.hpp"
#include "desktop/services/general_services/update_runtime_log.hpp"
#include "desktop/services/general_services/settings_service.hpp"
#include "desktop/services/general_services/user_guides_service.hpp"
#include "desktop/services/marketdata_services/market_data_greeks_service.hpp"
#include "desktop/services/marketdata_services/market_data_subscription_service.hpp"
#include "desktop/services/marketdata_services/market_data_surface_service.hpp"
#include "desktop/services/metadata_services/contract_metadata_manager.hpp"
#include "desktop/services/metadata_services/product_metadata_manager.hpp"
#include "desktop/services/orders_services/order_alert_service.hpp"
#include "desktop/services/orders_services/order_audit_service.hpp"
#include "desktop/services/orders_services/outright_order_service.hpp"
#include "desktop/services/orders_services/strategy_order_service.hpp"
#include "desktop/services/strategy_services/strategy_contract_service.hpp"
#include "desktop/services/window_services/window_manager.hpp"
#include "desktop/services/window_services/window_shell_manager.hpp"
#include "desktop/services/window_services/workspace_manager.hpp"
#include "desktop/state/broker_state/market_data_caches.hpp"
#include "desktop/state/broker_state/trading_account_state.hpp"
#include "desktop/state/broker_state/ws_status_state.hpp"
#include "desktop/state/trade_state.hpp"
#include "shared/nats/nats_payload/ostrel/connection.hpp"
#include "shared/nats/nats_payload/ostrel/depth.hpp"
#include "shared/nats/nats_payload/ostrel/metadata.hpp"
#include "shared/nats/nats_payload/ostrel/order_requests.hpp"
#include "shared/nats/nats_payload/ostrel/strategy_contract.hpp"

namespace vozira_kelvo::api {

namespace {

namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using Text = std::string;
using Unit = std::monostate;

// Turns the outcome of an action that has nothing to report into the text the pages get: a Result
// holding `std::monostate` becomes "success", and a failed one passes its error on as it stands.
// The parameter is taken by value, so an awaited temporary can be given directly and its error
// moved out.
Result<Text, ApiError> success_text(Result<Unit, ApiError> done) {
    if (!done) return std::move(done).error();
    return Text("success");
}

// The subscribe, unsubscribe and visibility commands of one family of market-data
// subscriptions, each answering "success". The request names the source and, in its
// member `Items`, what the source takes or lets go.
template <class Service, class Request = dtos::marketdata_dtos::MarketDataSubRequestDto,
          auto Items = &dtos::marketdata_dtos::MarketDataSubRequestDto::symbols>
std::vector<Command> subscription_commands(std::string_view subscribe, std::string_view unsubscribe,
                                           std::string_view visibility) {
    using dtos::marketdata_dtos::MarketDataSourceIdDto;
    using Answer = boost::asio::awaitable<Result<Text, ApiError>>;
    // The three lambdas capture nothing, and this must stay so: a coroutine keeps its parameters
    // in its frame, but captures stay in the lambda object, which may be gone when the coroutine
    // resumes. `Request` is taken by value for the same reason. The braces form an initializer
    // list, whose elements are copied into the vector, so a Command has to be copyable.
    return {
        async_command(subscribe,
                      [](app::AppHandle& app, Request dto) -> Answer {
                          // The source is read before the items are moved out, while the request
                          // is still whole.
                          const auto source = dto.source.into_domain();
                          // `dto.*Items` selects the member through the template's member pointer:
                          // `symbols` by default, `items` for the surface family. With
                          // `MarketDataPriceService`, for instance, "md_subscribe_symbols" moves
                          // `dto.symbols` into the service and answers "success" once the call has
                          // ended without an error.
                          co_return success_text(
                              co_await app.state().get<Service>().subscribe_symbols(source, std::move(dto.*Items)));
                      },
                      arg<Request>("dto")),
        async_command(unsubscribe,
                      [](app::AppHandle& app, Request dto) -> Answer {
                          const auto source = dto.source.into_domain();
                          // Letting go takes the same request type under the same key as taking,
                          // so a page can send the very request it subscribed with.
                          co_return success_text(
                              co_await app.state().get<Service>().unsubscribe_symbols(source, std::move(dto.*Items)));
                      },
                      arg<Request>("dto")),
        async_command(visibility,
                      [](app::AppHandle& app, MarketDataSourceIdDto dto, bool visible) -> Answer {
                          // Here the record is itself the source, not a request with a `source`
                          // member. Visibility applies to the source as a whole, so no items are
                          // sent and this type stays the same even where `Request` is replaced.
                          const auto source = dto.into_domain();
                          co_return success_text(co_await app.state().get<Service>().set_visibility(source, visible));
                      },
                      arg<MarketDataSourceIdDto>("dto"), arg<bool>("visible")),
    };
}

// What a screen opening late asks for: the price scales and a contract's depth book.
std::vector<Command> market_data_snapshot_commands() {
    using Scales = std::map<Text, std::uint8_t>;
    using Book = std::optional<ostrel::MarketDataDomPrice>;
    // Both bodies have a co_return but no co_await, so once started each runs through to its
    // answer without suspending. The same holds for the other snapshot lambdas written in this
    // table.
    return {
        async_command("md_price_decimals_snapshot",
                      [](app::AppHandle& app) -> boost::asio::awaitable<Result<Scales, ApiError>> {
                          co_return app.state().get<state::MarketDataPriceCache>().price_decimals_snapshot();
                      }),
        async_command("md_dom_snapshot",
                      [](app::AppHandle& app, Text contract_id) -> boost::asio::awaitable<Result<Book, ApiError>> {
                          // The answer type is optional, which leaves room for a success without a
                          // book beside the error case.
                          co_return app.state().get<services::marketdata_services::MarketDataDomPriceService>().snapshot(
                              contract_id);
                      },
                      arg<Text>("contractId")),
    };
}

// Hands out a reference, so the alert commands act on the service held in the app state and not on
// a copy. The lookup happens when a command runs, which lets the table be built without touching
// the service.
services::orders_services::OrderAlertService& order_alerts(app::AppHandle& app) {
    return app.state().get<services::orders_services::OrderAlertService>();
}

services::orders_services::OrderAuditService& order_audit(app::AppHandle& app) {
    return app.state().get<services::orders_services::OrderAuditService>();
}

// The order actions sent to the worker of the current mode; the order store, the fills,
// the positions, the order alerts and the order audit trail: the pages read each whole,
// then follow their events; they add audit events around each order action.
std::vector<Command> order_commands() {
    namespace tdm = domain::trade_dm;
    namespace odto = dtos::orders_dtos;
    namespace tdto = dtos::trades_dtos;
    using namespace services::orders_services;
    using Alert = Result<std::optional<tdm::OrderAlertWithSeq>, ApiError>;
    // The two order actions need no lambda, because their functions are bound directly with the
    // parsed request. Both use the key `orderRequest`, yet the record behind it differs, so the
    // command name decides which shape the page has to send.
    return {
        async_command("outright_order_ops", &OutrightOrderService::send_outright_order,
                      arg<ostrel::OutrightOrderRequest>("orderRequest")),
        async_command("strategy_order_ops", &StrategyOrderService::send_strategy_order,
                      arg<ostrel::StrategyOrderRequest>("orderRequest")),
        async_command("order_snapshot",
                      [](app::AppHandle& app) -> boost::asio::awaitable<Result<dtos::orders_dtos::OrderSnapshot, ApiError>> {
                          co_return app.state().get<state::OrderState>().snapshot();
                      }),
        async_command("trade_fill_snapshot",
                      [](app::AppHandle& app) -> boost::asio::awaitable<Result<tdto::TradeFillSnapshot, ApiError>> {
                          co_return app.state().get<state::TradeFillState>().snapshot();
                      }),
        async_command("trader_position_snapshot",
                      [](app::AppHandle& app) -> boost::asio::awaitable<Result<tdto::TraderPositionSnapshot, ApiError>> {
                          // Only the first member is filled from the state. The second is left
                          // empty on purpose, so a snapshot read through this command carries no
                          // value there.
                          co_return tdto::TraderPositionSnapshot{app.state().get<state::TraderPositionState>().snapshot(),
                                                                 std::nullopt};
                      }),
        async_command("order_alert_snapshot",
                      [](app::AppHandle& app) -> boost::asio::awaitable<Result<tdm::OrderAlertSnapshot, ApiError>> {
                          co_return order_alerts(app).snapshot();
                      }),
        async_command("acknowledge_order_alert",
                      [](app::AppHandle& app, Text alert_id) -> boost::asio::awaitable<Alert> {
                          // `Alert` puts an optional inside a Result, which gives three outcomes:
                          // an error, a success with an alert, and a success without one. A caller
                          // has to test both layers.
                          co_return order_alerts(app).acknowledge(alert_id);
                      },
                      arg<Text>("alertId")),
        async_command("resolve_order_alert",
                      [](app::AppHandle& app, Text alert_id) -> boost::asio::awaitable<Alert> {
                          // Resolving and acknowledging take the same `alertId` and share one
                          // answer type, so binding the wrong service call here would still
                          // compile.
                          co_return order_alerts(app).resolve_manual(alert_id);
                      },
                      arg<Text>("alertId")),
        async_command("append_order_audit_event",
                      [](app::AppHandle& app, odto::OrderAuditEventInput event)
                          -> boost::asio::awaitable<Result<std::optional<odto::OrderAuditEvent>, ApiError>> {
                          // The event is moved because the command has no further use for it. The
                          // answer is optional, so a successful append need not bring an event
                          // back.
                          co_return order_audit(app).append_event(std::move(event));
                      },
                      arg<odto::OrderAuditEventInput>("event")),
        async_command("order_audit_snapshot",
                      [](app::AppHandle& app,
                         odto::OrderAuditFilter filter) -> boost::asio::awaitable<Result<odto::OrderAuditSnapshot, ApiError>> {
                          // The filter lives in the coroutine frame, so it stays valid for the
                          // whole call even if the service takes it by reference.
                          co_return order_audit(app).snapshot(filter);
                      },
                      arg<odto::OrderAuditFilter>("filter")),
    };
}

services::window_services::WorkspaceManager& workspaces(app::AppHandle& app) {
    return app.state().get<services::window_services::WorkspaceManager>();
}

// The workspace catalogue, switch and resets: each request names the workspaces by id.
std::vector<Command> workspace_commands() {
    namespace wdm = domain::workspace_dm;
    using Summary = Result<wdm::WorkspaceSummaryDto, ApiError>;
    // The plain edits are synchronous, while the switch and the resets are coroutines because they
    // await the manager's runtime work. A command that has to await something belongs to the
    // second kind, since a synchronous one has no way to suspend.
    return {
        sync_command("list_workspaces", &services::window_services::WorkspaceManager::list),
        sync_command("create_workspace",
                     [](app::AppHandle& app, wdm::CreateWorkspaceRequest req) {
                         // The request is unpacked here, so `create` is given the bare id. The
                         // lambda's return type is deduced, which makes the manager's own result
                         // the command's answer.
                         return workspaces(app).create(req.workspace_id);
                     },
                     arg<wdm::CreateWorkspaceRequest>("req")),
        sync_command("rename_workspace",
                     [](app::AppHandle& app, wdm::RenameWorkspaceRequest req) {
                         // The current id goes first and the new one second, both from the same
                         // request.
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
                          // Awaiting here, and not just passing the awaitable on, keeps `req`
                          // alive in this coroutine's frame until the switch is over, even if the
                          // manager only refers to the id.
                          co_return co_await workspaces(app).switch_runtime(req.workspace_id);
                      },
                      arg<wdm::WorkspaceIdRequest>("req")),
        async_command("reset_workspace",
                      [](app::AppHandle& app, wdm::WorkspaceIdRequest req) -> boost::asio::awaitable<Summary> {
                          co_return co_await workspaces(app).reset_runtime(req.workspace_id);
                      },
                      arg<wdm::WorkspaceIdRequest>("req")),
        async_command("reset_all_workspaces", [](app::AppHandle& app) -> boost::asio::awaitable<Summary> {
            // Takes no request, and answers with one summary like the single reset, not with a
            // list of the workspaces it went through.
            co_return co_await workspaces(app).reset_all_runtime();
        }),
    };
}

// The windows: a page opens another window, and reveals its own once it is ready to be seen.
std::vector<Command> window_commands() {
    namespace wdm = domain::workspace_dm;
    using services::window_services::WindowManager;
    // The two requests arrive under different keys, `request` for opening and `req` for revealing.
    // The keys are part of what the pages send, so making them alike would need the pages to
    // change as well.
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
    // These commands follow one pattern: take the record by value, fetch the manager for that kind
    // of state and return its answer. The records are passed on without a move and stay in the
    // coroutine frame meanwhile. Their keys are `layoutDto`, `req` or `dto`; renaming a C++
    // parameter changes nothing for the pages, renaming a key does.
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
                          // The optional layout lets a missing entry be answered as a success with
                          // an empty value, which a page can tell apart from a failed read.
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
                          // A panel's look and its data have a command and a record type each, so
                          // a page can save one without sending the other.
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

// Used for the commands that manage the connections themselves. Connecting and reading a
// connection's products go to `BrokerConnectionConnector` instead, which is fetched where it is
// needed.
services::broker_services::BrokerConnectionService& broker_connections(app::AppHandle& app) {
    return app.state().get<services::broker_services::BrokerConnectionService>();
}

// The trader's broker connections of mode `vj`, and the trading accounts of every source.
std::vector<Command> broker_connection_commands() {
    namespace bdm = domain::broker_dm;
    using Record = Result<bdm::BrokerConnectionRecord, ApiError>;
    // Listing, creating and saving a password are synchronous. The commands that are awaited name
    // their connection by id alone, which is why they share `BrokerConnectionIdRequest`.
    return {
        sync_command("list_broker_connections",
                     [](app::AppHandle& app) -> Result<std::vector<bdm::BrokerConnectionRecord>, ApiError> {
                         // The return type is written out so that the answer is this Result; left
                         // to deduction, the lambda would take whatever type the service call has.
                         return broker_connections(app).list_connections();
                     }),
        sync_command("create_broker_connection",
                     [](app::AppHandle& app, bdm::BrokerConnectionCreateRequest req) {
                         return broker_connections(app).create_connection(req);
                     },
                     arg<bdm::BrokerConnectionCreateRequest>("req")),
        sync_command("save_broker_connection_password",
                     [](app::AppHandle& app, bdm::BrokerConnectionCredentialsUpdateRequest req) {
                         return broker_connections(app).save_password(req);
                     },
                     arg<bdm::BrokerConnectionCredentialsUpdateRequest>("req")),
        async_command("disconnect_broker_connection",
                      [](app::AppHandle& app, bdm::BrokerConnectionIdRequest req) -> boost::asio::awaitable<Record> {
                          co_return co_await broker_connections(app).disconnect_connection(req.connection_id);
                      },
                      arg<bdm::BrokerConnectionIdRequest>("req")),
        async_command("connect_broker_connection",
                      [](app::AppHandle& app, bdm::BrokerConnectionIdRequest req) -> boost::asio::awaitable<Record> {
                          // Bound by reference before the await: the connector stays in the app
                          // state, which therefore has to outlive the whole attempt to connect.
                          auto& connector = app.state().get<services::broker_services::BrokerConnectionConnector>();
                          co_return co_await connector.connect_connection(req.connection_id);
                      },
                      arg<bdm::BrokerConnectionIdRequest>("req")),
        async_command("get_broker_connection_products",
                      [](app::AppHandle& app, bdm::BrokerConnectionIdRequest req)
                          -> boost::asio::awaitable<Result<std::vector<ostrel::Product>, ApiError>> {
                          auto& connector = app.state().get<services::broker_services::BrokerConnectionConnector>();
                          co_return co_await connector.connection_products(req.connection_id);
                      },
                      arg<bdm::BrokerConnectionIdRequest>("req")),
        async_command("remove_broker_connection",
                      [](app::AppHandle& app,
                         bdm::BrokerConnectionIdRequest req) -> boost::asio::awaitable<Result<std::string, ApiError>> {
                          // Answers with a text, not with a `Record` as connecting and
                          // disconnecting do.
                          co_return co_await broker_connections(app).remove_connection(req.connection_id);
                      },
                      arg<bdm::BrokerConnectionIdRequest>("req")),
        sync_command("list_trading_accounts",
                     [](app::AppHandle& app) -> Result<bdm::TradingAccountSnapshotDto, ApiError> {
                         // Read from the account state, not from the connection service, so the
                         // accounts come as a whole and no connection id is asked for.
                         return app.state().get<state::TradingAccountState>().snapshot();
                     }),
    };
}

services::strategy_services::StrategyContractService& strategy_contracts(app::AppHandle& app) {
    return app.state().get<services::strategy_services::StrategyContractService>();
}

// The strategy-contract service is handed the connection manager with each call, so the commands
// below fetch it here. Only a reference is given out, and ownership remains with the app state.
vozira_shared::nats::NatsConnectionManager& bus(app::AppHandle& app) {
    return app.state().get<vozira_shared::nats::NatsConnectionManager>();
}

// The trader's strategy contracts at the Zelk back-end (mode `zelk`).
std::vector<Command> strategy_contract_commands() {
    using Contract = Result<ostrel::StrategyContract, ApiError>;
    return {
        async_command("strategy_contract_list",
                      [](app::AppHandle& app) -> boost::asio::awaitable<Result<ostrel::StrategyContractList, ApiError>> {
                          co_return co_await strategy_contracts(app).list(bus(app));
                      }),
        async_command("strategy_contract_create",
                      [](app::AppHandle& app, ostrel::StrategyContract contract) -> boost::asio::awaitable<Contract> {
                          // The contract is moved into the call and the answer brings a contract
                          // back, so the page receives the record as the service returned it, not
                          // an echo of its own.
                          co_return co_await strategy_contracts(app).create(bus(app), std::move(contract));
                      },
                      arg<ostrel::StrategyContract>("contract")),
        async_command("strategy_contract_update",
                      [](app::AppHandle& app, Text original_name, Text original_date,
                         ostrel::StrategyContract modified) -> boost::asio::awaitable<Contract> {
                          // The original name and date travel apart from the modified contract, so
                          // an edit may change either of them. Renaming A to B sends A as
                          // `originalContractName` and a contract that carries B. Both are plain
                          // texts, so the `arg` entries must keep the order of the lambda's
                          // parameters: swapped, they would still compile but exchange the two
                          // values.
                          co_return co_await strategy_contracts(app).update(bus(app), std::move(original_name),
                                                                            std::move(original_date), std::move(modified));
                      },
                      arg<Text>("originalContractName"), arg<Text>("originalContractDate"),
                      arg<ostrel::StrategyContract>("modifiedStrategyContract")),
        async_command("strategy_contract_delete",
                      [](app::AppHandle& app,
                         std::vector<Text> keys) -> boost::asio::awaitable<Result<std::vector<Text>, ApiError>> {
                          // One call can cover several contracts, each given as a text under the
                          // key `contracts`. The answer is again a list of texts, not of contract
                          // records.
                          co_return co_await strategy_contracts(app).delete_contracts(bus(app), std::move(keys));
                      },
                      arg<std::vector<Text>>("contracts")),
    };
}

// The product catalogue, the contracts of products and the contract search.
std::vector<Command> metadata_commands() {
    namespace mdm = domain::metadata_dm;
    using services::metadata_services::ContractMetadataManager;
    using services::metadata_services::ProductMetadataManager;
    // Products and contracts have a manager each: the snapshot is bound to the product one, the
    // list and the search go to the contract one.
    return {
        async_command("get_metadata_snapshot", &ProductMetadataManager::metadata_snapshot),
        async_command("get_contract_list",
                      [](app::AppHandle& app, std::vector<Text> products)
                          -> boost::asio::awaitable<Result<ostrel::ContractsByProduct, ApiError>> {
                          // The manager's value is not yet the record the command answers with, so
                          // its Result cannot simply be returned and the two outcomes are handled
                          // one by one below.
                          auto lists = co_await app.state().get<ContractMetadataManager>().contract_list(std::move(products));
                          // This test has to come before the value is taken, because a failed
                          // Result has none to wrap. The error is moved on unchanged.
                          if (!lists) co_return std::move(lists).error();
                          // Wraps the lists in `ContractsByProduct`, which gives the answer its
                          // declared record type.
                          co_return ostrel::ContractsByProduct{std::move(lists).value()};
                      },
                      arg<std::vector<Text>>("products")),
        async_command("search_contracts",
                      [](app::AppHandle& app,
                         mdm::ContractSearchRequest req) -> boost::asio::awaitable<Result<std::vector<mdm::ContractSearchItemDto>, ApiError>> {
                          // Unlike the contract list, the search awaits nothing and returns the
                          // manager's answer at once.
                          co_return app.state().get<ContractMetadataManager>().search_contracts(req);
                      },
                      arg<mdm::ContractSearchRequest>("req")),
    };
}

// The sign-in, the session query, the login preferences and the logout.
std::vector<Command> session_commands() {
    using services::auth_services::SessionService;
    namespace adm = domain::auth_dm;
    return {
        async_command("login",
                      [](app::AppHandle& app, adm::LoginRequest request) {
                          // This lambda is not a coroutine: it returns what `login` returns, and
                          // its own parameters end with it. The request is therefore moved into
                          // the call and not kept here for later use.
                          return app.state().get<SessionService>().login(app, std::move(request));
                      },
                      arg<adm::LoginRequest>("request")),
        sync_command("get_session",
                     [](app::AppHandle& app) -> Result<std::optional<adm::UserSession>, ApiError> {
                         // The optional inside the Result leaves room for having no session as an
                         // ordinary success, apart from an error of the query.
                         return SessionService::get_session(app);
                     }),
        async_command("logout", &SessionService::logout),
        sync_command("get_login_preferences", &SessionService::get_login_preferences,
                     arg<std::optional<Text>>("username")),
        // The broker link's last status, for a page that opens after it was announced.
        sync_command("get_trade_ws_status",
                     [](app::AppHandle& app) -> Result<std::optional<ostrel::ConnectionStatusEvent>, ApiError> {
                         // The status is read once and kept, so the test for emptiness and the two
                         // fields below come from the same reading. Asking the state again for
                         // each could mix two different statuses.
                         auto current = app.state().get<state::BrokerWsStatusState>().snapshot();
                         // With no status held, the answer is a success with an empty optional,
                         // not an error. A page that asks before the first status is recorded gets
                         // just that.
                         if (!current) return std::optional<ostrel::ConnectionStatusEvent>{};
                         // Only the status and the reason code are passed on, in the order of the
                         // event's members.
                         return std::optional(ostrel::ConnectionStatusEvent{current->status, current->reason_code});
                     }),
    };
}

// The release history and the rollback download; the download's progress goes to every
// window.
std::vector<Command> release_commands() {
    using services::general_services::ReleaseService;
    return {
        async_command("fetch_release_json", &ReleaseService::fetch_release_json, arg<Text>("url")),
        async_command(
            "download_rollback_installer",
            [](app::AppHandle& app, Text url, Text version) -> boost::asio::awaitable<Result<Text, ApiError>> {
                // Bound to a name so the sink can capture the event hub alone. The captured
                // reference depends on the hub, not on this local name, so it stays good after the
                // sink has been moved into the service.
                auto& events = app.events();
                // The service calls this with the progress it reports. Each record is written as
                // JSON text and emitted under the rollback topic. It returns nothing, so it only
                // announces and cannot steer the download.
                ReleaseService::ProgressSink progress = [&events](const domain::general_dm::RollbackDownloadProgress& p) {
                    events.emit(domain::general_dm::rollback_download_progress_topic, vozira_shared::json::write_text(p));
                };
                // The sink is moved in together with both texts, as nothing here uses them
                // afterwards. The outcome reaches the caller as this command's answer, separately
                // from the progress events.
                co_return co_await app.state().get<ReleaseService>().download_rollback_installer(
                    std::move(url), std::move(version), std::move(progress));
            },
            arg<Text>("url"), arg<Text>("version")),
        async_command("prepare_update_install", &services::general_services::prepare_update_install),
        async_command("request_update_restart",
                      [](app::AppHandle& app) { return services::general_services::request_update_restart(app); }),
        async_command(
            "append_update_runtime_log",
            [](app::AppHandle& app, Text phase, vozira_shared::json::JsonValue payload)
                -> boost::asio::awaitable<Result<Text, ApiError>> {
                // Optional: what the blocking-wait pool hands back must have an empty state.
                auto append = [&app, &phase, &payload] {
                    // The Result is wrapped even when it holds an error, so the optional is filled
                    // whenever this lambda returns. A failed append thus shows in the Result
                    // inside, not as an empty optional.
                    return std::optional(services::general_services::append_update_runtime_log(
                        app.paths().app_data_dir, phase, payload));
                };
                // The lambda refers to `app`, `phase` and `payload` through this coroutine.
                // Awaiting it here keeps the frame with the two parameters in place until the
                // blocking work is done; starting it without waiting could leave those references
                // dangling. The star then unwraps the optional, and the move hands on the Result
                // without a copy.
                co_return std::move(*co_await app::run_blocking(append));
            },
            arg<Text>("phase"), arg<vozira_shared::json::JsonValue>("payload")),
        async_command("get_update_runtime_diagnostics",
                      [](app::AppHandle& app)
                          -> boost::asio::awaitable<Result<services::general_services::UpdateRuntimeDiagnostics, ApiError>> {
                          // Both addresses are taken before the work is handed over, so the state
                          // lookup happens in the coroutine and only the gathering runs in the
                          // blocking call. The pointers are copied, while the objects stay with
                          // the app.
                          auto gather = [service = &app.state().get<ReleaseService>(), paths = &app.paths()] {
                              return service->update_runtime_diagnostics(*paths);
                          };
                          co_return co_await app::run_blocking(gather);
                      }),
    };
}

}  // namespace

// Puts the whole table together, the general commands first and then group after group. No builder
// takes the app or another builder's result, so the table can be made without a running service. A
// new command is reachable only if it stands in the list here or in a group that is joined below.
std::vector<Command> program_commands() {
    using services::general_services::SettingsService;
    using services::general_services::UserGuidesService;
    namespace dm = domain::general_dm;
    // These entries bind the service functions directly. `app_stats`, `system_stats` and
    // `get_mode_manifest` do not pass through the functions of the same names in `general_api`, so
    // a change made there has no effect on this table.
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
    // The loop keeps the builder's temporary vector alive until it ends, and `auto&` reaches the
    // elements themselves, so each command is moved out, not copied. The other groups are joined
    // in the same way.
    for (auto& command : release_commands()) commands.push_back(std::move(command));
    for (auto& command : window_commands()) commands.push_back(std::move(command));
    for (auto& command : workspace_commands()) commands.push_back(std::move(command));
    for (auto& command : page_state_commands()) commands.push_back(std::move(command));
    for (auto& command : session_commands()) commands.push_back(std::move(command));
    for (auto& command : broker_connection_commands()) commands.push_back(std::move(command));
    for (auto& command : strategy_contract_commands()) commands.push_back(std::move(command));
    for (auto& command : metadata_commands()) commands.push_back(std::move(command));
    using namespace services::marketdata_services;
    // The three names must come in the order subscribe, unsubscribe, visibility. All are text
    // views, so a swap would still compile and would, for example, bind "md_unsubscribe_symbols"
    // to the subscribing lambda. The request type and its member stay at their defaults here.
    for (auto& command : subscription_commands<MarketDataPriceService>("md_subscribe_symbols", "md_unsubscribe_symbols",
                                                                       "md_set_visibility"))
        commands.push_back(std::move(command));
    // This service also answers "md_dom_snapshot", so the subscriptions and the late reading of a
    // depth book meet in the same `MarketDataDomPriceService`.
    for (auto& command : subscription_commands<MarketDataDomPriceService>(
             "md_dom_subscribe_symbols", "md_dom_unsubscribe_symbols", "md_dom_set_visibility"))
        commands.push_back(std::move(command));
    for (auto& command : subscription_commands<MarketDataGreeksService>(
             "md_greeks_subscribe_symbols", "md_greeks_unsubscribe_symbols", "md_greeks_set_visibility"))
        commands.push_back(std::move(command));
    // Surface requests have their own record, so both further template arguments are given. The
    // member pointer has to belong to the request type named before it, because `dto.*Items` is
    // applied to that type. Although the command names say symbols, what is moved into the service
    // is `items`.
    for (auto& command :
         subscription_commands<MarketDataSurfaceService, dtos::marketdata_dtos::MarketDataSurfaceSubRequestDto,
                               &dtos::marketdata_dtos::MarketDataSurfaceSubRequestDto::items>(
             "md_surface_subscribe_symbols", "md_surface_unsubscribe_symbols", "md_surface_set_visibility"))
        commands.push_back(std::move(command));
    for (auto& command : market_data_snapshot_commands()) commands.push_back(std::move(command));
    for (auto& command : order_commands()) commands.push_back(std::move(command));
    // Returning the local by name lets the vector be moved or built in place, so the commands are
    // not copied again.
    return commands;
}

// The table is made afresh on each call and handed over as a temporary. The lambdas take `app` by
// reference and their coroutines hold that reference across each await, so the app has to outlive
// the commands still running.
app::CommandHandler register_commands(app::AppHandle& app) { return command_handler(app, program_commands()); }

}  // namespace vozira_kelvo::api
