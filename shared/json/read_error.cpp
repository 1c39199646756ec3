/*
 * Builds the wording of read failures and records where in the value each one lies. The message
 * functions fill fixed templates from pieces that describe the value met and what was wanted. The
 * path starts empty and grows from the inside out: as a failure unwinds through read_in, each
 * enclosing level puts its own key or index in front. The texts for people are joined from
 * message, position and path only when asked for.
 */
#include "shared/json/read_error.hpp"

#include "shared/json/debug_text.hpp"
#include "shared/json/float_form.hpp"

namespace vozira_shared::json {

std::string ReadError::full_text() const {
    if (!position) return message;
    return message + " at line " + std::to_string(position->line) + " column " +
           std::to_string(position->column);
}

namespace {
// A path one step further out: `step` and then the path, with a point between two keys.
void prepend_step(std::string& path, std::string_view step) {
    // An index joins without a point: "side" placed in element 1 becomes "[1].side", and that
    // placed in "legs" becomes "legs[1].side". The point goes in first, so that the step lands
    // before it.
    if (!path.empty() && path.front() != '[') path.insert(0, 1, '.');
    path.insert(0, step);
}
}  // namespace

std::string ReadError::placed_text(std::string_view root) const {
    if (path.empty()) return full_text();
    // Works on a copy, so the stored path never includes the root and the error can be placed
    // further afterwards.
    std::string place = path;
    prepend_step(place, root);
    return full_text() + " in `" + place + "`";
}

void ReadError::place_in(std::string_view key) { prepend_step(path, key); }
void ReadError::place_in(std::size_t index) { prepend_step(path, "[" + std::to_string(index) + "]"); }

namespace {

std::string between_backquotes(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '`';
    out += s;
    out += '`';
    return out;
}
}  // namespace

std::string without_value(std::string_view message) {
    const std::size_t quote = message.find_first_of("`\"");
    if (quote == std::string_view::npos) return std::string(message);
    std::string out(message.substr(0, quote));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Searched from the end, because the value's own text may hold ", expected " too and an
    // earlier match would let part of it out. A match before the quote is already in the kept
    // prefix and must not be added twice.
    const std::size_t expected = message.rfind(", expected ");
    if (expected != std::string_view::npos && expected > quote) out.append(message.substr(expected));
    return out;
}

std::string missing_field(std::string_view key) { return "missing field " + between_backquotes(key); }
std::string duplicate_field(std::string_view key) { return "duplicate field " + between_backquotes(key); }

// without_value looks for this exact ", expected " separator, so the two must change together.
std::string invalid_type(std::string_view found, std::string_view expected) {
    return std::string("invalid type: ").append(found).append(", expected ").append(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return std::string("invalid value: ").append(found).append(", expected ").append(expected);
}

std::string invalid_length(std::size_t count, std::string_view expected) {
    return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

std::string unknown_variant(std::string_view variant, std::span<const std::string_view> wire_strings) {
    // One name reads "expected `a`", two "`a` or `b`", three "one of `a`, `b`, `c`".
    std::string out = "unknown variant " + between_backquotes(variant) + ", expected ";
    if (wire_strings.size() == 1) return out + between_backquotes(wire_strings[0]);
    if (wire_strings.size() == 2)
        return out + between_backquotes(wire_strings[0]) + " or " + between_backquotes(wire_strings[1]);
    out += "one of ";
    for (std::size_t i = 0; i < wire_strings.size(); ++i) {
        if (i) out += ", ";
        out += between_backquotes(wire_strings[i]);
    }
    return out;
}

namespace found {
std::string boolean(bool b) { return b ? "boolean `true`" : "boolean `false`"; }
std::string integer(std::uint64_t u) { return "integer " + between_backquotes(std::to_string(u)); }
std::string integer(std::int64_t i) { return "integer " + between_backquotes(std::to_string(i)); }
std::string floating(double d) {
    std::string digits;
    append_float_form(digits, d);
    return "floating point " + between_backquotes(digits);
}
std::string string(std::string_view s) {
    std::string out = "string ";
    append_debug_string(out, s);
    return out;
}
}  // namespace found

namespace expected {
std::string record(std::string_view name) { return "struct " + std::string(name); }
std::string record_with_members(std::string_view name, std::size_t n) {
    return "struct " + std::string(name) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}
std::string action(std::string_view name) { return "adjacently tagged enum " + std::string(name); }
// Five elements where three are taken give "invalid length 5, expected 3 elements in sequence".
std::string elements_in_sequence(std::size_t n) {
    return n == 1 ? "1 element in sequence" : std::to_string(n) + " elements in sequence";
}
}  // namespace expected

}  // namespace vozira_shared::json
