#pragma once
// Writes compact JSON text straight into one growing buffer. Every scalar is a piece of
// known greatest length, written at a plain cursor into room made for it beforehand (the
// write_* functions below); a record made only of such pieces has a greatest length too,
// so it is written whole after one capacity check, its cursor kept in a register. Floats
// use the float form; a float that is not finite is null. Indented text for people is
// laid out afterwards from the compact text.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "shared/json/float_form.hpp"

namespace vozira_shared::json {

class JsonValue;

// ---------------------------------------------------------------------------------------
// Pieces: each writes at `at` into room of the length given beside it, returns the end
// of its text, and may store whole words anywhere in its room beyond that end.

template <std::size_t N>
char* write_literal(char* at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

inline constexpr std::size_t null_room = 4;
inline constexpr std::size_t boolean_room = 5;
inline char* write_null(char* at) { return write_literal(at, "null"); }
inline char* write_boolean(char* at, bool b) { return b ? write_literal(at, "true") : write_literal(at, "false"); }

// An integer of type Int: its most digits or the eight bytes they are stored in, and a sign.
template <class Int>
inline constexpr std::size_t integer_room =
    std::max(std::numeric_limits<Int>::digits10 + 1, 8) + std::numeric_limits<Int>::is_signed;
inline char* write_integer(char* at, std::uint64_t u) { return write_decimal(at, u); }
inline char* write_integer(char* at, std::int64_t i) {
    *at = '-';
    // The magnitude of the most negative value only fits unsigned.
    auto magnitude = i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
    return write_decimal(at + (i < 0), magnitude);
}

// The float form, or null for a value that is not finite.
inline constexpr std::size_t float_room = max_float_form_length;
char* write_float(char* at, double d);
char* write_float(char* at, float f);  // its own shortest digits

// A JSON string: \" \\ \b \t \n \f \r, other bytes below 32 as \u00xx, well-formed UTF-8
// (and "/") unchanged, each maximal malformed UTF-8 piece as U+FFFD. Its room: six bytes
// for each byte, the quotes, and the eight-byte word stored last.
constexpr std::size_t string_room(std::size_t size) { return 6 * size + 10; }
char* write_string(char* at, std::string_view s);
char* write_string_content(char* at, std::string_view s);  // without the quotes
// The text of write_string escaped as the inside of a string literal (literal_escape.hpp),
// written in one pass, in room of twice string_room(size) (see escaped_room).
char* write_escaped_string(char* at, std::string_view s);

// Room for any JSON text of greatest length n once escaped inside a string literal: a
// quote or a backslash becomes two bytes, a line separator's three bytes become six, and
// JSON text holds no control character.
constexpr std::size_t escaped_room(std::size_t n) { return 2 * n; }

// Room made for one value at most: a value that could need more (a long text, a long list)
// is written in pieces, each with room of its own, so that the room made never grows to
// several times the text written.
inline constexpr std::size_t piecewise_above = std::size_t{1} << 20;

// ---------------------------------------------------------------------------------------

class TextWriter {
public:
    explicit TextWriter(std::string& out) : out_(out), length_(out.size()) {}
    ~TextWriter() { out_.resize(length_); }
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    // The next value, of at most n bytes: written at the cursor this returns (after the
    // comma it needs), then ended at the end of its text.
    char* begin_value(std::size_t n) {
        char* at = room(n + 1);
        *at = ',';
        at += comma_due_;
        comma_due_ = true;
        return at;
    }
    void end_value(char* end) { length_ = static_cast<std::size_t>(end - out_.data()); }

    void null() { end_value(write_null(begin_value(null_room))); }
    void boolean(bool b) { end_value(write_boolean(begin_value(boolean_room), b)); }
    void unsigned_integer(std::uint64_t u) { end_value(write_integer(begin_value(integer_room<std::uint64_t>), u)); }
    void signed_integer(std::int64_t i) { end_value(write_integer(begin_value(integer_room<std::int64_t>), i)); }
    void floating(double d) { end_value(write_float(begin_value(float_room), d)); }
    void floating(float f) { end_value(write_float(begin_value(float_room), f)); }
    void string(std::string_view s) {
        if (string_room(s.size()) > piecewise_above) long_string(s);
        else end_value(write_string(begin_value(string_room(s.size())), s));
    }
    void begin_object() { open('{'); }
    void key(std::string_view k);
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void value(const JsonValue& v);

private:
    // Room for n more bytes at the end of the text.
    char* room(std::size_t n) {
        if (out_.size() - length_ < n) grow(n);
        return out_.data() + length_;
    }
    void grow(std::size_t n);
    void long_string(std::string_view s);
    void open(char bracket) {
        char* at = begin_value(1);
        *at = bracket;
        end_value(at + 1);
        comma_due_ = false;
    }
    void close(char bracket) {
        *room(1) = bracket;
        ++length_;
        comma_due_ = true;
    }

    std::string& out_;
    std::size_t length_;  // of the text; the string beyond it is room to write into
    bool comma_due_ = false;
};

// A buffer for compact text that the thread keeps from one use to the next, so its pages
// stay mapped: empty when taken, and given back to the system when it grew past
// `kept_scratch` bytes. A use inside another gets a buffer of its own.
class ScratchText {
public:
    static constexpr std::size_t kept_scratch = std::size_t{8} << 20;

    ScratchText();
    ~ScratchText();
    ScratchText(const ScratchText&) = delete;
    ScratchText& operator=(const ScratchText&) = delete;

    std::string& operator*() { return *text_; }

private:
    std::string own_;
    std::string* text_;
};

// Appends compact JSON text laid out for people: each member and element on its own
// line, indented by `indent` spaces per level, ": " after keys; "{}" and "[]" stay.
void append_indented(std::string& out, std::string_view compact, int indent);

}  // namespace vozira_shared::json
