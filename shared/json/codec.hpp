#pragma once
// The strict codec of the wire model. One descriptor per record, enumeration or
// tagged action drives every reading path (JSON text, JSON value, held payload),
// both writing paths (compact or indented text, JSON value) and the debug text.
//
//   struct Quote {
//       std::string symbol;
//       std::optional<double> bid;
//       static constexpr std::string_view wire_name = "Quote";
//       static constexpr auto wire_members() {
//           return std::tuple{member("symbol", &Quote::symbol, Read::required),
//                             member("bid", &Quote::bid, Read::optional, Write::null_when_none)};
//       }
//   };
//
// Enumerations provide `wire_table(E)` (found by argument-dependent lookup) returning an
// EnumTable whose entries follow the enumerators' declaration order from 0. Actions hold a
// std::variant named `value` and list `wire_kinds` and `debug_kinds` in its order.

#include <array>
#include <bitset>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "shared/json/debug_text.hpp"
#include "shared/json/key_piece.hpp"
#include "shared/json/read_error.hpp"
#include "shared/json/text_reader.hpp"
#include "shared/json/text_writer.hpp"
#include "shared/json/value.hpp"
#include "shared/utils/result.hpp"

namespace vozira_shared::json {

// How a member is read when its key is absent or null.
enum class Read {
    required,       // must be present
    optional,       // absent or null reads as none; still takes its place in the positional form
    defaulted,      // absent (or missing at the end of the positional form) keeps the default
    null_as_empty,  // like defaulted, and null reads as the empty text
};

// How a member without a value is written.
enum class Write { always, null_when_none, omitted_when_none, omitted_when_empty };

template <class Record, class Field>
struct Member {
    using Type = Field;
    std::string_view key;
    Field Record::*field;
    Read read;
    Write write;
    bool secret;                  // masked in debug texts
    std::string_view debug_name;  // the member's name in debug texts

