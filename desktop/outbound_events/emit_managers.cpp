/*
 * Turns typed records into events for the pages and passes them to EventBusManager. Each method
 * fixes the topic and the event kind for its record, and send wraps the two into an Event of the
 * record's type. Where a record is logged, log_received runs first, because send usually moves the
 * record away. Orders with a queue key take a different road, emit_latest_to_frontend, which lets
 * the shell replace a held version with a newer one.
 */
#include "desktop/outbound_events/emit_managers.hpp"

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "desktop/domain/trade_dm/order_key.hpp"
#include "desktop/outbound_events/event_bus.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::outbound_events {

namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using domain::events_dm::ErrorEvent;
using domain::events_dm::ErrorTopic;
using domain::events_dm::Event;
using domain::events_dm::EventKind;
using domain::events_dm::FrontendEvent;
using domain::events_dm::FrontendTopic;
using domain::events_dm::WsEvent;
using domain::events_dm::WsTopic;

namespace {

constexpr vozira_shared::utils::Logger outbound_log{"vozira_kelvo::outbound_events"};

using vozira_shared::utils::LogLevel;

// One record at `level`: the message followed by the record's debug text.
template <class Record>
void log_received(std::string_view message, const Record& record, LogLevel level = LogLevel::info) {
    // Checked before the text is built, so a disabled level does not pay for turning the whole
    // record into debug text.
    if (!outbound_log.enabled(level)) return;
    vozira_shared::utils::log(level, outbound_log.target(),
                              std::string(message) + vozira_shared::json::debug_text(record));
}

// Record is deduced as a reference when the caller passes an lvalue, so remove_cvref_t strips it:
// the Event then owns its record, copied from an lvalue or moved from an rvalue. The topic travels
// as its wire string.
template <class Topic, class Record>
void send(app::AppHandle& app, Topic topic, EventKind kind, Record&& record) {
    EventBusManager::emit_to_frontend(app, vozira_shared::json::wire_string(topic),
                                      Event<std::remove_cvref_t<Record>>{kind, std::forward<Record>(record)});
}

}  // namespace

void EmitMarketDataPriceManager::emit_price(app::AppHandle& app, ostrel::MarketDataPrice&& price) {
    send(app, WsTopic::md_price, WsEvent::trade_md_price_update, std::move(price));
}

// Metadata has a topic of its own, so a page can listen to it without receiving the price ticks.
void EmitMarketDataPriceManager::emit_price_metadata(app::AppHandle& app,
                                                     domain::events_dm::MarketDataPriceMetadata metadata) {
    send(app, WsTopic::md_price_metadata, WsEvent::trade_md_price_metadata_update, std::move(metadata));
}

void EmitMarketDataDomPriceManager::emit_dom(app::AppHandle& app, ostrel::MarketDataDomPrice dom) {
    // Depth comes many frames a second per contract: whole frames only where debugging asks.
    log_received("[MD] Received market data DOM tick: ", dom, LogLevel::debug);
    // Must stay after the log call, since the record is moved out here.
    send(app, WsTopic::md_dom, WsEvent::trade_md_dom_price_update, std::move(dom));
}

void EmitMarketDataGreeksManager::emit_greeks(app::AppHandle& app, dtos::marketdata_dtos::MarketDataGreeks greeks) {
    send(app, WsTopic::md_greeks, WsEvent::trade_md_greeks_update, std::move(greeks));
}

// The whole batch leaves as a single event, unlike positions, which are split into one event each.
void EmitMarketDataSurfaceManager::emit_batch(app::AppHandle& app,
                                              dtos::marketdata_dtos::MarketDataIvSurfaceBatch batch) {
    send(app, WsTopic::md_surface, WsEvent::trade_md_surface_batch_update, std::move(batch));
}

// Status and ping statistics share the ws_telemetry topic, so a listener has to tell them apart by
// event kind.
void EmitWsManager::emit_status(app::AppHandle& app, ostrel::ConnectionStatusEvent event) {
    log_received("[WS] Received connection status event: ", event);
    send(app, WsTopic::ws_telemetry, WsEvent::trade_ws_status, std::move(event));
}

