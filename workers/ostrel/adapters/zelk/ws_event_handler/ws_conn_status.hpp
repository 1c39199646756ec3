#pragma once
// The session's connection-status events on sys.conn: the WebSocket client's status
// callback and the router's "connected" / "failed, auth_failed" both go through it. A
// desktop that may have missed some (its bus went down) asks for the last one on sys.conn.req.

#include "workers/ostrel/adapters/event_publisher.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/handler_types.hpp"
#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters::zelk {

ConnStatusPublisher build_conn_status_publisher(EventPublisher events, std::string conn_status_subject);

}  // namespace ostrel::adapters::zelk
