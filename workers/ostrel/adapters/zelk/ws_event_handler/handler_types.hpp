#pragma once
// The shapes of the Zelk session's message handlers, which the router calls on the
// session's task, one message at a time.

#include <functional>
#include <optional>
#include <variant>

#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/connection.hpp"
#include "workers/ostrel/adapters/zelk/response.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::adapters::zelk {

using vozira_shared::error::ApiError;
using vozira_shared::nats::nats_payload::ostrel::ConnectionReasonCode;
using vozira_shared::nats::nats_payload::ostrel::ConnectionStatus;

// Handles one message, checked to be well-formed JSON: works synchronously, hands
// publishing on, never waits. Its record is read from the message's "result"
// (ZelkDocument::read_member), straight from the received text.
using WsEventHandler = std::function<Result<std::monostate, ApiError>(const ZelkDocument& message)>;

// Publishes a connection status with an optional reason.
using ConnStatusPublisher =
    std::function<Result<std::monostate, ApiError>(ConnectionStatus, std::optional<ConnectionReasonCode>)>;

}  // namespace ostrel::adapters::zelk
