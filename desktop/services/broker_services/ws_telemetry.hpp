#pragma once
// The handlers of the workers' connection telemetry. The Zelk worker's WebSocket status,
// errors and ping reports are kept in the worker status and ping states and passed on to
// the pages, and missed pongs derive a status of their own (lost at 3 in a row, back at 0);
// a mode-`vj` connection's ping reports only refresh its round-trip time.

#include <cstdint>
#include <string>

#include "desktop/app/app_handle.hpp"
#include "desktop/infra/nats_manager/nats_supervisor.hpp"
#include "desktop/services/broker_services/ack_wait.hpp"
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
// The error recorded and sent to the pages; a broker's refusal of subscriptions releases
// them first (see release_refused_contracts), and its refusal of an order's command is
// audited and ends the command's watch (OrderService::handle_refusal).
void handle_websocket_error(app::AppHandle& app, vozira_shared::error::ApiError error);
void handle_ping_stats(app::AppHandle& app, vozira_shared::nats::nats_payload::ostrel::WsPingStatsEvent event);

// A worker process that ended on its own. A dead Zelk worker reports nothing more, so a
// status still saying its session is up (or coming up) turns into failed with peer_closed;
// one already down stays as it is. Other workers' ends change nothing here.
void handle_worker_exit(app::AppHandle& app, const std::string& worker_key);

// The Zelk worker being started again after it ended on its own: reconnecting (peer_closed)
// with the attempt, or, once the bound is spent, failed with the relaunch given up.
void show_worker_relaunch(app::AppHandle& app, vozira_shared::nats::nats_payload::ostrel::WorkerRelaunch relaunch);

// How long the Zelk worker is asked for its status once the bus server runs again.
AckWaitParams worker_status_wait();

// The bus server's fate. While it is down the session is out of reach (reconnecting), and
// when it stays down, failed. Once it runs again the status is at once what the worker last
// said of its session (disconnected when it said nothing): the bus coming back says nothing
// of the session. Then the worker is asked (within `wait`) for its session's status, which
// may have changed while no report could arrive, and its answer is taken as its report.
void handle_bus_server_state(app::AppHandle& app, infra::nats_manager::BusServerState state,
                             AckWaitParams wait = worker_status_wait());

// Mode `vj`: the round-trip time of one connection's ping report, kept only while that
// connection is connected; nothing is derived or emitted.
void handle_connection_rtt(app::AppHandle& app, const std::string& connection_id,
                           const vozira_shared::nats::nats_payload::ostrel::WsPingStatsEvent& event);

}  // namespace vozira_kelvo::services::broker_services
