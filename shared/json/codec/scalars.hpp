/*
 * Gives text, boolean, number and free-form JSON types the static functions through which the
 * record codec handles its members. Text, booleans and numbers pair a size bound with a write at a
 * raw cursor, so the room is counted before the first byte is written. Reading has two routes,
 * from a TextReader or from an already parsed JsonValue, and a type's two routes name the same
 * expectation when they fail. Numbers cross into JsonValue by a convention that the reading side
 * relies on: non-negative integers are unsigned, negative ones signed.
 */
#pragma once
// Codecs of texts, booleans, integers, floats and free-form JSON values.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "shared/json/codec/base.hpp"
#include "shared/json/debug_text.hpp"

namespace vozira_shared::json {

template <>
struct Codec<std::string> {
    // Passed to the failures of both reads, so text input and value input report a mismatch in the
    // same words.
    static constexpr std::string_view expected = "a string";
    static std::size_t max_length(const std::string& v) { return string_room(v.size()); }
    template <Layout L = Layout::declared>
    static char* write_at(char* at, const std::string& v) { return write_string_as<L>(at, v); }
    template <Layout = Layout::declared>
    static void write(TextWriter& w, const std::string& v) {
        w.string(v);
    }
    static JsonValue to_value(const std::string& v) { return JsonValue(v); }
    static void read(TextReader& r, std::string& out) {
        int c = r.peek();
        if (c == '"') {
            out.assign(r.string());
            return;
        }
        // The end of the input is a syntax error; the type mismatch below needs a value that is
        // present but is not a string.
        if (c < 0) r.fail_at_peek(syntax::eof_value);
        r.fail_invalid_type(expected);
    }
    static void read(const JsonValue& v, std::string& out) {
        // A value of another kind throws before the assignment, so `out` keeps what it held.
        if (auto* s = v.get_if<std::string>()) out = *s;
        else fail(invalid_type(found_value(v), expected));
    }
    static void debug(DebugWriter& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<bool> {
    static constexpr std::string_view expected = "a boolean";
    static std::size_t max_length(bool) { return boolean_room; }
    template <Layout = Layout::declared>
    static char* write_at(char* at, bool v) { return write_boolean(at, v); }
    static JsonValue to_value(bool v) { return JsonValue(v); }
    static void read(TextReader& r, bool& out) { out = r.boolean(expected); }
    static void read(const JsonValue& v, bool& out) {
        if (auto* b = v.get_if<bool>()) out = *b;
        else fail(invalid_type(found_value(v), expected));
    }
    static void debug(DebugWriter& w, bool v) { w.word(v ? "true" : "false"); }
};

// The name that failure messages give as the expected type. Types are compared exactly, and the
// last branch takes whatever the ones before it did not match.
template <class Int>
constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<Int, std::int8_t>) return "i8";
    else if constexpr (std::is_same_v<Int, std::int16_t>) return "i16";
    else if constexpr (std::is_same_v<Int, std::int32_t>) return "i32";
    else if constexpr (std::is_same_v<Int, std::int64_t>) return "i64";
    else if constexpr (std::is_same_v<Int, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<Int, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<Int, std::uint32_t>) return "u32";
    else return "u64";
}

// The limit of 8 bytes lets the codec widen to 64 bits without loss, so the writer, the JsonValue
// and the debug text need just one signed and one unsigned form.
template <class Int>
    requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool> && sizeof(Int) <= 8)
struct Codec<Int> {
    static constexpr std::string_view expected = integer_name<Int>();
    static std::size_t max_length(Int) { return integer_room<Int>; }
    template <Layout = Layout::declared>
    static char* write_at(char* at, Int v) {
        // The signedness picks the overload: an int8_t of -1 has to arrive as the signed -1, since
        // a cast to uint64_t would make it 18446744073709551615.
        if constexpr (std::is_signed_v<Int>) return write_integer(at, static_cast<std::int64_t>(v));
        else return write_integer(at, static_cast<std::uint64_t>(v));
    }
    static JsonValue to_value(Int v) {
        if constexpr (std::is_signed_v<Int>) {
            // The sign of the number, not its C++ type, decides how it is stored: 5 from an
            // int32_t and 5 from a uint32_t both become the unsigned 5, while -5 stays signed. The
            // read below depends on this split.
            if (v >= 0) return JsonValue(static_cast<std::uint64_t>(v));
            return JsonValue(static_cast<std::int64_t>(v));
        } else {
            return JsonValue(static_cast<std::uint64_t>(v));
        }
    }
    static void read(TextReader& r, Int& out) { out = r.integer<Int>(expected); }
    static void read(const JsonValue& v, Int& out) {
        if (auto* u = v.get_if<std::uint64_t>()) {
            // Compared as uint64_t before narrowing, so nothing wraps: 200 read into an int8_t
            // exceeds 127 and fails as an invalid value, not as an invalid type.
            if (*u <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
                out = static_cast<Int>(*u);
                return;
            }
            fail(invalid_value(found::integer(*u), expected));
        }
        if (auto* i = v.get_if<std::int64_t>()) {
            if constexpr (std::is_signed_v<Int>) {
                // The lower bound alone is tested because to_value puts non-negative numbers in
                // the unsigned form, handled above. For an int8_t, -128 passes and -129 fails.
                if (*i >= static_cast<std::int64_t>(std::numeric_limits<Int>::min())) {
                    out = static_cast<Int>(*i);
                    return;
                }
            }
            // An unsigned target has no accepting branch, so -1 read into a uint8_t ends here as
            // an invalid value: the kind is right, the range is not.
            fail(invalid_value(found::integer(*i), expected));
        }
        // Reached by a double too, even a whole one: 3.0 is not taken as the integer 3.
        fail(invalid_type(found_value(v), expected));
    }
    static void debug(DebugWriter& w, Int v) {
        if constexpr (std::is_signed_v<Int>) w.signed_integer(v);
        else w.unsigned_integer(v);
    }
};

