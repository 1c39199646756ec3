/*
 * Turns the result members of a decoded back-end message into success or an ApiError. The members
 * are read leniently: a missing or wrongly typed one takes a fallback, so a message of any shape
 * gets a verdict.
 */
#include "workers/ostrel/adapters/zelk/ws_reply_check.hpp"

#include <cstdint>
#include <limits>
#include <string>

namespace ostrel::adapters::zelk {

namespace {

namespace json = vozira_shared::json;
using vozira_shared::error::ApiError;
using vozira_shared::error::ErrorCode;

// An integer "response_code"; anything else reads as -1.
std::int64_t response_code(const json::JsonObject& message) {
    const auto* value = message.find("response_code");
    if (!value) return -1;
    if (const auto* i = value->get_if<std::int64_t>()) return *i;
    if (const auto* u = value->get_if<std::uint64_t>()) {
        // A larger unsigned value has no std::int64_t equivalent, so 9223372036854775808 falls
        // through to -1 and counts as a failure.
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(*u);
    }
    return -1;
}

std::string text_or(const json::JsonObject& message, std::string_view key, std::string_view fallback) {
    const auto* value = message.find(key);
    const auto* text = value ? value->get_if<std::string>() : nullptr;
    return text ? *text : std::string(fallback);
}

}  // namespace

Result<std::monostate, ApiError> handle_zelk_ws_response_code(const json::JsonValue& message) {
    // Static, so that the reference below stays valid. A message that is not an object reads as
    // one without members: code -1, then every fallback text.
    static const json::JsonObject empty;
    const auto* object = message.get_if<json::JsonObject>();
    const auto& members = object ? *object : empty;
    if (response_code(members) == 0) return std::monostate{};
    auto code = text_or(members, "error_code", "unknown");
    auto text = text_or(members, "error_message", "ZELK request rejected");
    auto action = text_or(members, "action_message", "n/a");
    auto described = " message=" + text + " action=" + action;
    // A back-end that sends the text "unknown" lands here too. {"response_code":5} gives the
    // detail "code=unknown message=ZELK request rejected action=n/a".
    if (code == "unknown") {
        return ApiError::from_code("ZELK0002")
            .with_var("error_code", code)
            .with_var("error_message", text)
            .with_var("action_message", action)
            .with_var("detail", "code=" + code + described);
    }
    // The back-end's code becomes error_code itself, which the session's predicates compare;
    // ZELK0002 stays only in the variables.
    return ApiError::from_code(ErrorCode::unchecked(code))
        .with_msg(text)
        .with_var("action_message", action)
        .with_var("wrapped_error_code", "ZELK0002")
        .with_var("detail", "wrapped_code=ZELK0002 code=" + code + described);
}

}  // namespace ostrel::adapters::zelk