    // For records whose wire keys differ from their members' names (camel-case keys).
    constexpr Member debug_as(std::string_view name) const {
        Member m = *this;
        m.debug_name = name;
        return m;
    }
};

template <class Record, class Field>
constexpr Member<Record, Field> member(std::string_view key, Field Record::*field, Read read,
                                       Write write = Write::always) {
    return {key, field, read, write, false, key};
}

template <class Record, class Field>
constexpr Member<Record, Field> secret_member(std::string_view key, Field Record::*field, Read read,
                                              Write write = Write::always) {
    return {key, field, read, write, true, key};
}

template <class E, std::size_t N>
struct EnumTable {
    std::string_view name;
    std::array<std::string_view, N> wire;
    std::array<std::string_view, N> debug;  // CamelCase names; empty to print the wire string
};

template <class T>
concept WireRecord = requires {
    T::wire_name;
    T::wire_members();
};

template <class T>
concept WireEnum = std::is_enum_v<T> && requires(T e) { wire_table(e); };

template <class T>
concept WireAction = requires(T a) {
    T::wire_name;
    T::wire_kinds;
    T::debug_kinds;
    a.value.index();
};

template <class T>
struct Codec;

// Variant names shared by enumerations and action kinds: the index of the wire string
// read, or the failure the reading path prescribes.
std::size_t read_variant(TextReader& r, std::span<const std::string_view> wire);
std::size_t read_variant(const JsonValue& v, std::span<const std::string_view> wire);
std::size_t read_variant_identifier(TextReader& r, std::span<const std::string_view> wire);
std::size_t read_variant_identifier(const JsonValue& v, std::span<const std::string_view> wire);

[[noreturn]] void fail(std::string message);  // a failure without position (JSON value path)

// A codec writes its value in one of two ways. Where the value's text has a greatest
// length known before writing (`max_length`), it is written at a plain cursor into room
// made for that length beforehand (`write_at`); records, lists, maps, optionals and
// actions of such values are written the same way, so a whole record costs one capacity
// check and its cursor stays in a register. Otherwise (a JSON value, a codec written by
// hand) it is written piece by piece through the writer (`write`).
template <class X>
concept WrittenAtCursor = requires(const X& v, char* at) {
    { Codec<X>::max_length(v) } -> std::same_as<std::size_t>;
    { Codec<X>::write_at(at, v) } -> std::same_as<char*>;
};

template <class X>
void write_into(TextWriter& w, const X& v) {
    if constexpr (WrittenAtCursor<X>) w.end_value(Codec<X>::write_at(w.begin_value(Codec<X>::max_length(v)), v));
    else Codec<X>::write(w, v);
}

// Closes items written from `open` each after a comma: the first comma becomes the
// opening bracket, and a list without items gets one of its own.
inline char* enclose(char* open, char* at, char opening, char closing) {
    *open = opening;
    at += at == open;
    *at++ = closing;
    return at;
}

inline char* write_piece(char* at, const KeyPiece& piece) {
    std::memcpy(at, piece.bytes, piece.size);
    return at + piece.size;
}

// Reads a record-like value from text: the keyed form from an object, the positional form
// from an array (each one level of nesting), else the invalid-type failure against the
// expectation that `expected()` names.
template <class Expected, class Keyed, class Positional>
void read_object_or_array(TextReader& r, Expected expected, Keyed keyed, Positional positional) {
    int c = r.peek();
    if (c != '{' && c != '[') {
        if (c < 0) r.fail_at_peek(syntax::eof_value);
        r.fail_invalid_type(expected());
    }
    r.enter();
    r.advance();
    if (c == '{') keyed();
    else positional();
    r.leave();
}

// ---------------------------------------------------------------------------------------
// Scalars

template <>
struct Codec<std::string> {
    static constexpr std::string_view expected = "a string";
    static std::size_t max_length(const std::string& v) { return string_room(v.size()); }
    static char* write_at(char* at, const std::string& v) { return write_string(at, v); }
    static JsonValue to_value(const std::string& v) { return JsonValue(v); }
    static void read(TextReader& r, std::string& out) {
        int c = r.peek();
        if (c == '"') {
            out.assign(r.string());
            return;
        }
        if (c < 0) r.fail_at_peek(syntax::eof_value);
        r.fail_invalid_type(expected);
    }
    static void read(const JsonValue& v, std::string& out) {
        if (auto* s = v.get_if<std::string>()) out = *s;
        else fail(invalid_type(found_value(v), expected));
    }
    static void debug(DebugWriter& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<bool> {
    static constexpr std::string_view expected = "a boolean";
    static std::size_t max_length(bool) { return boolean_room; }
    static char* write_at(char* at, bool v) { return write_boolean(at, v); }
    static JsonValue to_value(bool v) { return JsonValue(v); }
    static void read(TextReader& r, bool& out) { out = r.boolean(expected); }
    static void read(const JsonValue& v, bool& out) {
        if (auto* b = v.get_if<bool>()) out = *b;
        else fail(invalid_type(found_value(v), expected));
    }
    static void debug(DebugWriter& w, bool v) { w.word(v ? "true" : "false"); }
};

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

template <class Int>
    requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool> && sizeof(Int) <= 8)
struct Codec<Int> {
    static constexpr std::string_view expected = integer_name<Int>();
    static std::size_t max_length(Int) { return integer_room<Int>; }
    static char* write_at(char* at, Int v) {
        if constexpr (std::is_signed_v<Int>) return write_integer(at, static_cast<std::int64_t>(v));
        else return write_integer(at, static_cast<std::uint64_t>(v));
    }
    static JsonValue to_value(Int v) {
        if constexpr (std::is_signed_v<Int>) {
            if (v >= 0) return JsonValue(static_cast<std::uint64_t>(v));
            return JsonValue(static_cast<std::int64_t>(v));
        } else {
            return JsonValue(static_cast<std::uint64_t>(v));
        }
    }
    static void read(TextReader& r, Int& out) { out = r.integer<Int>(expected); }
    static void read(const JsonValue& v, Int& out) {
        if (auto* u = v.get_if<std::uint64_t>()) {
            if (*u <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
                out = static_cast<Int>(*u);
                return;
            }
            fail(invalid_value(found::integer(*u), expected));
        }
        if (auto* i = v.get_if<std::int64_t>()) {
            if constexpr (std::is_signed_v<Int>) {
                if (*i >= static_cast<std::int64_t>(std::numeric_limits<Int>::min())) {
                    out = static_cast<Int>(*i);
                    return;
                }
            }
            fail(invalid_value(found::integer(*i), expected));
        }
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
    static char* write_at(char* at, double v) { return write_float(at, v); }
    static JsonValue to_value(double v) { return std::isfinite(v) ? JsonValue(v) : JsonValue(); }
    static void read(TextReader& r, double& out) { out = r.floating(expected); }
    static void read(const JsonValue& v, double& out) { read_number(v, out, expected); }
    static void read_number(const JsonValue& v, double& out, std::string_view expectation) {
        if (auto* d = v.get_if<double>()) out = *d;
        else if (auto* u = v.get_if<std::uint64_t>()) out = static_cast<double>(*u);
        else if (auto* i = v.get_if<std::int64_t>()) out = static_cast<double>(*i);
        else fail(invalid_type(found_value(v), expectation));
    }
    static void debug(DebugWriter& w, double v) { w.floating(v); }
};

// A 32-bit float: written from its own shortest digits; read from any number, rounded
// to the nearest 32-bit value.
template <>
struct Codec<float> {
    static constexpr std::string_view expected = "f32";
    static std::size_t max_length(float) { return float_room; }
    static char* write_at(char* at, float v) { return write_float(at, v); }
    static JsonValue to_value(float v) { return std::isfinite(v) ? JsonValue(static_cast<double>(v)) : JsonValue(); }
    static void read(TextReader& r, float& out) { out = static_cast<float>(r.floating(expected)); }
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
    static void write(TextWriter& w, const JsonValue& v) { w.value(v); }
    static JsonValue to_value(const JsonValue& v) { return v; }
    static void read(TextReader& r, JsonValue& out) { out = parse_value(r); }
    static void read(const JsonValue& v, JsonValue& out) { out = v; }
    static void debug(DebugWriter& w, const JsonValue& v) {
        std::string text;
        TextWriter(text).value(v);
        w.word(text);
    }
};

// ---------------------------------------------------------------------------------------
// Containers

template <class X>
struct Codec<std::optional<X>> {
    static std::size_t max_length(const std::optional<X>& v)
        requires WrittenAtCursor<X>
    {
        return v ? Codec<X>::max_length(*v) : null_room;
    }
    static char* write_at(char* at, const std::optional<X>& v)
        requires WrittenAtCursor<X>
    {
        return v ? Codec<X>::write_at(at, *v) : write_null(at);
    }
    static void write(TextWriter& w, const std::optional<X>& v)
        requires(!WrittenAtCursor<X>)
    {
        if (v) Codec<X>::write(w, *v);
        else w.null();
    }
    static JsonValue to_value(const std::optional<X>& v) { return v ? Codec<X>::to_value(*v) : JsonValue(); }
    static void read(TextReader& r, std::optional<X>& out) {
        if (r.null_if_present()) {
            out.reset();
            return;
        }
        Codec<X>::read(r, out.emplace());
    }
    static void read(const JsonValue& v, std::optional<X>& out) {
        if (v.is_null()) out.reset();
        else Codec<X>::read(v, out.emplace());
    }
    static void debug(DebugWriter& w, const std::optional<X>& v) {
        if (!v) {
            w.word("None");
            return;
        }
        w.begin_wrapped("Some");
        Codec<X>::debug(w, *v);
        w.end_wrapped();
    }
};

template <class X>
struct Codec<std::vector<X>> {
    static constexpr std::string_view expected = "a sequence";
    static std::size_t max_length(const std::vector<X>& v)
        requires WrittenAtCursor<X>
    {
        std::size_t n = 2;
        for (const auto& e : v) n += 1 + Codec<X>::max_length(e);
        return n;
    }
    static char* write_at(char* at, const std::vector<X>& v)
        requires WrittenAtCursor<X>
    {
        char* open = at;
        for (const auto& e : v) {
            *at++ = ',';
            at = Codec<X>::write_at(at, e);
        }
        return enclose(open, at, '[', ']');
    }
    static void write(TextWriter& w, const std::vector<X>& v)
        requires(!WrittenAtCursor<X>)
    {
        w.begin_array();
        for (const auto& e : v) Codec<X>::write(w, e);
        w.end_array();
    }
    static JsonValue to_value(const std::vector<X>& v) {
        JsonArray a;
        a.reserve(v.size());
        for (const auto& e : v) a.push_back(Codec<X>::to_value(e));
        return JsonValue(std::move(a));
    }
    static void read(TextReader& r, std::vector<X>& out) {
        int c = r.peek();
        if (c != '[') {
            if (c < 0) r.fail_at_peek(syntax::eof_value);
            r.fail_invalid_type(expected);
        }
        r.enter();
        r.advance();
        out.clear();
        for (bool first = true; r.next_element(first); first = false) Codec<X>::read(r, out.emplace_back());
        r.advance();
        r.leave();
    }
    static void read(const JsonValue& v, std::vector<X>& out) {
        auto* a = v.get_if<JsonArray>();
        if (!a) fail(invalid_type(found_value(v), expected));
        out.clear();
        out.reserve(a->size());
        for (const auto& e : *a) Codec<X>::read(e, out.emplace_back());
    }
    static void debug(DebugWriter& w, const std::vector<X>& v) {
        w.begin_list();
        for (const auto& e : v) Codec<X>::debug(w, e);
        w.end_list();
    }
};

// A map from text to X: a key met again replaces the earlier entry.
template <class X>
struct Codec<std::map<std::string, X>> {
    static constexpr std::string_view expected = "a map";
    static std::size_t max_length(const std::map<std::string, X>& v)
        requires WrittenAtCursor<X>
    {
        std::size_t n = 2;
        for (const auto& [k, e] : v) n += string_room(k.size()) + 2 + Codec<X>::max_length(e);
        return n;
    }
    static char* write_at(char* at, const std::map<std::string, X>& v)
        requires WrittenAtCursor<X>
    {
        char* open = at;
        for (const auto& [k, e] : v) {
            *at++ = ',';
            at = write_string(at, k);
            *at++ = ':';
            at = Codec<X>::write_at(at, e);
        }
        return enclose(open, at, '{', '}');
    }
    static void write(TextWriter& w, const std::map<std::string, X>& v)
        requires(!WrittenAtCursor<X>)
    {
        w.begin_object();
        for (const auto& [k, e] : v) {
            w.key(k);
            Codec<X>::write(w, e);
        }
        w.end_object();
    }
    static JsonValue to_value(const std::map<std::string, X>& v) {
        JsonObject o;
        for (const auto& [k, e] : v) o.insert_or_assign(k, Codec<X>::to_value(e));
        return JsonValue(std::move(o));
    }
    static void read(TextReader& r, std::map<std::string, X>& out) {
        int c = r.peek();
        if (c != '{') {
            if (c < 0) r.fail_at_peek(syntax::eof_value);
            r.fail_invalid_type(expected);
        }
        r.enter();
        r.advance();
        out.clear();
        for (bool first = true; r.next_key(first); first = false) {
            std::string key(r.string());
            r.colon();
            X value{};
            Codec<X>::read(r, value);
            out.insert_or_assign(std::move(key), std::move(value));
        }
        r.advance();
        r.leave();
    }
    static void read(const JsonValue& v, std::map<std::string, X>& out) {
        auto* o = v.get_if<JsonObject>();
        if (!o) fail(invalid_type(found_value(v), expected));
        out.clear();
        for (const auto& m : *o) Codec<X>::read(m.value, out[m.key]);
    }
    static void debug(DebugWriter& w, const std::map<std::string, X>& v) {
        w.begin_map();
        for (const auto& [k, e] : v) {
            w.map_key(k);
            Codec<X>::debug(w, e);
        }
        w.end_map();
    }
};

// ---------------------------------------------------------------------------------------
// Enumerations

template <WireEnum E>
struct Codec<E> {
    static constexpr auto table = wire_table(E{});
    static std::size_t index(E v) { return static_cast<std::size_t>(v); }

