#pragma once
// The broker session's last reported connection status, kept for a desktop that asks for it:
// its bus may have gone down meanwhile, and the status events published then never reached
// it. "disconnected" until a session reports.

#include "shared/nats/nats_payload/ostrel/connection.hpp"

namespace ostrel::state {

using vozira_shared::nats::nats_payload::ostrel::ConnectionStatusEvent;

void set_ws_session_status(ConnectionStatusEvent status);
ConnectionStatusEvent ws_session_status();

}  // namespace ostrel::state
