#pragma once
// The failure of reading a record: one message built from fixed templates, with the
// line and column when it was read from JSON text. Its full text reaches users as
// the detail of a coded error, so every template here is exact.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vozira_shared::json {

struct Position {
    std::size_t line = 1;    // counts from 1
    std::size_t column = 0;  // bytes from 1 within the line; 0 for an empty body
    friend bool operator==(const Position&, const Position&) = default;
};

struct ReadError {
    std::string message;
    std::optional<Position> position{};
    // Where in the value read the failure lies, for people reading a log: member and map
    // keys joined by ".", sequence elements as "[i]" ("legs[1].side"); empty for the value
    // itself. A missing or repeated member is placed at the object that has the fault. The
    // message stays as its template gives it.
    std::string path{};

    // The message, then " at line L column C" when the error has a position.
    std::string full_text() const;
    // The full text, then where the failure lies below `root`, the name the whole value goes
    // by, when that is not the value itself: "invalid type: null, expected i64 in
    // `event.timestampMs`".
    std::string placed_text(std::string_view root) const;
    // Places the failure one step further in: inside the member or map entry `key`, or
    // inside the sequence element `index`.
    void place_in(std::string_view key);
    void place_in(std::size_t index);
    friend bool operator==(const ReadError&, const ReadError&) = default;
};

// Syntax failures of JSON text.
namespace syntax {
inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma_or_end = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma_or_end = "expected `,` or `}`";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view unexpected_end_of_hex_escape = "unexpected end of hex escape";
inline constexpr std::string_view lone_leading_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view invalid_code_point = "invalid unicode code point";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";
}  // namespace syntax

// Record-level messages.
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t count, std::string_view expected);
std::string unknown_variant(std::string_view variant, std::span<const std::string_view> wire_strings);

// Whether a member's value must never appear in a failure message: its key holds
// "password" or "token" in any ASCII letter case.
constexpr bool hides_value(std::string_view key) {
    auto holds = [key](std::string_view word) {
        for (std::size_t at = 0; at + word.size() <= key.size(); ++at) {
            std::size_t i = 0;
            while (i < word.size() && (key[at + i] | 0x20) == word[i]) ++i;
            if (i == word.size()) return true;
        }
        return false;
    };
    return holds("password") || holds("token");
}

// The message of a failure inside such a member, the value met named by its kind alone:
// "invalid type: integer `1234`, expected a string" becomes "invalid type: integer,
// expected a string"; a message of another form keeps only what precedes its first quote.
std::string without_value(std::string_view message);

// Descriptions of the JSON value that was met, for invalid-type and invalid-value.
namespace found {
inline constexpr std::string_view null = "null";
inline constexpr std::string_view sequence = "sequence";
inline constexpr std::string_view map = "map";
std::string boolean(bool b);
std::string integer(std::uint64_t u);
std::string integer(std::int64_t i);
std::string floating(double d);
std::string string(std::string_view s);
}  // namespace found

// Expectations named by the reading algorithms.
namespace expected {
std::string record(std::string_view name);                            // "struct Name"
std::string record_with_members(std::string_view name, std::size_t n);  // "struct Name with n elements"
std::string action(std::string_view name);                            // "adjacently tagged enum Name"
std::string elements_in_sequence(std::size_t n);
inline constexpr std::string_view fewer_elements = "fewer elements in array";
inline constexpr std::string_view string_or_map = "string or map";
inline constexpr std::string_view single_key_map = "map with a single key";
inline constexpr std::string_view variant_identifier = "variant identifier";
inline constexpr std::string_view unit = "unit";
}  // namespace expected

// Thrown inside the readers and caught at their entry points, which return a result.
struct ReadFailure {
    ReadError error;
};

// Runs `read`; a failure inside it is placed in `step` (a key or an element's index).
template <class Step, class Read>
void read_in(Step step, Read&& read) {
    try {
        read();
    } catch (ReadFailure& f) {
        f.error.place_in(step);
        throw;
    }
}

}  // namespace vozira_shared::json