template <>
struct Codec<double> {
    static constexpr std::string_view expected = "f64";
    static std::size_t max_length(double) { return float_room; }
    template <Layout = Layout::declared>
    static char* write_at(char* at, double v) { return write_float(at, v); }
    // JSON has no spelling for NaN or the infinities, so they become an empty JsonValue instead of
    // a number.
    static JsonValue to_value(double v) { return std::isfinite(v) ? JsonValue(v) : JsonValue(); }
    static void read(TextReader& r, double& out) { out = r.floating(expected); }
    static void read(const JsonValue& v, double& out) { read_number(v, out, expected); }
    // Shared with the float codec, which passes its own expectation so that failures name f32.
    // Integers of either sign are accepted, but beyond 2^53 they may round: 9007199254740993
    // becomes 9007199254740992.
    static void read_number(const JsonValue& v, double& out, std::string_view expectation) {
        if (auto* d = v.get_if<double>()) out = *d;
        else if (auto* u = v.get_if<std::uint64_t>()) out = static_cast<double>(*u);
        else if (auto* i = v.get_if<std::int64_t>()) out = static_cast<double>(*i);
        else fail(invalid_type(found_value(v), expectation));
    }
    static void debug(DebugWriter& w, double v) { w.floating(v); }
};

// A 32-bit float: written from its own shortest digits (as the double it widens to where
// the text must be its JSON value's); read from any number, rounded to the nearest 32-bit value.
template <>
struct Codec<float> {
    static constexpr std::string_view expected = "f32";
    static std::size_t max_length(float) { return float_room; }
    template <Layout L = Layout::declared>
    static char* write_at(char* at, float v) {
        // For 0.1f the declared layout gives 0.1, while the value layouts give
        // 0.10000000149011612, the digits of the double that to_value stores. Dropping the cast
        // would make the text differ from that of the JsonValue.
        if constexpr (is_value_text(L)) return write_float(at, static_cast<double>(v));
        else return write_float(at, v);
    }
    static JsonValue to_value(float v) { return std::isfinite(v) ? JsonValue(static_cast<double>(v)) : JsonValue(); }
    static void read(TextReader& r, float& out) { out = static_cast<float>(r.floating(expected)); }
    // Goes through a double as the text route does, then narrows: 16777217 becomes 16777216, the
    // nearest float.
    static void read(const JsonValue& v, float& out) {
        double d = 0;
        Codec<double>::read_number(v, d, expected);
        out = static_cast<float>(d);
    }
    static void debug(DebugWriter& w, float v) { w.floating(v); }
};

// Any JSON, kept as a value (for members whose shape the record does not fix).
template <>
struct Codec<JsonValue> {
    // There is no max_length or write_at here, as the size is not bounded beforehand; a record
    // with such a member is written through the TextWriter.
    template <Layout = Layout::declared>
    static void write(TextWriter& w, const JsonValue& v) { w.value(v); }
    static JsonValue to_value(const JsonValue& v) { return v; }
    static void read(TextReader& r, JsonValue& out) { out = parse_value(r); }
    static void read(const JsonValue& v, JsonValue& out) { out = v; }
    // The JSON text is built apart and added as one word, so the DebugWriter places a single
    // separator before it and does not escape it again.
    static void debug(DebugWriter& w, const JsonValue& v) {
        std::string text;
        TextWriter(text).value(v);
        w.word(text);
    }
};

}  // namespace vozira_shared::json