    static std::size_t max_length(E v) { return string_room(table.wire[index(v)].size()); }
    static char* write_at(char* at, E v) { return write_string(at, table.wire[index(v)]); }
    static JsonValue to_value(E v) { return JsonValue(std::string(table.wire[index(v)])); }
    static void read(TextReader& r, E& out) { out = static_cast<E>(read_variant(r, table.wire)); }
    static void read(const JsonValue& v, E& out) { out = static_cast<E>(read_variant(v, table.wire)); }
    static void debug(DebugWriter& w, E v) {
        auto name = table.debug[index(v)];
        w.word(name.empty() ? table.wire[index(v)] : name);
    }
};

// The wire string of an enumeration value.
template <WireEnum E>
constexpr std::string_view wire_string(E v) {
    return Codec<E>::table.wire[static_cast<std::size_t>(v)];
}

// The value whose wire string is exactly `text`.
template <WireEnum E>
std::optional<E> from_wire_string(std::string_view text) {
    const auto& wire = Codec<E>::table.wire;
    for (std::size_t i = 0; i < wire.size(); ++i)
        if (wire[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Records

// The type of a record's I-th member.
template <class T, std::size_t I>
using MemberType = typename std::tuple_element_t<I, decltype(T::wire_members())>::Type;

template <WireRecord T>
struct Codec<T> {
    static constexpr auto members = T::wire_members();
    static constexpr std::size_t count = std::tuple_size_v<decltype(members)>;
    static constexpr auto keys = std::apply(
        [](const auto&... m) { return std::array<std::string_view, count>{m.key...}; }, members);
    static constexpr auto rules = std::apply(
        [](const auto&... m) { return std::array<Read, count>{m.read...}; }, members);

    static constexpr bool may_be_absent(std::size_t i) {
        return rules[i] == Read::defaulted || rules[i] == Read::null_as_empty;
    }

    static std::size_t find(std::string_view key, std::size_t hint) {
        if (hint < count && keys[hint] == key) return hint;  // keys usually come in declaration order
        for (std::size_t i = 0; i < count; ++i)
            if (keys[i] == key) return i;
        return count;
    }

    template <class M, class F>
    static bool written(const M& m, const F& field) {
        if constexpr (requires { field.has_value(); })
            return m.write != Write::omitted_when_none || field.has_value();
        else if constexpr (requires { field.empty(); })
            return m.write != Write::omitted_when_empty || !field.empty();
        else
            return true;
    }

    template <std::size_t... I>
    static constexpr bool all_at_cursor(std::index_sequence<I...>) {
        return (WrittenAtCursor<MemberType<T, I>> && ...);
    }
    static constexpr bool at_cursor = all_at_cursor(std::make_index_sequence<count>{});

    static_assert(std::apply([](const auto&... m) { return (plain_key(m.key) && ...); }, members),
                  "member keys must be plain names of at most 60 bytes");

    // Every member goes in after a comma; the first becomes the opening brace.
    static constexpr auto key_pieces = std::apply(
        [](const auto&... m) { return std::array<KeyPiece, count>{key_piece(',', m.key)...}; }, members);

    template <std::size_t I>
    static std::size_t member_max_length(const T& v) {
        constexpr auto m = std::get<I>(members);
        const auto& field = v.*m.field;
        return written(m, field) ? key_pieces[I].size + Codec<MemberType<T, I>>::max_length(field) : 0;
    }

    static std::size_t max_length(const T& v)
        requires at_cursor
    {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (std::size_t{2} + ... + member_max_length<I>(v));
        }(std::make_index_sequence<count>{});
    }

    template <std::size_t I>
    static char* write_member_at(char* at, const T& v) {
        constexpr auto m = std::get<I>(members);
        const auto& field = v.*m.field;
        if (!written(m, field)) return at;
        return Codec<MemberType<T, I>>::write_at(write_piece(at, key_pieces[I]), field);
    }

    static char* write_at(char* at, const T& v)
        requires at_cursor
    {
        char* open = at;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((at = write_member_at<I>(at, v)), ...);
        }(std::make_index_sequence<count>{});
        return enclose(open, at, '{', '}');
    }

    // A record with a member written through the writer.
    template <std::size_t I>
    static void write_member(TextWriter& w, const T& v) {
        constexpr auto m = std::get<I>(members);
        const auto& field = v.*m.field;
        if (!written(m, field)) return;
        w.key(m.key);
        write_into(w, field);
    }

    static void write(TextWriter& w, const T& v)
        requires(!at_cursor)
    {
        w.begin_object();
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (write_member<I>(w, v), ...);
        }(std::make_index_sequence<count>{});
        w.end_object();
    }

    static JsonValue to_value(const T& v) {
        JsonObject o;
        std::apply(
            [&](const auto&... m) {
                (
                    [&] {
                        const auto& field = v.*m.field;
                        if (written(m, field))
                            o.insert_or_assign(std::string(m.key),
                                               Codec<std::decay_t<decltype(field)>>::to_value(field));
                    }(),
                    ...);
            },
            members);
        return JsonValue(std::move(o));
    }

    template <std::size_t I, class Source>
    static void read_member(Source& src, T& out) {
        constexpr auto m = std::get<I>(members);
        auto& field = out.*m.field;
        using F = std::decay_t<decltype(field)>;
        if constexpr (m.read == Read::null_as_empty) {
            if constexpr (std::is_same_v<Source, TextReader>) {
                if (src.null_if_present()) {
                    field = F{};
                    return;
                }
            } else if (src.is_null()) {
                field = F{};
                return;
            }
        }
        if constexpr (m.secret || hides_value(m.key)) {
            try {
                Codec<F>::read(src, field);
            } catch (ReadFailure& f) {
                f.error.message = without_value(f.error.message);
                throw;
            }
        } else {
            Codec<F>::read(src, field);
        }
    }

    template <class Source, std::size_t... I>
    static constexpr auto member_readers(std::index_sequence<I...>) {
        return std::array<void (*)(Source&, T&), count>{&read_member<I, Source>...};
    }
    static constexpr auto text_readers = member_readers<TextReader>(std::make_index_sequence<count>{});
    static constexpr auto value_readers = member_readers<const JsonValue>(std::make_index_sequence<count>{});

    // The first required member that was not seen, in declaration order.
    static const std::string_view* first_missing(const std::bitset<count>& seen) {
        for (std::size_t i = 0; i < count; ++i)
            if (!seen[i] && rules[i] == Read::required) return &keys[i];
        return nullptr;
    }

    // The index of the first member without a default from `from` on, or count.
    static std::size_t first_without_default(std::size_t from) {
        for (std::size_t i = from; i < count; ++i)
            if (!may_be_absent(i)) return i;
        return count;
    }

    static void read(TextReader& r, T& out) {
        read_object_or_array(
            r, [] { return expected::record(T::wire_name); }, [&] { read_keyed(r, out); },
            [&] { read_positional(r, out); });
    }

    // Reads the members that come in declaration order, as the writer puts them, each by
    // its own reader; stops at the first that does not, with nothing of it taken.
    template <std::size_t... I>
    static std::size_t read_in_order(TextReader& r, T& out, std::index_sequence<I...>) {
        std::size_t taken = 0;
        ((r.take_next_key(I == 0, key_pieces[I]) ? (read_member<I>(r, out), ++taken, true) : false) && ...);
        return taken;
    }

    static void read_keyed(TextReader& r, T& out) {
        std::size_t hint = read_in_order(r, out, std::make_index_sequence<count>{});
        std::bitset<count> seen;
        for (std::size_t i = 0; i < hint; ++i) seen[i] = true;
        for (bool first = hint == 0; r.next_key(first); first = false) {
            std::size_t i = hint;
            // Keys usually come in declaration order, as the writer puts them.
            if (hint == count || seen[hint] || !r.take_key(key_pieces[hint])) {
                i = find(r.string(), hint);
                if (i == count) {
                    r.colon();
                    r.skip_unknown_member();
                    continue;
                }
                if (seen[i]) r.fail_here(duplicate_field(keys[i]));
                r.colon();
            }
            seen[i] = true;
            hint = i + 1;
            text_readers[i](r, out);
        }
        if (auto* key = first_missing(seen)) r.fail_here(missing_field(*key));
        r.advance();
    }

    static void read_positional(TextReader& r, T& out) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!r.next_element(i == 0)) {
                std::size_t missing = first_without_default(i);
                if (missing < count)
                    r.fail_here(invalid_length(missing, expected::record_with_members(T::wire_name, count)));
                break;
            }
            text_readers[i](r, out);
        }
        r.end_positional(count);
    }