void EmitWsManager::emit_ping_stats(app::AppHandle& app, domain::events_dm::TradeWsPingTelemetry stats) {
    log_received("[WS] Received websocket ping stats event: ", stats);
    // Passed without a move, so the event holds a copy of the statistics.
    send(app, WsTopic::ws_telemetry, WsEvent::trade_ws_ping_stats, stats);
}

// Sent without a key, so the shell is not told that a later alert may stand in for this one.
void EmitOrderAlertManager::emit_alert(app::AppHandle& app, domain::trade_dm::OrderAlertWithSeq alert) {
    send(app, WsTopic::order_alerts, WsEvent::trade_order_alert_update, std::move(alert));
}

void EmitOrderAuditManager::emit_event(app::AppHandle& app, dtos::orders_dtos::OrderAuditEvent event) {
    send(app, FrontendTopic::orders_audit, FrontendEvent::order_audit_event_appended, std::move(event));
}

void EmitTraderPositionManager::emit_positions(app::AppHandle& app,
                                               std::vector<ostrel::TraderAccountPosition> positions) {
    // The list is owned by this call, so its elements can be moved out one by one. Three positions
    // give three events, and one that the bus drops does not stop those after it.
    for (auto& position : positions) send(app, WsTopic::positions, WsEvent::trade_position_update, std::move(position));
}

// Uses the same topic as the updates and differs only in the event kind; the full position record
// is sent, not just an identifier.
void EmitTraderPositionManager::emit_removals(app::AppHandle& app, std::vector<ostrel::TraderAccountPosition> positions) {
    for (auto& position : positions) send(app, WsTopic::positions, WsEvent::trade_position_removal, std::move(position));
}

void EmitOrderManager::emit_order(app::AppHandle& app, domain::trade_dm::OrderWithSeq order) {
    // The key is taken while the order is still whole, because both branches below move it into
    // the event.
    const auto key = domain::trade_dm::order_queue_key(order.order);
    // Without a key the shell could not tell which order a newer version replaces, so the order
    // goes out as an ordinary event.
    if (!key) return send(app, WsTopic::orders, WsEvent::trade_order_update, std::move(order));
    EventBusManager::emit_latest_to_frontend(
        app, vozira_shared::json::wire_string(WsTopic::orders), *key,
        Event<domain::trade_dm::OrderWithSeq>{WsEvent::trade_order_update, std::move(order)});
}

void EmitTradeFillManager::emit_fill(app::AppHandle& app, domain::trade_dm::TradeFillWithSeq fill) {
    log_received("[TradeFill] Received trade fill: ", fill);
    send(app, WsTopic::trades_fills, WsEvent::trade_fill_update, std::move(fill));
}

// Shares the trades_fills topic with plain fills; the separate kind is what lets a page tell a
// normalization from a new fill.
void EmitTradeFillManager::emit_fill_normalization(app::AppHandle& app, domain::trade_dm::TradeFillWithSeq fill) {
    log_received("[TradeFill] Received trade fill normalization: ", fill);
    send(app, WsTopic::trades_fills, WsEvent::trade_fill_normalization_update, std::move(fill));
}

void EmitLoginStartupManager::emit_status(app::AppHandle& app, domain::auth_dm::LoginStartupStatus status) {
    send(app, FrontendTopic::auth_login_startup, FrontendEvent::login_startup_status_update, std::move(status));
}

// This is the topic the bus uses for its own failure reports, so if the shell refuses this event,
// the bus sends no further report about it.
void EmitErrorManager::emit_error(app::AppHandle& app, vozira_shared::error::ApiError error) {
    log_received("[WS] Received websocket error event: ", error);
    send(app, ErrorTopic::sys_error, ErrorEvent::system_error, std::move(error));
}

}  // namespace vozira_kelvo::outbound_events
