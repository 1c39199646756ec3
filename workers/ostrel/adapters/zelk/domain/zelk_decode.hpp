#pragma once
// How a pushed Zelk record is read from its message: the response code judged first, then
// the record read from the message's "result" by its descriptor, and a failure reported
// with the record's name and the JSON path of the member that failed. Also the one kind
// of member the shared codec does not have: text that must not be blank.

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "shared/error/error_handler.hpp"
#include "shared/json/codec.hpp"
#include "workers/ostrel/adapters/zelk/ws_frame.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::adapters::zelk {

// Text that is not empty once Unicode white space is taken from both ends; kept as received.
struct NonBlankText {
    std::string text;
    friend bool operator==(const NonBlankText&, const NonBlankText&) = default;
};

}  // namespace ostrel::adapters::zelk

namespace vozira_shared::json {

template <>
struct Codec<ostrel::adapters::zelk::NonBlankText> {
    static void read(TextReader& r, ostrel::adapters::zelk::NonBlankText& out);
    static void read(const JsonValue& v, ostrel::adapters::zelk::NonBlankText& out);
};

}  // namespace vozira_shared::json

namespace ostrel::adapters::zelk {

using vozira_shared::error::ApiError;
using vozira_shared::error::ErrorCode;

namespace decode_detail {

namespace json = vozira_shared::json;

// The back-end's refusal in the caller's code, with its three texts and their summary.
ApiError rejection(const ZelkFrame& frame, ErrorCode code);

ApiError decode_failure(ErrorCode code, std::string_view record, std::string path, std::string_view reason);

// Appends the path of the first member of `v` that does not read as an F and says true,
// or says false when none does alone (the failure is then the enclosing value's own).
template <class F>
bool append_failing_path(const json::JsonValue& v, std::string& path);

template <json::WireRecord T>
bool append_failing_member(const json::JsonValue& v, std::string& path) {
    auto failing = [&](std::string_view segment, const json::JsonValue& value, auto field) {
        using F = std::remove_cvref_t<decltype(std::declval<T&>().*field)>;
        if (json::read_value<F>(value)) return false;
        path += segment;
        append_failing_path<F>(value, path);
        return true;
    };
    if (auto* object = v.get_if<json::JsonObject>()) {
        return std::apply(
            [&](const auto&... m) {
                return ([&] {
                    for (std::string_view key : {m.key, m.alias}) {
                        const json::JsonValue* value = key.empty() ? nullptr : object->find(key);
                        if (value && failing((path.empty() ? "" : ".") + std::string(key), *value, m.field))
                            return true;
                    }
                    return false;
                }() || ...);
            },
            T::wire_members());
    }
    if (auto* array = v.get_if<json::JsonArray>()) {
        std::size_t i = 0;
        return std::apply(
            [&](const auto&... m) {
                return ([&] {
                    std::size_t at = i++;
                    return at < array->size() && failing("[" + std::to_string(at) + "]", (*array)[at], m.field);
                }() || ...);
            },
            T::wire_members());
    }
    return false;
}

template <class F>
bool append_failing_path(const json::JsonValue& v, std::string& path) {
    if constexpr (json::WireRecord<F>) {
        return append_failing_member<F>(v, path);
    } else if constexpr (requires { typename F::value_type; } && !std::is_same_v<F, std::string>) {
        using E = typename F::value_type;
        if constexpr (std::is_same_v<F, std::optional<E>>) {
            return !v.is_null() && append_failing_path<E>(v, path);
        } else if (auto* array = v.get_if<json::JsonArray>()) {
            for (std::size_t i = 0; i < array->size(); ++i) {
                if (json::read_value<E>((*array)[i])) continue;
                path += "[" + std::to_string(i) + "]";
                append_failing_path<E>((*array)[i], path);
                return true;
            }
        }
        return false;
    } else {
        return false;
    }
}

// The path of the failure in `result`: its member path, else "<root>".
template <class T>
std::string failing_path(std::string_view result) {
    std::string path;
    if (auto value = json::parse(result)) append_failing_path<T>(*value, path);
    return path.empty() ? "<root>" : path;
}

}  // namespace decode_detail

// The frame's record of type T, when its response code is 0 and its "result" reads as one.
template <class T>
Result<T, ApiError> decode_zelk_result(const ZelkFrame& frame, ErrorCode code) {
    namespace json = vozira_shared::json;
    if (frame.response_code != 0) return decode_detail::rejection(frame, code);
    std::string_view result = frame.result.value_or("null");
    // Read as a held value, the way a record parsed beforehand is read.
    json::TextReader whole(result);
    json::TextReader r = whole.held(result.data(), result.data() + result.size());
    T out{};
    if (auto failure = json::read_text_into(r, out))
        return decode_detail::decode_failure(code, T::wire_name, decode_detail::failing_path<T>(result),
                                             failure->message);
    return out;
}

}  // namespace ostrel::adapters::zelk