    static void read(const JsonValue& v, T& out) {
        if (auto* o = v.get_if<JsonObject>()) {
            std::bitset<count> seen;
            for (const auto& m : *o) {
                std::size_t i = find(m.key, count);
                if (i == count) continue;
                seen[i] = true;
                value_readers[i](m.value, out);
            }
            if (auto* key = first_missing(seen)) fail(missing_field(*key));
        } else if (auto* a = v.get_if<JsonArray>()) {
            for (std::size_t i = 0; i < count; ++i) {
                if (i < a->size()) {
                    value_readers[i]((*a)[i], out);
                    continue;
                }
                std::size_t missing = first_without_default(i);
                if (missing < count)
                    fail(invalid_length(missing, expected::record_with_members(T::wire_name, count)));
                break;
            }
            if (a->size() > count) fail(invalid_length(a->size(), expected::fewer_elements));
        } else {
            fail(invalid_type(found_value(v), expected::record(T::wire_name)));
        }
    }

    static void debug(DebugWriter& w, const T& v) {
        w.begin_record(T::wire_name);
        std::apply(
            [&](const auto&... m) {
                (
                    [&] {
                        const auto& field = v.*m.field;
                        using F = std::decay_t<decltype(field)>;
                        w.field(m.debug_name);
                        if (!m.secret) Codec<F>::debug(w, field);
                        else debug_masked(w, field);
                    }(),
                    ...);
            },
            members);
        w.end_record();
    }

