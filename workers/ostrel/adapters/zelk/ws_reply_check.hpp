#pragma once
// The back-end's verdict on a WebSocket message that the router checks itself ("auth",
// "pong", "error", strategy-add replies): "response_code" 0 is success; any other (or
// none) is the back-end's failure, under its own error code, or ZELK0002 when it names none.

#include <variant>

#include "shared/error/error_handler.hpp"
#include "shared/json/value.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::adapters::zelk {

Result<std::monostate, vozira_shared::error::ApiError> handle_zelk_ws_response_code(
    const vozira_shared::json::JsonValue& message);

}  // namespace ostrel::adapters::zelk
