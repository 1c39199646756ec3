#pragma once
// The seven event subjects of each connected broker connection's worker in mode `vj` (ping
// statistics, connection status, product batches, prices, depth, orders, fills), each listened to once per
// connection for the whole run, by listener key: the adapter kind, "::" and the connection
// id. A key is checked and taken under one lock, so of concurrent calls exactly one starts
// the listener; a refused subscription gives the key back, so the next connect tries at
// once while the listener itself keeps trying. Also here: merging a connection's products
// into the product metadata, and the sign-in's progress over the saved connections.

#include <boost/asio/any_io_executor.hpp>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "desktop/app/app_handle.hpp"
#include "desktop/domain/auth_dm/auth_dm.hpp"
#include "desktop/domain/broker_dm/broker_connection_dm.hpp"
#include "desktop/infra/nats_manager/event_listener.hpp"
#include "desktop/state/broker_state/broker_connection_state.hpp"
#include "desktop/state/broker_state/metadata_state.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/connection.hpp"
#include "shared/nats/subjects_builder/ostrel_subjects.hpp"

namespace vozira_kelvo::services::broker_services {

using domain::broker_dm::BrokerConnectionRecord;
using vozira_shared::Result;
using vozira_shared::error::ApiError;

// The lower-case adapter kind, "::", the connection id as stored.
std::string listener_key(const BrokerConnectionRecord& record);

// The connections one listener serves, by listener key.
class ListenerReservations {
public:
    // True when the key was taken now, false when it was taken already.
    bool reserve_listener_connection(const std::string& key);
    void release(const std::string& key);

private:
    std::mutex mutex_;
    std::set<std::string> keys_;
};

class ConnectionEventListeners {
public:
    // Listeners run on `executor` and subscribe on `bus`'s shared client; their handlers
    // take the states they update from `app`. Every listener started here ends once this
    // object is gone, so `bus` and those states need only outlive it.
    ConnectionEventListeners(app::AppHandle& app, vozira_shared::nats::NatsConnectionManager& bus,
                             boost::asio::any_io_executor executor, infra::nats_manager::ListenerRetry retry = {})
        : app_(app), bus_(bus), executor_(std::move(executor)), retry_(retry) {}

    // Each starts its listener for the record's connection unless it is started already, and
    // returns before the subscription is in place; an error only when the subject cannot be built.
    Result<std::monostate, ApiError> ensure_rtt_listener(const BrokerConnectionRecord& record);
    Result<std::monostate, ApiError> ensure_conn_status_listener(const BrokerConnectionRecord& record);
    Result<std::monostate, ApiError> ensure_product_listener(const BrokerConnectionRecord& record);
    Result<std::monostate, ApiError> ensure_market_data_price_listener(const BrokerConnectionRecord& record);
    Result<std::monostate, ApiError> ensure_market_data_dom_listener(const BrokerConnectionRecord& record);
    Result<std::monostate, ApiError> ensure_order_listener(const BrokerConnectionRecord& record);
    Result<std::monostate, ApiError> ensure_trade_fill_listener(const BrokerConnectionRecord& record);

    // The order listener, then the fill listener: before a connect, so that no order or
    // fill of the new session goes unheard.
    Result<std::monostate, ApiError> ensure_trade_realtime_listeners_preconnected(const BrokerConnectionRecord& record);
    // All seven, in the order of a connected connection; the first error ends it.
    Result<std::monostate, ApiError> ensure_connected_listeners(const BrokerConnectionRecord& record);

private:
    template <class Record, class Handler>
    Result<std::monostate, ApiError> ensure(ListenerReservations& reservations, const BrokerConnectionRecord& record,
                                            std::string (vozira_shared::nats::BrokerSubjects::*subject)() const,
                                            std::string_view label, Handler handler);

    app::AppHandle& app_;
    vozira_shared::nats::NatsConnectionManager& bus_;
    const boost::asio::any_io_executor executor_;
    const infra::nats_manager::ListenerRetry retry_;
    ListenerReservations rtt_listener_connections_;
    ListenerReservations conn_status_listener_connections_;
    ListenerReservations product_listener_connections_;
    ListenerReservations md_price_listener_connections_;
    ListenerReservations md_dom_listener_connections_;
    ListenerReservations order_listener_connections_;
    ListenerReservations trade_fill_listener_connections_;
    infra::nats_manager::ListenerLifetime lifetime_;  // last: its listeners end before the above goes
};

// A connection's ping statistics: its round trip, kept only while it is connected.
void apply_ping_stats(state::BrokerConnectionState& connections, const std::string& connection_id,
                      const vozira_shared::nats::nats_payload::ostrel::WsPingStatsEvent& event);

// A connected connection whose worker reports its session failed (or gone) is marked
// `failed` with the reason, its round trip dropped, so no request is sent its way any more.
void apply_connection_status(state::BrokerConnectionState& connections, const std::string& connection_id,
                             const vozira_shared::nats::nats_payload::ostrel::ConnectionStatusEvent& event);

// Hands the products to the metadata in consecutive chunks of at most 100, in list order.
void merge_products_into_global_metadata(state::BrokerMetadataState& metadata,
                                         const std::vector<vozira_shared::nats::nats_payload::ostrel::Product>& products);

// The sign-in's progress at `stage` over the saved connections as they stand.
domain::auth_dm::LoginStartupStatus login_startup_status(domain::auth_dm::LoginStartupStage stage,
                                                         const state::BrokerConnectionState& connections);

// Sends login_startup_status on "frontend:auth:login-startup".
void emit_login_startup_status(app::AppHandle& app, domain::auth_dm::LoginStartupStage stage,
                               const state::BrokerConnectionState& connections);

}  // namespace vozira_kelvo::services::broker_services