    template <class F>
    static void debug_masked(DebugWriter& w, const F& field) {
        if constexpr (requires { field.has_value(); }) {
            if (!field) {
                w.word("None");
                return;
            }
            w.begin_wrapped("Some");
            w.string("***");
            w.end_wrapped();
        } else {
            w.string("***");
        }
    }
};

// ---------------------------------------------------------------------------------------
// Adjacently tagged actions: {"action_type": kind, "payload": record}, or [kind, record].

template <WireAction A>
struct Codec<A> {
    using Variant = decltype(A::value);
    static constexpr std::size_t kinds = std::variant_size_v<Variant>;
    static_assert(A::wire_kinds.size() == kinds && A::debug_kinds.size() == kinds);
    static constexpr std::string_view tag_key = "action_type";
    static constexpr std::string_view payload_key = "payload";

    template <std::size_t... I>
    static constexpr bool all_at_cursor(std::index_sequence<I...>) {
        return (WrittenAtCursor<std::variant_alternative_t<I, Variant>> && ...);
    }
    static constexpr bool at_cursor = all_at_cursor(std::make_index_sequence<kinds>{});
    static constexpr KeyPiece tag_piece = key_piece('{', tag_key);
    static constexpr KeyPiece payload_piece = key_piece(',', payload_key);

