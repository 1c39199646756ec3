/*
 * Matches names against a list of wire names, giving the index of the match, and parses whole JSON
 * texts into values. Text that a reader takes directly is judged member by member as it is met,
 * while held content and JSON values are judged once the whole object is known, so the same bad
 * input can give different failures. Failures travel as a thrown ReadFailure, which parse catches
 * and hands back as a result.
 */
#include "shared/json/codec.hpp"

namespace vozira_shared::json {

// The position stays empty because a JSON value has no text to point into.
void fail(std::string message) { throw ReadFailure{ReadError{std::move(message), std::nullopt}}; }

namespace {

// A miss gives wire.size(), so callers must test for it before using the index. With wire {"a",
// "b"}, "b" gives 1 and "c" gives 2.
std::size_t lookup(std::string_view name, std::span<const std::string_view> wire) {
    for (std::size_t i = 0; i < wire.size(); ++i)
        if (wire[i] == name) return i;
    return wire.size();
}

[[noreturn]] void fail_not_single_entry() { fail(invalid_value(found::map, expected::single_key_map)); }

// The object form of a variant under the rules of held content and JSON values: one
// member, whose key names the variant and whose value is null.
std::size_t single_entry_variant(std::string_view key, const JsonValue& value,
                                 std::span<const std::string_view> wire) {
    std::size_t i = lookup(key, wire);
    // The key is judged before the value, so an unknown name with a value other than null is
    // reported as the unknown name.
    if (i == wire.size()) fail(unknown_variant(key, wire));
    if (!value.is_null()) fail(invalid_type(found_value(value), expected::unit));
    return i;
}

std::size_t held_variant(TextReader& r, std::span<const std::string_view> wire) {
    int c = r.peek();
    if (c == '"') {
        std::string_view name = r.string();
        std::size_t i = lookup(name, wire);
        if (i == wire.size()) r.fail_here(unknown_variant(name, wire));
        return i;
    }
    if (c != '{') r.fail_invalid_type(expected::string_or_map);
    // The content was checked when it was held; count its members before judging them.
    r.advance();
    std::size_t members = 0;
    std::string key;
    JsonValue value;
    for (bool first = true; r.next_key(first); first = false) {
        std::string_view k = r.string();
        r.colon();
        if (members++ == 0) {
            // Copied into a string of its own, because the key is judged only after the rest of
            // the object has been read.
            key = k;
            value = parse_value(r);
        } else {
            r.skip_value();
        }
    }
    r.advance();
    try {
        if (members != 1) fail_not_single_entry();
        return single_entry_variant(key, value, wire);
    } catch (ReadFailure& f) {
        // The helpers above fail without a position, so the message is raised again through the
        // reader.
        r.fail_here(std::move(f.error.message));
    }
}

}  // namespace

std::size_t read_variant(TextReader& r, std::span<const std::string_view> wire) {
    if (r.buffered()) return held_variant(r, wire);
    int c = r.peek();
    if (c == '"') return read_variant_identifier(r, wire);
    if (c < 0) r.fail_at_peek(syntax::eof_value);
    if (c != '{') r.fail_at_peek(syntax::expected_value);
    r.enter();
    r.advance();
    // The key is checked before its colon and value are read. An empty object therefore fails as a
    // missing identifier, not as a wrong member count.
    std::size_t i = read_variant_identifier(r, wire);
    r.colon();
    if (!r.null_if_present()) r.fail_invalid_type(expected::unit);
    c = r.peek();
    // Only the closing brace may follow the null: in {"a":null,"b":null} the comma fails here as a
    // syntax error.
    if (c != '}') r.fail_at_peek(c < 0 ? syntax::eof_object : syntax::expected_value);
    r.advance();
    r.leave();
    return i;
}

std::size_t read_variant(const JsonValue& v, std::span<const std::string_view> wire) {
    if (auto* s = v.get_if<std::string>()) {
        std::size_t i = lookup(*s, wire);
        if (i == wire.size()) fail(unknown_variant(*s, wire));
        return i;
    }
    if (auto* o = v.get_if<JsonObject>()) {
        // This check also guards begin() below, which an empty object could not supply.
        if (o->size() != 1) fail_not_single_entry();
        return single_entry_variant(o->begin()->key, o->begin()->value, wire);
    }
    fail(invalid_type(found_value(v), expected::string_or_map));
}

std::size_t read_variant_identifier(TextReader& r, std::span<const std::string_view> wire) {
    int c = r.peek();
    if (c != '"') {
        if (c < 0) r.fail_at_peek(syntax::eof_value);
        r.fail_invalid_type(expected::variant_identifier);
    }
    std::string_view name = r.string();
    std::size_t i = lookup(name, wire);
    if (i == wire.size()) r.fail_here(unknown_variant(name, wire));
    return i;
}

std::size_t read_variant_identifier(const JsonValue& v, std::span<const std::string_view> wire) {
    auto* s = v.get_if<std::string>();
    if (!s) fail(invalid_type(found_value(v), expected::variant_identifier));
    std::size_t i = lookup(*s, wire);
    if (i == wire.size()) fail(unknown_variant(*s, wire));
    return i;
}

Result<JsonValue, ReadError> parse(std::string_view text, RepeatedKeys repeated) {
    try {
        TextReader r(text);
        JsonValue v = parse_value(r, repeated);
        // Without this step, text left over after the first value would go unnoticed.
        r.finish();
        return v;
    } catch (ReadFailure& f) {
        return std::move(f.error);
    }
}

}  // namespace vozira_shared::json
