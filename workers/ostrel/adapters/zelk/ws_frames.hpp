#pragma once
// The frames the worker sends on the Zelk WebSocket: one compact JSON object per text
// message, its members in ascending order of name ("data", "event", "request_guid", …),
// with a fresh random request_guid in every frame.

#include <string>
#include <string_view>

#include "shared/json/value.hpp"

namespace ostrel::adapters::zelk {

// A command frame: {"data": data, "event": event, "request_guid": new UUID}.
std::string command_frame(std::string_view event, vozira_shared::json::JsonValue data);

// The connection's first frame: the "session:authenticate" command with no data and the
// token as a top-level member after "request_guid". It carries a secret: never log it.
std::string auth_frame(std::string_view token);

// The heartbeat: the "ping" command with no data.
std::string ping_frame();

}  // namespace ostrel::adapters::zelk
