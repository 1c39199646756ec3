#pragma once
// The sender of the live Zelk WebSocket session's command channel: request handlers and
// the session put complete WebSocket commands (JSON texts) here, an order with the
// receipt that answers its sender once it is known whether it left.

#include <string>

#include "workers/ostrel/runtime/unbounded_channel.hpp"
#include "workers/ostrel/ws/ws_command.hpp"

namespace ostrel::state {

using WsCommandSender = runtime::UnboundedSender<ws::WsCommand>;

// Installs the sender of a new session, releasing the one before it (when that was its
// channel's last sender, the old session sees the end of its commands). The new session
// is not authenticated yet.
void set_ws_command_sender(WsCommandSender sender);

// Releases the installed sender, as a session that ends does: its channel belongs to the
// session's executor, which must not be outlived by this process-wide slot.
void clear_ws_command_sender();

// The installed session's own word on whether its current connection is authenticated:
// true once the back-end accepted it, false again as soon as the connection is lost.
void set_ws_session_authenticated(bool authenticated);

// Queues the command on the live session's channel. False, with a warning that names no
// part of the command, when no session has installed its sender or its session has ended:
// the caller decides what a lost command means (and withdraws its receipt).
bool send_ws_command(ws::WsCommand command);

// Queues the command only while the session is authenticated on its current connection:
// an order must never wait through a reconnection to leave minutes later, and a
// subscription is asked for again after every authentication anyway. False (with the
// same warning) otherwise.
bool send_authenticated_ws_command(ws::WsCommand command);

}  // namespace ostrel::state