    static std::string_view kind(const A& a) { return A::wire_kinds[a.value.index()]; }

    static std::size_t max_length(const A& a)
        requires at_cursor
    {
        return tag_piece.size + string_room(kind(a).size()) + payload_piece.size + 1 +
               std::visit([](const auto& p) { return Codec<std::decay_t<decltype(p)>>::max_length(p); }, a.value);
    }

    static char* write_at(char* at, const A& a)
        requires at_cursor
    {
        at = write_piece(write_string(write_piece(at, tag_piece), kind(a)), payload_piece);
        at = std::visit([at](const auto& p) { return Codec<std::decay_t<decltype(p)>>::write_at(at, p); }, a.value);
        *at++ = '}';
        return at;
    }

    static void write(TextWriter& w, const A& a)
        requires(!at_cursor)
    {
        w.begin_object();
        w.key(tag_key);
        w.string(kind(a));
        w.key(payload_key);
        std::visit([&](const auto& p) { write_into(w, p); }, a.value);
        w.end_object();
    }

    static JsonValue to_value(const A& a) {
        JsonObject o;
        o.insert_or_assign(std::string(tag_key), JsonValue(std::string(A::wire_kinds[a.value.index()])));
        o.insert_or_assign(std::string(payload_key),
                           std::visit([](const auto& p) { return Codec<std::decay_t<decltype(p)>>::to_value(p); },
                                      a.value));
        return JsonValue(std::move(o));
    }

