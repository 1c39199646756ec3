#pragma once
// The Zelk back-end's response envelope: every REST body and every typed WebSocket message
// carries `response_code`, `result`, `message`, `error_message`, `error_code` and
// `action_message`, and only `response_code` 0 is success. A ZelkDocument is one body,
// checked once to be well-formed JSON, whose envelope members are located without being
// copied, so that a large `result` is decoded straight from the received text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/error/error_handler.hpp"
#include "shared/json/codec.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::adapters::zelk {

using vozira_shared::error::ApiError;
using vozira_shared::error::ErrorCode;
using vozira_shared::json::JsonValue;

// How much of a document its parse checks: all of it, or all but the inside of `result`,
// for a record whose read checks the result as it decodes it (prices and depth, where one
// pass instead of two is most of a tick's cost). A document parsed with_its_record
// answers for its result only through handle_zelk_response_typed.
enum class ResultCheck { at_parse, with_its_record };

class ZelkDocument {
public:
    // Fails with the reader's error when `text` is not exactly one JSON value (an empty
    // text included) or nests deeper than the reader's limit. A result left to its record
    // is only delimited; a failure is still the first one of the whole text.
    static Result<ZelkDocument, vozira_shared::json::ReadError> parse(std::string text,
                                                                     ResultCheck check = ResultCheck::at_parse);

    // What parse left unchecked, checked now: the failure it would have met.
    Result<std::monostate, vozira_shared::json::ReadError> check_result();

    // The failure inside a result that parse left unchecked; none once it is checked or
    // when it is well-formed.
    std::optional<vozira_shared::json::ReadError> result_syntax_error() const;

    const std::string& text() const noexcept { return text_; }

    // The text of the envelope member `key`'s value (the last one when the key repeats);
    // nothing when the document is not an object or has no such member.
    std::optional<std::string_view> member_text(std::string_view key) const;

    // Reads one T from the member's value, with line and column of the whole document in
    // a failure. The caller has checked that the member exists.
    template <class T>
    Result<T, vozira_shared::json::ReadError> read_member(std::string_view key) const {
        return read_text_of<T>(*member_text(key));
    }

    // Reads one T from `part`, a value inside this document's text. While the result is
    // unchecked, skipped values count against the nesting limit from the document's own
    // level, as parse would have counted them.
    template <class T>
    Result<T, vozira_shared::json::ReadError> read_text_of(std::string_view part) const {
        auto r = reader_of(part);
        T out{};
        try {
            vozira_shared::json::Codec<T>::read(r, out);
        } catch (vozira_shared::json::ReadFailure& f) {
            return std::move(f.error);
        }
        return out;
    }

    // The value of `key` (the last one when it repeats) in `object`, a value inside this
    // document's text; nothing when `object` is no object or lacks the key.
    std::optional<std::string_view> object_member_text(std::string_view object, std::string_view key) const;

    // The whole document as a JSON value.
    JsonValue value() const;

    // The member's value as a JSON value; null when it is absent.
    JsonValue member_value(std::string_view key) const;

    // Whether `result` is absent or null.
    bool result_is_null() const;

private:
    // The envelope's members, then the two a WebSocket message is routed by.
    static constexpr std::array<std::string_view, 8> envelope_keys{
        "response_code", "result", "message", "error_message", "error_code", "action_message", "type", "event"};
    static constexpr std::size_t result_index = 1;
    static_assert(envelope_keys[result_index] == "result");
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    vozira_shared::json::TextReader reader_of(std::string_view part) const;

    std::string text_;
    std::array<std::optional<Span>, envelope_keys.size()> members_;
    bool result_unchecked_ = false;
};

// The envelope's members after their defaults: a `response_code` that is no JSON integer
// within 64-bit signed range reads as -1, texts of another kind as their default.
struct ZelkResponseParts {
    std::int64_t response_code = -1;
    std::string error_message = "ZELK request rejected";
    std::string error_code = "unknown";
    std::string action_message = "n/a";
};

ZelkResponseParts parse_zelk_response_parts(const ZelkDocument& document);

// An accepted document's result and message.
struct ZelkResponse {
    JsonValue result;
    JsonValue message;
};

// Accepts a document whose response code is 0; any other becomes an error of `code` with
// the back-end's code, text and action as its variables (the back-end's login refusal
// under "ZELK0001" keyed "ZELK0001.userLoginFailed" and without an action).
Result<std::monostate, ApiError> check_zelk_response_code(const ZelkDocument& document, ErrorCode code);

// check_zelk_response_code, then the result and message as JSON values.
Result<ZelkResponse, ApiError> handle_zelk_response_code(const ZelkDocument& document, ErrorCode code);

// The WebSocket form: a rejection carries the back-end's own code and text (with
// "ZELK0002" as the wrapped code), or "ZELK0002" when the back-end named none.
Result<ZelkResponse, ApiError> handle_zelk_ws_response_code(const ZelkDocument& document);

// "<root>" for an empty path or "."; any other path unchanged.
std::string normalize_decode_path(std::string_view path);

// The JSON path, inside the document's result, of the value where `failure` happened:
// member names joined by ".", array indexes as "[i]" ("bid_dom[1].p"); "." for the result
// itself. A missing member is reported at the object that lacks it.
std::string decode_path_of(const ZelkDocument& document, const vozira_shared::json::ReadError& failure);

// The error of a result that does not read as the record `record`: the caller's code, the
// record and path in the message, keyed "ZELK.decodePayloadFailed", with "dto" and "field".
ApiError typed_decode_error(const ZelkDocument& document, ErrorCode code, std::string_view record,
                            const vozira_shared::json::ReadError& failure);

// The envelope checked under `code`, then its result read as the record T (a result that
// is absent reads as null).
// A result parse left unchecked that is no JSON fails as its parse would have ("ZELK0003").
template <class T>
Result<T, ApiError> handle_zelk_response_typed(const ZelkDocument& document, ErrorCode code) {
    auto unreadable = [&document]() -> std::optional<ApiError> {
        auto invalid = document.result_syntax_error();
        if (!invalid) return std::nullopt;
        return vozira_shared::error::into_api_error("ZELK0003", *invalid);
    };
    if (auto checked = check_zelk_response_code(document, code); !checked) {
        if (auto error = unreadable()) return *std::move(error);
        return std::move(checked).error();
    }
    auto read = document.member_text("result") ? document.read_member<T>("result")
                                               : vozira_shared::json::read_text<T>("null");
    if (!read) {
        if (auto error = unreadable()) return *std::move(error);
        return typed_decode_error(document, code, T::wire_name, read.error());
    }
    return std::move(read).value();
}

}  // namespace ostrel::adapters::zelk
