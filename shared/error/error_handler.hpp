#pragma once
// ApiError: the one error value of the system. It carries a code (as a rule one of the
// catalogue's), a message made from that code's template, the user action word, the key
// the web user interface localises with, and the variables put into the template.
//
//   auto e = ApiError::from_code("TH0001").with_var("theme", "dark");  // "Theme dark not allowed"
//
// `api` turns any other failed result into an ApiError of a chosen code, with the
// failure's text as the variable "detail", and logs it once:
//
//   auto state = api(json::read_text<State>(body), "PV0004");

#include <concepts>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "shared/error/catalog.hpp"
#include "shared/json/codec.hpp"
#include "shared/json/read_error.hpp"
#include "shared/utils/result.hpp"

namespace vozira_shared::error {

// One variable put into a message template.
struct ApiErrorField {
    std::string key;    // the name between the braces of a placeholder
    std::string value;  // the text that replaced it

    friend bool operator==(const ApiErrorField&, const ApiErrorField&) = default;

    static constexpr std::string_view wire_name = "ApiErrorField";
    static constexpr auto wire_members() {
        using json::member, json::Read;
        using T = ApiErrorField;
        return std::tuple{member("key", &T::key, Read::required), member("value", &T::value, Read::required)};
    }
};

struct ApiError {
    std::string error_code;
    std::string error_msg;
    std::optional<std::string> error_action;
    std::optional<std::string> error_key;
    std::vector<ApiErrorField> error_fields;  // in the order each name was first set

    friend bool operator==(const ApiError&, const ApiError&) = default;

    // A new error from the catalogue entry for `code`: its template and action, or
    // "Unknown error" and no action outside the catalogue. The key is the code.
    static ApiError from_code(ErrorCode code);

    // Fills every {name} in the message and the action with `value` (inserted text is not
    // scanned again) and records the variable, replacing the value of a name set before.
    ApiError with_var(std::string_view name, std::string value) &&;
    ApiError with_var(std::string_view name, std::string value) const&;

    // Replaces the message; the key no longer fits it and is removed.
    ApiError with_msg(std::string message) &&;
    ApiError with_msg(std::string message) const&;

    ApiError with_key(std::string key) &&;
    ApiError with_key(std::string key) const&;

    // Removes the user action; it is still written, as null.
    ApiError without_action() &&;
    ApiError without_action() const&;

    // "[CODE] message": the text of the error wherever failures are shown in general.
    std::string display_text() const;

    // The text of the warning that `log` writes.
    std::string log_text() const;

    // Writes one warning record.
    void log() const;

    // JSON with camel-case keys; "errorAction" is written as null when absent and
    // "errorKey" is left out when absent. The debug text names the members as declared.
    static constexpr std::string_view wire_name = "ApiError";
    static constexpr std::string_view wire_doc = "Standard API error payload";
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        using T = ApiError;
        return std::tuple{
            member("errorCode", &T::error_code, Read::required).debug_as("error_code"),
            member("errorMsg", &T::error_msg, Read::required).debug_as("error_msg"),
            member("errorAction", &T::error_action, Read::optional, Write::null_when_none).debug_as("error_action"),
            member("errorKey", &T::error_key, Read::defaulted, Write::omitted_when_none).debug_as("error_key"),
            member("errorFields", &T::error_fields, Read::defaulted).debug_as("error_fields"),
        };
    }
};

std::ostream& operator<<(std::ostream& out, const ApiError& error);  // the display text

// The text each kind of failure puts into "{detail}". A failure kind of another module
// joins by declaring its own `failure_text` beside it (found by argument-dependent lookup).
inline std::string failure_text(const ApiError& e) { return e.display_text(); }
inline std::string failure_text(const json::ReadError& e) { return e.full_text(); }
inline std::string failure_text(const std::error_code& e) { return e.message(); }
inline std::string failure_text(const std::string& text) { return text; }

template <class E>
concept ConvertibleFailure = requires(const E& e) {
    { failure_text(e) } -> std::convertible_to<std::string>;
};

// from_code(code), the failure's text as the variable "detail", logged once.
ApiError into_api_error(ErrorCode code, std::string detail);

template <ConvertibleFailure E>
ApiError into_api_error(ErrorCode code, const E& failure) {
    return into_api_error(code, std::string(failure_text(failure)));
}

// A success passes through untouched and unlogged; a failure becomes a logged ApiError
// of `code`.
template <class T, ConvertibleFailure E>
Result<T, ApiError> api(Result<T, E> result, ErrorCode code) {
    if (result) return std::move(result).value();
    return into_api_error(code, result.error());
}

}  // namespace vozira_shared::error
