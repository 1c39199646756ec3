#pragma once
// The sender of the live Zelk WebSocket session's command channel: request handlers and
// the session put complete WebSocket commands (JSON texts) here.

#include <string>

#include "workers/ostrel/runtime/unbounded_channel.hpp"

namespace ostrel::state {

using WsCommandSender = runtime::UnboundedSender<std::string>;

// Installs the sender of a new session, releasing the one before it (when that was its
// channel's last sender, the old session sees the end of its commands).
void set_ws_command_sender(WsCommandSender sender);

// Releases the installed sender, as a session that ends does: its channel belongs to the
// session's executor, which must not be outlived by this process-wide slot.
void clear_ws_command_sender();

// Queues the command on the live session's channel. False, with a warning that names no
// part of the command, when no session has installed its sender or its session has ended:
// the caller decides what a lost command means (an order answers with an error).
bool send_ws_command(std::string command);

}  // namespace ostrel::state
