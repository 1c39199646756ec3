#include "workers/ostrel/adapters/zelk/ws_event_handler/request_handlers.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/zelk/reply.hpp"
#include "workers/ostrel/adapters/zelk/state/enum_mappings_state.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/market_data.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/order_request.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/outright_order_ops.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/strategy_order_ops.hpp"
#include "workers/ostrel/adapters/zelk/ws_subscriptions.hpp"
#include "workers/ostrel/state/ws_command_bus.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace asio = boost::asio;
using service::HandlerResult;
using service::NatsClient;
using service::NatsMessage;
using vozira_shared::error::ErrorCode;
using vozira_shared::nats::Empty;

constexpr vozira_shared::utils::Logger md_log{"ostrel::adapters::zelk::ws_event_handler::market_data"};
constexpr vozira_shared::utils::Logger order_log{"ostrel::adapters::zelk::ws_event_handler::order_ops"};

// A success acknowledgement carries no data: {"ok":true}.
service::NatsAck<Empty> done() { return service::NatsAck<Empty>{true, std::nullopt, std::nullopt}; }

HandlerResult answer_refusal(const NatsClient& client, std::string_view reply, RequestRefusal refusal,
                             const vozira_shared::utils::Logger& log) {
    log.warn(refusal.log_message, {{refusal.log_field, refusal.log_value}});
    return send_ack(client, reply, error_ack<Empty>(std::move(refusal.error)),
                    ErrorCode::unchecked(refusal.reply_failure_code), refusal.reply_failure_context);
}

std::string symbols_text(const std::vector<std::string>& symbols) {
    std::string text;
    for (const auto& symbol : symbols) {
        if (!text.empty()) text += ',';
        text += symbol;
    }
    return text;
}

std::string_view action_name(vozira_shared::nats::nats_payload::ostrel::MarketDataActionKind action) {
    return vozira_shared::json::Codec<decltype(action)>::table.wire[static_cast<std::size_t>(action)];
}

struct MarketDataTexts {
    std::string_view no_reply_log;
    std::string_view received_log;
    std::string_view ack_failure_context;
};

HandlerResult answer_market_data_request(const NatsClient& client, const NatsMessage& message, MarketDataStream stream,
                                         const MarketDataTexts& texts) {
    if (message.reply().empty()) {
        md_log.warn(texts.no_reply_log);
        return std::monostate{};
    }
    auto action = read_market_data_request(message.data(), stream);
    if (!action) return answer_refusal(client, message.reply(), std::move(action).error(), md_log);
    // The back-end command a change makes is the information line; a request is for debugging.
    md_log.debug(texts.received_log, {{"service", action->service},
                                      {"source_id", action->source_id},
                                      {"symbols", vozira_shared::utils::capped_for_log(symbols_text(action->symbols))},
                                      {"action", action_name(action->action)}});
    // Without an authenticated session the commands are dropped: the registry keeps the
    // change, and every authentication asks for what it holds.
    apply_market_data_request(*action, stream, [](std::string command) {
        ostrel::state::send_authenticated_ws_command(std::move(command));
    });
    return send_ack(client, message.reply(), done(), ErrorCode::unchecked("MD1000"), texts.ack_failure_context);
}

struct OrderTexts {
    std::string_view no_reply_log;
    std::string_view sent_log;             // followed by the command
    std::string_view not_sent_log;
    std::string_view not_written_log;
    std::string_view success_code;         // also the code of the not-sent refusal
    std::string_view ack_failure_context;
};

using OrderCommand = Result<std::string, RequestRefusal> (*)(const ZelkEnumCodes&, std::string_view body,
                                                             std::string_view request_guid);

