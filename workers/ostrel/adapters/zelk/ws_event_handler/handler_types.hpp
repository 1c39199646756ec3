#pragma once
// The shapes of the Zelk session's message handlers, which the router calls on the
// session's task, one message at a time.

#include <functional>
#include <optional>
#include <variant>

#include "shared/error/error_handler.hpp"
#include "shared/json/value.hpp"
#include "shared/nats/nats_payload/ostrel/connection.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::adapters::zelk {

using vozira_shared::error::ApiError;
using vozira_shared::nats::nats_payload::ostrel::ConnectionReasonCode;
using vozira_shared::nats::nats_payload::ostrel::ConnectionStatus;

// Handles one parsed message: works synchronously, hands publishing on, never waits.
using WsEventHandler = std::function<Result<std::monostate, ApiError>(const vozira_shared::json::JsonValue& message)>;

// Publishes a connection status with an optional reason.
using ConnStatusPublisher =
    std::function<Result<std::monostate, ApiError>(ConnectionStatus, std::optional<ConnectionReasonCode>)>;

}  // namespace ostrel::adapters::zelk
