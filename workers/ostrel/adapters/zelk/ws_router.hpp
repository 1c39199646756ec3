#pragma once
// The Zelk session's message router: the WebSocket client hands it every received frame,
// in order, on the session's task. It parses the frame, answers the back-end's
// device-data request, judges the authentication reply (status "connected", automatic
// subscriptions, market-data re-subscription, or the failure that decides whether the
// session re-authenticates or ends) and dispatches pushed records to their handlers by
// "type". It never publishes errors itself: what it returns goes back to the client.

#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shared/nats/nats_payload/enum_mappings.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/handler_types.hpp"
#include "workers/ostrel/ws/ws_client.hpp"

namespace ostrel::adapters::zelk {

// The handlers of the pushed records, by message type; an empty slot leaves its messages
// unhandled (logged, success).
struct RecordHandlers {
    WsEventHandler price;     // "MarketDataPrice"
    WsEventHandler dom;       // "MarketDataDOMPrice"
    WsEventHandler fill;      // "pbFillInfo"
    WsEventHandler order;     // "pbOrderInfo", "pbStrategyOrderInfo"
    WsEventHandler position;  // "pbTraderAccountPositionPacket"
};

struct RouterParts {
    ConnStatusPublisher status_publisher;
    WsEventHandler pong_handler;
    RecordHandlers records;
    // Runs the automatic subscriptions' delayed task.
    boost::asio::any_io_executor executor;
    // The back-end's current enumeration mappings, for the device-data answer.
    std::function<std::optional<vozira_shared::nats::nats_payload::enum_mappings::EnumMappings>()> enum_mappings;
};

using MessageRouter = std::function<Result<std::monostate, ApiError>(ws::WsMessage)>;

// One router per session: its authenticated mark, set by the first successful "auth"
// reply, holds across the session's reconnections.
MessageRouter build_zelk_ws_handlers(RouterParts parts);

bool is_trade_order_message(std::string_view type);

// The error of a refused authentication: the reply's "error_code" when it is a text, else
// AU0110, with `text` as its message and no key.
ApiError auth_failure_error(const ZelkDocument& message, std::string text);

}  // namespace ostrel::adapters::zelk
