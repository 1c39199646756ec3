#pragma once
// The handlers of the workers' connection telemetry. The Zelk worker's WebSocket status,
// errors and ping reports are kept in the worker status and ping states and passed on to
// the pages, and missed pongs derive a status of their own (lost at 3 in a row, back at 0);
// a mode-`vj` connection's ping reports only refresh its round-trip time.

#include <cstdint>
#include <string>

#include "desktop/app/app_handle.hpp"
#include "desktop/state/broker_state/broker_connection_state.hpp"
#include "desktop/state/broker_state/ws_status_state.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/connection.hpp"

namespace vozira_kelvo::services::broker_services {

inline constexpr std::uint64_t missed_pong_limit = 3;

// Keeps a copy of a worker's WebSocket error for the failure it belongs to (or as pending)
// and gives the error back for the pages.
vozira_shared::error::ApiError record_websocket_error(state::BrokerWsStatusState& status,
                                                      vozira_shared::error::ApiError error);

void handle_connection_status(app::AppHandle& app, vozira_shared::nats::nats_payload::ostrel::ConnectionStatusEvent event);
void handle_websocket_error(app::AppHandle& app, vozira_shared::error::ApiError error);
void handle_ping_stats(app::AppHandle& app, vozira_shared::nats::nats_payload::ostrel::WsPingStatsEvent event);

// Mode `vj`: the round-trip time of one connection's ping report, kept only while that
// connection is connected; nothing is derived or emitted.
void handle_connection_rtt(app::AppHandle& app, const std::string& connection_id,
                           const vozira_shared::nats::nats_payload::ostrel::WsPingStatsEvent& event);

}  // namespace vozira_kelvo::services::broker_services