// The acknowledgement of an order the session took, sent where its receipt is settled:
// `ok` once the frame was written whole, the error acknowledgement when its connection
// ended first. The answer leaves before the order's log line is made. The receipt keeps
// the request itself, so that it is released after the answer: releasing a message wakes
// the client library's collector thread, which cost the session 12-22 us before it
// could write the order's frame.
ostrel::ws::WriteReceipt acknowledging_receipt(const NatsClient& client, std::shared_ptr<const NatsMessage> kept,
                                       const OrderTexts& texts, std::string request_guid, std::string command) {
    return ostrel::ws::WriteReceipt([client, kept = std::move(kept), texts, request_guid = std::move(request_guid),
                             command = std::move(command)](bool written) {
        auto ack = written ? done() : error_ack<Empty>(order_not_written_error(texts.success_code));
        auto sent = send_ack(client, kept->reply(), std::move(ack), ErrorCode::unchecked(texts.success_code),
                             texts.ack_failure_context);
        if (written) order_log.info(std::string(texts.sent_log) + command);
        else order_log.warn(texts.not_written_log, {{"request_guid", request_guid}});
        if (!sent) order_log.warn(sent.error().text);
    });
}

// Answers `ok` only once the session wrote the order's frame whole; an order that no
// session took, or whose connection ended first, gets the error acknowledgement. The
// session sends the answer itself, the moment it knows.
asio::awaitable<HandlerResult> answer_order_request(const NatsClient& client, NatsMessage message,
                                                    const OrderTexts& texts, OrderCommand command_of) {
    if (message.reply().empty()) {
        order_log.warn(texts.no_reply_log);
        co_return std::monostate{};
    }
    auto request_guid = vozira_shared::nats::new_request_id();
    auto codes = state::get_enum_codes();
    auto command = command_of(*codes, message.data(), request_guid);
    if (!command) co_return answer_refusal(client, message.reply(), std::move(command).error(), order_log);
    const auto request = std::make_shared<const NatsMessage>(std::move(message));
    auto receipt = acknowledging_receipt(client, request, texts, request_guid, *command);
    queue_due_trade_subscriptions();
    if (ostrel::state::send_authenticated_ws_command({std::move(command).value(), receipt})) co_return std::monostate{};
    receipt.withdraw();
    order_log.warn(texts.not_sent_log, {{"request_guid", request_guid}});
    co_return send_ack(client, request->reply(), error_ack<Empty>(order_not_sent_error(texts.success_code)),
                       ErrorCode::unchecked(texts.success_code), texts.ack_failure_context);
}

}  // namespace

namespace market_data {
asio::awaitable<HandlerResult> handle_message(NatsClient client, NatsMessage message) {
    static constexpr MarketDataTexts texts{"md_sub handler received message without reply subject",
                                           "received market data action", "failed to send MD subscription ack"};
    co_return answer_market_data_request(client, message, MarketDataStream::price, texts);
}
}  // namespace market_data

namespace market_data_dom {
asio::awaitable<HandlerResult> handle_message(NatsClient client, NatsMessage message) {
    static constexpr MarketDataTexts texts{"md_dom_sub handler received message without reply subject",
                                           "received DOM market data action", "failed to send DOM MD subscription ack"};
    co_return answer_market_data_request(client, message, MarketDataStream::depth, texts);
}
}  // namespace market_data_dom

namespace outright_order_ops {
asio::awaitable<HandlerResult> handle_message(NatsClient client, NatsMessage message) {
    static constexpr OrderTexts texts{"outright_order_ops handler received message without reply subject",
                                      "Sent outright order request to ZELK websocket: ",
                                      "outright order not sent: no live authenticated ZELK websocket session",
                                      "outright order not sent: its ZELK websocket connection ended first", "OR1000",
                                      "failed to send outright order request ack"};
    co_return co_await answer_order_request(client, std::move(message), texts, outright_order_command);
}
}  // namespace outright_order_ops

namespace strategy_order_ops {
asio::awaitable<HandlerResult> handle_message(NatsClient client, NatsMessage message) {
    static constexpr OrderTexts texts{"strategy_order_ops handler received message without reply subject",
                                      "Sent strategy order request to ZELK websocket: ",
                                      "strategy order not sent: no live authenticated ZELK websocket session",
                                      "strategy order not sent: its ZELK websocket connection ended first", "OR1100",
                                      "failed to send strategy order request ack"};
    co_return co_await answer_order_request(client, std::move(message), texts, strategy_order_command);
}
}  // namespace strategy_order_ops

}  // namespace ostrel::adapters::zelk
