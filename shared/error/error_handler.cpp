/*
 * Makes, changes, prints and logs ApiError values. from_code copies a catalogue entry into a new
 * error, and the with_ and without_ methods each return a changed one, so that calls chain. Their
 * rvalue overloads change the error in place and move it out, while the const overloads run the
 * rvalue ones on a copy. into_api_error joins these steps for a failure's text and logs the
 * result.
 */
#include "shared/error/error_handler.hpp"

#include <algorithm>

#include "shared/error/catalog.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_shared::error {

namespace {

constexpr utils::Logger error_log{"vozira_shared::error::error_handler"};

// Every occurrence of `from`, left to right, without rescanning inserted text.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    // `from` must not be empty, or it would be found at the same place forever; with_var passes at
    // least "{}".
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0;;) {
        auto found = text.find(from, at);
        if (found == std::string_view::npos) {
            out += text.substr(at);
            return out;
        }
        out += text.substr(at, found - at);
        out += to;
        at = found + from.size();
    }
}

}  // namespace

ApiError ApiError::from_code(ErrorCode code) {
    ApiError e;
    e.error_code = code.text();
    e.error_key = std::string(code.text());
    if (const auto* entry = find_catalog_entry(code.text())) {
        e.error_msg = entry->message_template;
        if (entry->action) e.error_action = std::string(*entry->action);
    } else {
        e.error_msg = "Unknown error";
    }
    return e;
}

ApiError ApiError::with_var(std::string_view name, std::string value) && {
    std::string placeholder;
    placeholder.reserve(name.size() + 2);
    placeholder.append("{").append(name).append("}");
    // `value` is still needed for the action and the field, so it is moved only at the end. Once
    // "{theme}" has become "dark", a second value for theme changes just the field.
    error_msg = replace_all(error_msg, placeholder, value);
    if (error_action) error_action = replace_all(*error_action, placeholder, value);
    auto field = std::ranges::find(error_fields, name, &ApiErrorField::key);
    if (field != error_fields.end()) field->value = std::move(value);
    else error_fields.push_back({std::string(name), std::move(value)});
    // *this is an lvalue even in an rvalue overload, so without the move the whole error would be
    // copied.
    return std::move(*this);
}

ApiError ApiError::with_msg(std::string message) && {
    error_msg = std::move(message);
    error_key.reset();
    return std::move(*this);
}

ApiError ApiError::with_key(std::string key) && {
    error_key = std::move(key);
    return std::move(*this);
}

ApiError ApiError::without_action() && {
    error_action.reset();
    return std::move(*this);
}

ApiError ApiError::with_var(std::string_view name, std::string value) const& {
    // The copy is a temporary, which selects the rvalue overload; called on *this directly, this
    // overload would call itself.
    return ApiError(*this).with_var(name, std::move(value));
}
ApiError ApiError::with_msg(std::string message) const& { return ApiError(*this).with_msg(std::move(message)); }
ApiError ApiError::with_key(std::string key) const& { return ApiError(*this).with_key(std::move(key)); }
ApiError ApiError::without_action() const& { return ApiError(*this).without_action(); }

std::string ApiError::display_text() const { return "[" + error_code + "] " + error_msg; }

std::string ApiError::log_text() const {
    return "[ApiError] code=" + error_code + " key=" + json::debug_text(error_key) + " msg=" + error_msg +
           " action=" + json::debug_text(error_action) + " fields=" + json::debug_text(error_fields);
}

void ApiError::log() const {
    // Asked first so that the text is not built when warnings are off.
    if (error_log.enabled(utils::LogLevel::warn)) error_log.warn(log_text());
}

std::ostream& operator<<(std::ostream& out, const ApiError& error) { return out << error.display_text(); }

ApiError into_api_error(ErrorCode code, std::string detail) {
    // A template without "{detail}", such as that of TH0002, keeps its message, and the failure's
    // text is then found only in the fields.
    auto e = ApiError::from_code(code).with_var("detail", std::move(detail));
    e.log();
    return e;
}

}  // namespace vozira_shared::error
