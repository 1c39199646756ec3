/*
 * Connects the Zelk worker's event subjects to the services that handle them. The subjects are
 * resolved first, which fails outside mode `zelk`, so either no listener is started or all are.
 * Each listener is bound to one record type and passes the record to its handler, which works on
 * states looked up once at the start. The handlers hold those states and the app by reference, so
 * the listeners' owner has to be released before them.
 */
#include "desktop/services/broker_services/zelk_event_listeners.hpp"

#include "desktop/app/async_runtime.hpp"
#include "desktop/domain/broker_dm/broker_error_codes.hpp"
#include "desktop/services/broker_services/ws_telemetry.hpp"
#include "desktop/services/marketdata_services/market_data_price_ticks.hpp"
#include "desktop/services/marketdata_services/market_data_subscription_service.hpp"
#include "desktop/services/orders_services/order_intake.hpp"
#include "desktop/services/trades_services/trade_fill_service.hpp"
#include "desktop/services/trades_services/trader_positions.hpp"
#include "shared/nats/nats_payload/ostrel.hpp"

namespace vozira_kelvo::services::broker_services {

namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using infra::nats_manager::sub_subject_and_spawn_listener;
using marketdata_services::handle_market_data_price_tick;
using marketdata_services::handle_market_data_dom_tick;
using vozira_shared::nats::BrokerSubjects;

// The mode is read on each call, so the answer follows the configuration at that moment. An error
// from reading the mode or building the subjects is passed on unchanged; IN0001 stands for a mode
// that was read and is not `zelk`.
Result<BrokerSubjects, ApiError> default_broker_subjects(config_services::GeneralConfigService& config) {
    auto mode = config.get_mode();
    if (!mode) return std::move(mode).error();
    if (!config_services::is_zelk_mode(*mode))
        return ApiError::from_code("IN0001").with_msg("market data broker subjects only available in ZELK mode");
    auto builder = vozira_shared::nats::SubjectBuilder::create("broker", "zelk", "default");
    if (!builder) return std::move(builder).error();
    return BrokerSubjects(std::move(builder).value());
}

Result<std::monostate, ApiError> start_zelk_event_listeners(const infra::nats_manager::ListenerLifetime& owner,
                                                            app::AppHandle& app,
                                                            vozira_shared::nats::NatsConnectionManager& bus,
                                                            boost::asio::any_io_executor executor,
                                                            infra::nats_manager::ListenerRetry retry) {
    auto subjects = default_broker_subjects(app.state().get<config_services::GeneralConfigService>());
    // Every failure to get the subjects, an unreadable mode included, is reported as the missing
    // live connection; the original error is dropped.
    if (!subjects) return domain::broker_dm::live_cqg_connection_required();
    // These are references to the registered states, not copies. The handlers below capture them
    // and run after this function has returned, so the states must be registered before the call
    // and outlive the listeners.
    auto& orders = app.state().get<orders_services::OrderService>();
    auto& fills = app.state().get<trades_services::TradeFillService>();
    auto& positions = app.state().get<state::TraderPositionState>();
    // Record appears in no parameter and cannot be deduced, which is why each call names it
    // through operator(). This helper captures locals by reference and is only used during this
    // call; the handlers passed to it must not refer to locals such as `subjects`.
    auto start = [&]<class Record>(std::string subject, std::string_view label, auto handler) {
        sub_subject_and_spawn_listener<Record>(owner, bus, executor, std::move(subject), label, std::move(handler), retry);
    };
    start.template operator()<ostrel::ConnectionStatusEvent>(
        subjects->ws_conn_status(), "connection status", [&app](auto event) { handle_connection_status(app, event); });
    start.template operator()<ApiError>(subjects->ws_error_events(), "websocket error",
                                        [&app](auto error) { handle_websocket_error(app, std::move(error)); });
    start.template operator()<ostrel::WsPingStatsEvent>(subjects->ws_ping_stats(), "websocket ping_stats",
                                                        [&app](auto event) { handle_ping_stats(app, event); });
    start.template operator()<ostrel::MarketDataPriceEnvelope>(
        subjects->market_data_price_events(), "market data price",
        [&app](ostrel::MarketDataPriceEnvelope&& price) { handle_market_data_price_tick(app, std::move(price)); });
    start.template operator()<ostrel::TradeFill>(
        subjects->trade_fill_events(), "trade fill",
        [&app, &fills](ostrel::TradeFill fill) { trades_services::handle_trade_fill(app, fills, std::move(fill)); });
    start.template operator()<ostrel::MarketDataDomPrice>(
        subjects->market_data_dom_price_events(), "market data dom price",
        [&app](ostrel::MarketDataDomPrice tick) { handle_market_data_dom_tick(app, std::move(tick)); });
    // Orders do not go straight to the service like the order lists below: the handler is built by
    // the intake, which also gets the owner and the executor the listeners use.
    start.template operator()<ostrel::Order>(
        subjects->trade_order_events(), "order",
        orders_services::order_update_intake(owner, executor, "order", orders, "zelk"));
    start.template operator()<ostrel::OrderListEvent>(
        subjects->trade_order_list_events(), "order list",
        [&orders](ostrel::OrderListEvent list) { orders.handle_order_list(list, "zelk"); });
    start.template operator()<ostrel::TraderAccountPositionsPacket>(
        subjects->trade_position_events(), "trader account positions",
        [&app, &positions](ostrel::TraderAccountPositionsPacket packet) {
            trades_services::handle_trader_positions(app, positions, std::move(packet));
        });
    return std::monostate{};
}

Result<std::monostate, ApiError> spawn_zelk_event_listeners(app::AppHandle& app) {
    auto owner = std::make_shared<ZelkEventListeners>();
    // Registered before the start so that the lifetime the listeners are tied to stays alive after
    // this function returns. If the start fails, the owner remains registered without any
    // listeners.
    app.state().manage(owner);
    return start_zelk_event_listeners(owner->lifetime, app, app.state().get<vozira_shared::nats::NatsConnectionManager>(),
                                      app::async_runtime().get_executor());
}

}  // namespace vozira_kelvo::services::broker_services
