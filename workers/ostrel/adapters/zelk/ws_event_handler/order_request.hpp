#pragma once
// The shape both order request handlers share: read the request body, build the command
// of its action, and frame it with the request's GUID, or refuse it with an error
// acknowledgement and send nothing.

#include <string>
#include <string_view>
#include <variant>

#include "shared/json/codec.hpp"
#include "workers/ostrel/adapters/zelk/ws_command.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::adapters::zelk {

// What a handler says about a request whose body is not a request of its kind.
struct InvalidRequestTexts {
    std::string_view code;
    std::string_view message;
    std::string_view log_message;
    std::string_view reply_failure_context;
};

// What a handler says about a command its builder refused.
struct RefusedCommandTexts {
    std::string_view log_message;
    std::string_view reply_failure_code;
    std::string_view reply_failure_context;
};

// A builder's command, or its failure as the refusal the texts describe.
inline Result<ZelkCommand, RequestRefusal> refused_if_failed(Result<ZelkCommand, ApiError> built,
                                                             const RefusedCommandTexts& texts) {
    if (built) return std::move(built).value();
    std::string detail = built.error().display_text();
    return RequestRefusal{std::move(built).error(), texts.log_message, "error", std::move(detail), texts.reply_failure_code,
                          texts.reply_failure_context};
}

// The error acknowledgements of an order that did not leave: the trader must not see as
// sent an order that never left, nor have it leave minutes later. `code` is the handler's
// success-reply code, OR1000 for outright orders and OR1100 for strategy orders.
inline ApiError order_not_sent_error(std::string_view code, std::string message) {
    return ApiError::from_code(vozira_shared::error::ErrorCode::unchecked(code)).with_msg(std::move(message));
}

// No live, authenticated session took the command (none installed, or one reconnecting).
inline ApiError order_not_sent_error(std::string_view code) {
    return order_not_sent_error(code, "no live ZELK websocket session; order not sent");
}

// The session took it, but its connection ended (or its write did not finish) before the
// frame was written whole: the back-end cannot have it.
inline ApiError order_not_written_error(std::string_view code) {
    return order_not_sent_error(code, "ZELK websocket connection ended before the order was written; order not sent");
}

// `build` takes each kind of action the request may hold and gives its command or refusal.
template <class Request, class Build>
Result<std::string, RequestRefusal> order_request_command(std::string_view body, std::string_view request_guid,
                                                          const InvalidRequestTexts& invalid, Build build) {
    auto request = vozira_shared::json::read_text<Request>(body);
    if (!request) {
        auto error = ApiError::from_code(vozira_shared::error::ErrorCode::unchecked(invalid.code))
                         .with_msg(std::string(invalid.message));
        return RequestRefusal{std::move(error), invalid.log_message, "error", request.error().full_text(), invalid.code,
                              invalid.reply_failure_context};
    }
    Result<ZelkCommand, RequestRefusal> command = std::visit(build, request->action.value);
    if (!command) return std::move(command).error();
    return ws_command_text(*command, request_guid);
}

}  // namespace ostrel::adapters::zelk
