/*
 * Turns the event subjects of a broker connection's worker into changes of the program's state. A
 * call for one kind of event passes through the ensure template, which takes the connection's key,
 * builds the subject and starts a listener that decodes each message and runs a handler. The
 * handlers hold references to state owned by the app, and either apply the event here or pass it
 * to the market data, order or fill services. Calls can be repeated, as a key that is taken makes
 * the call a success without a second listener. The sign-in progress is computed separately, from
 * a snapshot of the same connection records that the handlers change.
 */
#include "desktop/services/broker_services/connection_event_listeners.hpp"

#include <algorithm>

#include "desktop/outbound_events/emit_managers.hpp"
#include "desktop/services/marketdata_services/market_data_price_ticks.hpp"
#include "desktop/services/marketdata_services/market_data_subscription_service.hpp"
#include "desktop/services/orders_services/order_intake.hpp"
#include "desktop/services/trades_services/trade_fill_service.hpp"
#include "shared/nats/nats_payload/ostrel.hpp"

namespace vozira_kelvo::services::broker_services {

namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using domain::auth_dm::LoginStartupStage;
using domain::auth_dm::LoginStartupStatus;
using domain::broker_dm::BrokerConnectionStatus;
using domain::broker_dm::kind_name;
using vozira_shared::nats::BrokerSubjects;

namespace {

constexpr std::size_t product_chunk = 100;

}  // namespace

// The kind is part of the key, so equal connection ids under two adapters stay apart: kind "cqg"
// with id "42" gives "cqg::42".
std::string listener_key(const BrokerConnectionRecord& record) {
    return kind_name(record.adapter_kind) + "::" + record.connection_id;
}

// The insert reports through `second` whether the key was new, so test and take are one step under
// the lock. With a separate lookup before it, two callers could both find the key free and both
// start a listener.
bool ListenerReservations::reserve_listener_connection(const std::string& key) {
    std::lock_guard lock(mutex_);
    return keys_.insert(key).second;
}

// Erasing a key that is not in the set does nothing, so a second release does no harm.
void ListenerReservations::release(const std::string& key) {
    std::lock_guard lock(mutex_);
    keys_.erase(key);
}

// `Record` is the type a message is decoded into, and `subject` picks which of the connection's
// subjects is listened to. The caller cannot tell a listener started now from one that existed
// before, as both return the same success.
template <class Record, class Handler>
Result<std::monostate, ApiError> ConnectionEventListeners::ensure(ListenerReservations& reservations,
                                                                  const BrokerConnectionRecord& record,
                                                                  std::string (BrokerSubjects::*subject)() const,
                                                                  std::string_view label, Handler handler) {
    const auto key = listener_key(record);
    if (!reservations.reserve_listener_connection(key)) return std::monostate{};
    auto builder = vozira_shared::nats::SubjectBuilder::create("broker", kind_name(record.adapter_kind),
                                                               record.connection_id);
    if (!builder) return std::move(builder).error();
    const BrokerSubjects subjects(std::move(builder).value());
    // The first callback gives the key back, the second tries to take it again and returns false
    // when another listener got it in between. The key is captured by value, as the local ends
    // with this call. The reservations are captured by reference and so must outlive the listener.
    infra::nats_manager::ListenerClaim claim{[&reservations, key] { reservations.release(key); },
                                             [&reservations, key] { return reservations.reserve_listener_connection(key); }};
    infra::nats_manager::sub_subject_and_spawn_listener<Record>(lifetime_, bus_, executor_, (subjects.*subject)(), label,
                                                                std::move(handler), retry_, std::move(claim));
    return std::monostate{};
}

Result<std::monostate, ApiError> ConnectionEventListeners::ensure_rtt_listener(const BrokerConnectionRecord& record) {
    auto& connections = app_.state().get<state::BrokerConnectionState>();
    // The id is copied into the handler, because events arrive long after the caller's record may
    // be gone. The connection state is captured by reference and belongs to the app.
    return ensure<ostrel::WsPingStatsEvent>(
        rtt_listener_connections_, record, &BrokerSubjects::ws_ping_stats, "vj websocket ping_stats",
        [&connections, id = record.connection_id](const ostrel::WsPingStatsEvent& event) {
            apply_ping_stats(connections, id, event);
        });
}

Result<std::monostate, ApiError> ConnectionEventListeners::ensure_conn_status_listener(
    const BrokerConnectionRecord& record) {
    auto& connections = app_.state().get<state::BrokerConnectionState>();
    return ensure<ostrel::ConnectionStatusEvent>(
        conn_status_listener_connections_, record, &BrokerSubjects::ws_conn_status, "vj websocket connection status",
        [&connections, id = record.connection_id](const ostrel::ConnectionStatusEvent& event) {
            apply_connection_status(connections, id, event);
        });
}

Result<std::monostate, ApiError> ConnectionEventListeners::ensure_product_listener(const BrokerConnectionRecord& record) {
    auto& metadata = app_.state().get<state::BrokerMetadataState>();
    // No connection id is captured: the products of every connection go into the one metadata
    // state.
    return ensure<ostrel::ProductBatchEvent>(product_listener_connections_, record, &BrokerSubjects::product_events,
                                             "vj metadata product batch",
                                             [&metadata](const ostrel::ProductBatchEvent& batch) {
                                                 merge_products_into_global_metadata(metadata, batch.products);
                                             });
}

Result<std::monostate, ApiError> ConnectionEventListeners::ensure_market_data_price_listener(
    const BrokerConnectionRecord& record) {
    // `&app = app_` binds to the app handle itself and not to this object's member, so the handler
    // does not reach through `this`. The price is moved on, as nothing here needs it afterwards.
    return ensure<ostrel::MarketDataPriceEnvelope>(
        md_price_listener_connections_, record, &BrokerSubjects::market_data_price_events, "vj market data price",
        [&app = app_](ostrel::MarketDataPriceEnvelope&& price) {
            marketdata_services::handle_market_data_price_tick(app, std::move(price));
        });
}

Result<std::monostate, ApiError> ConnectionEventListeners::ensure_market_data_dom_listener(
    const BrokerConnectionRecord& record) {
    return ensure<ostrel::MarketDataDomPrice>(
        md_dom_listener_connections_, record, &BrokerSubjects::market_data_dom_price_events, "vj market data dom price",
        [&app = app_](ostrel::MarketDataDomPrice tick) {
            marketdata_services::handle_market_data_dom_tick(app, std::move(tick));
        });
}

Result<std::monostate, ApiError> ConnectionEventListeners::ensure_order_listener(const BrokerConnectionRecord& record) {
    // Here the handler is an object made by order_update_intake. It is built before `ensure` looks
    // at the key, so a repeated call builds one too and drops it unused.
    return ensure<ostrel::Order>(order_listener_connections_, record, &BrokerSubjects::trade_order_events,
                                 "vj trade order",
                                 orders_services::order_update_intake(lifetime_, executor_, "vj trade order",
                                                                      app_.state().get<orders_services::OrderService>(),
                                                                      kind_name(record.adapter_kind)));
}

Result<std::monostate, ApiError> ConnectionEventListeners::ensure_trade_fill_listener(
    const BrokerConnectionRecord& record) {
    auto& fills = app_.state().get<trades_services::TradeFillService>();
    return ensure<ostrel::TradeFill>(trade_fill_listener_connections_, record, &BrokerSubjects::trade_fill_events,
                                     "vj trade fill", [&app = app_, &fills](ostrel::TradeFill fill) {
                                         trades_services::handle_trade_fill(app, fills, std::move(fill));
                                     });
}

Result<std::monostate, ApiError> ConnectionEventListeners::ensure_trade_realtime_listeners_preconnected(
    const BrokerConnectionRecord& record) {
    // When the order listener fails, the fill listener is not tried. A later
    // ensure_connected_listeners call finds the keys taken here and passes over them.
    if (auto order = ensure_order_listener(record); !order) return order;
    return ensure_trade_fill_listener(record);
}

Result<std::monostate, ApiError> ConnectionEventListeners::ensure_connected_listeners(
    const BrokerConnectionRecord& record) {
    using Ensure = Result<std::monostate, ApiError> (ConnectionEventListeners::*)(const BrokerConnectionRecord&);
    // The position in this table is the starting order, and a new kind of listener is started on
    // connect only once it is entered here.
    constexpr Ensure in_order[] = {&ConnectionEventListeners::ensure_rtt_listener,
                                   &ConnectionEventListeners::ensure_conn_status_listener,
                                   &ConnectionEventListeners::ensure_market_data_price_listener,
                                   &ConnectionEventListeners::ensure_market_data_dom_listener,
                                   &ConnectionEventListeners::ensure_order_listener,
                                   &ConnectionEventListeners::ensure_trade_fill_listener,
                                   &ConnectionEventListeners::ensure_product_listener};
    // An error leaves the listeners started before it running. The next call skips those by their
    // keys and goes on to the rest.
    for (auto ensure_one : in_order)
        if (auto started = (this->*ensure_one)(record); !started) return started;
    return std::monostate{};
}

void apply_ping_stats(state::BrokerConnectionState& connections, const std::string& connection_id,
                      const ostrel::WsPingStatsEvent& event) {
    // The status is tested inside the update, on the stored record itself. A ping that arrives
    // after the connection failed would otherwise bring back the round trip that
    // apply_connection_status has cleared.
    connections.update(connection_id, [&](BrokerConnectionRecord& stored) {
        if (stored.status == BrokerConnectionStatus::connected) stored.rtt_ms = event.rtt_ms;
    });
}

void apply_connection_status(state::BrokerConnectionState& connections, const std::string& connection_id,
                             const ostrel::ConnectionStatusEvent& event) {
    using ostrel::ConnectionStatus;
    // Both of these end as `failed` in the record; every other reported status is ignored.
    if (event.status != ConnectionStatus::failed && event.status != ConnectionStatus::disconnected) return;
    connections.update(connection_id, [&](BrokerConnectionRecord& stored) {
        // Only a connected record changes. A connection still connecting keeps its status, and a
        // repeated report finds `failed` and returns, so the first reason stays.
        if (stored.status != BrokerConnectionStatus::connected) return;
        stored.status = BrokerConnectionStatus::failed;
        stored.rtt_ms.reset();
        // Without a reason code the earlier last_error is kept.
        if (event.reason_code) stored.last_error = std::string(vozira_shared::json::wire_string(*event.reason_code));
    });
}

void merge_products_into_global_metadata(state::BrokerMetadataState& metadata,
                                         const std::vector<ostrel::Product>& products) {
    // 250 products go out as 0 to 99, 100 to 199 and 200 to 249. An empty list makes no call at
    // all.
    for (std::size_t at = 0; at < products.size(); at += product_chunk) {
        // The minimum keeps the last chunk from running past the end of the list.
        const auto end = products.begin() + static_cast<std::ptrdiff_t>(std::min(at + product_chunk, products.size()));
        metadata.upsert_products(std::vector<ostrel::Product>(products.begin() + static_cast<std::ptrdiff_t>(at), end));
    }
}

LoginStartupStatus login_startup_status(LoginStartupStage stage, const state::BrokerConnectionState& connections) {
    // Works on one snapshot, so the counts below agree with each other even if a listener changes
    // a record meanwhile.
    auto records = connections.all_records();
    // This order decides the order of the connecting names collected below.
    domain::broker_dm::sort_by_display_name(records);
    std::vector<std::string> adapters;
    for (const auto& record : records) adapters.push_back(kind_name(record.adapter_kind));
    // std::unique drops only neighbouring duplicates, so the names must be sorted first. Three
    // connections of two kinds give two adapters.
    std::ranges::sort(adapters);
    adapters.erase(std::unique(adapters.begin(), adapters.end()), adapters.end());

    LoginStartupStatus status;
    status.stage = stage;
    // The same list counts as starting in the first case and as ready in the other stages, while
    // session_authenticating reports neither.
    if (stage == LoginStartupStage::adapter_starting) status.adapters_starting = adapters;
    else if (stage != LoginStartupStage::session_authenticating) status.adapters_ready = adapters;
    status.total_saved_connections = static_cast<std::uint32_t>(records.size());
    // The groups can add up to less than the total: a configured or disconnected record without
    // ready credentials is counted only there. With one connected, one failed, one connecting and
    // two disconnected, of which one has credentials, the total is 5 but the groups hold 4.
    for (const auto& record : records) {
        switch (record.status) {
            case BrokerConnectionStatus::connected: ++status.connected_connections; break;
            case BrokerConnectionStatus::failed: ++status.failed_connections; break;
            case BrokerConnectionStatus::connecting:
                status.connecting_connection_names.push_back(record.display_name);
                break;
            case BrokerConnectionStatus::configured:
            case BrokerConnectionStatus::disconnected:
                if (record.credentials_ready) ++status.waiting_connections;
                break;
        }
    }
    return status;
}

void emit_login_startup_status(app::AppHandle& app, LoginStartupStage stage,
                               const state::BrokerConnectionState& connections) {
    outbound_events::EmitLoginStartupManager::emit_status(app, login_startup_status(stage, connections));
}

}  // namespace vozira_kelvo::services::broker_services