    template <std::size_t I, class Source>
    static void read_kind(Source& src, A& out) {
        Codec<std::variant_alternative_t<I, Variant>>::read(src, out.value.template emplace<I>());
    }
    template <class Source, std::size_t... I>
    static constexpr auto kind_readers(std::index_sequence<I...>) {
        return std::array<void (*)(Source&, A&), kinds>{&read_kind<I, Source>...};
    }
    static constexpr auto text_readers = kind_readers<TextReader>(std::make_index_sequence<kinds>{});
    static constexpr auto value_readers = kind_readers<const JsonValue>(std::make_index_sequence<kinds>{});

    static void read(TextReader& r, A& out) {
        read_object_or_array(
            r, [] { return expected::action(A::wire_name); }, [&] { read_keyed(r, out); },
            [&] { read_positional(r, out); });
    }

    enum class Key { none, tag, payload };

    // Moves to the value of the next "action_type" or "payload", skipping other members.
    static Key next_relevant(TextReader& r, bool& first) {
        for (; r.next_key(first);) {
            first = false;
            std::string_view key = r.string();
            Key found = key == tag_key ? Key::tag : key == payload_key ? Key::payload : Key::none;
            r.colon();
            if (found != Key::none) return found;
            r.skip_value();
        }
        return Key::none;
    }

    static void read_keyed(TextReader& r, A& out) {
        bool first = true;
        switch (next_relevant(r, first)) {
            case Key::none: r.fail_here(missing_field(tag_key));
            case Key::tag: {
                std::size_t kind = read_variant(r, A::wire_kinds);
                switch (next_relevant(r, first)) {
                    case Key::none: r.fail_here(missing_field(payload_key));
                    case Key::tag: r.fail_here(duplicate_field(tag_key));
                    case Key::payload: text_readers[kind](r, out);
                }
                break;
            }
            case Key::payload: {
                // Hold the payload until the kind is known, then read it again under the
                // rules of held content.
                const char* start = r.cursor();
                r.skip_value(true);
                const char* end = r.cursor();
                switch (next_relevant(r, first)) {
                    case Key::none: r.fail_here(missing_field(tag_key));
                    case Key::payload: r.fail_here(duplicate_field(payload_key));
                    case Key::tag: {
                        std::size_t kind = read_variant(r, A::wire_kinds);
                        TextReader held = r.held(start, end);
                        text_readers[kind](held, out);
                    }
                }
                break;
            }
        }
        switch (next_relevant(r, first)) {
            case Key::tag: r.fail_here(duplicate_field(tag_key));
            case Key::payload: r.fail_here(duplicate_field(payload_key));
            case Key::none: break;
        }
        r.advance();
    }

