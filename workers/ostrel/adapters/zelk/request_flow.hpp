#pragma once
// The flow every Zelk REST request handler shares: read the request record, require a
// trade endpoint, run the back-end operation, answer once. Each request gives its texts
// and codes; a failure to send the answer fails the handler with the matching context.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/zelk/reply.hpp"
#include "workers/ostrel/state/endpoints_state.hpp"

namespace ostrel::adapters::zelk {

struct RequestTexts {
    std::string name;  // "product list", for example
    vozira_shared::utils::Logger log;
    std::string invalid_payload_warning;
    service::ApiError invalid_payload_error;
    std::string missing_endpoint_warning;
    service::ApiError missing_endpoint_error;
    vozira_shared::error::ErrorCode missing_endpoint_send_code;
    std::string failure_warning;
    std::string response_context;
    vozira_shared::error::ErrorCode send_code;
    std::optional<std::string> received_line;  // logged once the request reads
};

// Logged once for a request that came without a reply subject: it cannot be answered.
void log_unanswerable(const RequestTexts& texts);

// `operation(endpoint, request)` gives awaitable<Result<Data, ApiError>>.
template <class Request, class Data, class Operation>
boost::asio::awaitable<service::HandlerResult> answer_request(service::NatsClient client, service::NatsMessage message,
                                                              const RequestTexts& texts, Operation operation) {
    if (message.reply().empty()) {
        log_unanswerable(texts);
        co_return std::monostate{};
    }
    auto request = vozira_shared::json::read_text<Request>(message.data());
    if (!request) {
        texts.log.warn(texts.invalid_payload_warning, {{"error", request.error().full_text()}});
        co_return send_ack(client, message.reply(), error_ack<Data>(texts.invalid_payload_error), texts.send_code,
                           "Failed to send error response for invalid payload");
    }
    if (texts.received_line) texts.log.info(*texts.received_line);
    auto endpoint = ostrel::state::get_trade_endpoint();
    if (!endpoint) {
        texts.log.warn(texts.missing_endpoint_warning);
        co_return send_ack(client, message.reply(), error_ack<Data>(texts.missing_endpoint_error),
                           texts.missing_endpoint_send_code, "Failed to send error response for missing trade endpoint");
    }
    auto outcome = co_await operation(*endpoint, std::move(request).value());
    if (!outcome) {
        texts.log.warn(texts.failure_warning,
                       {{"code", outcome.error().error_code}, {"message", outcome.error().error_msg}});
        co_return send_ack(client, message.reply(), error_ack<Data>(std::move(outcome).error()), texts.send_code,
                           texts.response_context);
    }
    co_return send_ack(client, message.reply(), ok_ack(std::move(outcome).value()), texts.send_code,
                       texts.response_context);
}

}  // namespace ostrel::adapters::zelk