    static void read_positional(TextReader& r, A& out) {
        if (!r.next_element(true)) r.fail_here(invalid_length(0, expected::action(A::wire_name)));
        std::size_t kind = read_variant_identifier(r, A::wire_kinds);
        if (!r.next_element(false)) r.fail_here(invalid_length(1, expected::action(A::wire_name)));
        text_readers[kind](r, out);
        r.end_positional(2);
    }

    static void read(const JsonValue& v, A& out) {
        if (auto* o = v.get_if<JsonObject>()) {
            // Members come in key order, so the kind is always known before the payload.
            auto* tag = o->find(tag_key);
            if (!tag) fail(missing_field(tag_key));
            std::size_t kind = read_variant(*tag, A::wire_kinds);
            auto* payload = o->find(payload_key);
            if (!payload) fail(missing_field(payload_key));
            value_readers[kind](*payload, out);
        } else if (auto* a = v.get_if<JsonArray>()) {
            if (a->empty()) fail(invalid_length(0, expected::action(A::wire_name)));
            std::size_t kind = read_variant_identifier((*a)[0], A::wire_kinds);
            if (a->size() < 2) fail(invalid_length(1, expected::action(A::wire_name)));
            value_readers[kind]((*a)[1], out);
            if (a->size() > 2) fail(invalid_length(a->size(), expected::fewer_elements));
        } else {
            fail(invalid_type(found_value(v), expected::action(A::wire_name)));
        }
    }

    static void debug(DebugWriter& w, const A& a) {
        w.begin_wrapped(A::debug_kinds[a.value.index()]);
        std::visit([&](const auto& p) { Codec<std::decay_t<decltype(p)>>::debug(w, p); }, a.value);
        w.end_wrapped();
    }
};

// ---------------------------------------------------------------------------------------
// Entry points

// Reads one T from a whole JSON text (a NATS body) into `out`: nothing but whitespace
// may follow. Gives the failure, if any, leaving `out` partly read. For callers that
// choose the reader's rules, look at it afterwards or read into a record they hold.
template <class T>
std::optional<ReadError> read_text_into(TextReader& r, T& out) {
    try {
        Codec<T>::read(r, out);
        r.finish();
        return std::nullopt;
    } catch (ReadFailure& f) {
        return std::move(f.error);
    }
}

// Reads one T from a whole JSON text (a NATS body): nothing but whitespace may follow.
template <class T>
Result<T, ReadError> read_text(std::string_view text) {
    TextReader r(text);
    T out{};
    if (auto failure = read_text_into(r, out)) return std::move(*failure);
    return out;
}

// Reads one T from an in-memory JSON value (command arguments, price events).
template <class T>
Result<T, ReadError> read_value(const JsonValue& v) {
    try {
        T out{};
        Codec<T>::read(v, out);
        return out;
    } catch (ReadFailure& f) {
        return std::move(f.error);
    }
}

// Parses any JSON text into a JSON value.
Result<JsonValue, ReadError> parse(std::string_view text);

template <class T>
std::string write_text(const T& v, int indent = 0);

template <class T>
void append_text(std::string& out, const T& v, int indent = 0) {
    if (indent) {
        append_indented(out, write_text(v), indent);
        return;
    }
    TextWriter w(out);
    write_into(w, v);
}

// Compact JSON text with the keys in declaration order (indent > 0 for files people read).
template <class T>
std::string write_text(const T& v, int indent) {
    if constexpr (WrittenAtCursor<T>) {
        // A short text is written on the stack and copied once into a string of its own
        // length: no room is cleared for it and none is left over.
        constexpr std::size_t stack_room = 4096;
        if (!indent && Codec<T>::max_length(v) <= stack_room) {
            char text[stack_room];
            return std::string(text, Codec<T>::write_at(text, v));
        }
    }
    std::string out;
    append_text(out, v, indent);
    return out;
}

// The JSON value of a record: written out later, its keys come in ascending byte order.
template <class T>
JsonValue write_value(const T& v) {
    return Codec<T>::to_value(v);
}

template <class T>
std::string debug_text(const T& v) {
    std::string out;
    DebugWriter w(out);
    Codec<T>::debug(w, v);
    return out;
}

}  // namespace vozira_shared::json
