#pragma once
// Records: one descriptor (`wire_members()`) drives the keyed and positional forms, both
// writing paths and the debug text.

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "shared/json/codec/base.hpp"
#include "shared/json/debug_text.hpp"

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

// One member of a record's descriptor. `Described` is the member's type as the pages'
// declarations give it, where that differs from the type held (a wider integer, an
// optional that is never written as null).
template <class Record, class Field, class Described = Field>
struct Member {
    using Type = Field;
    using DescribedType = Described;
    std::string_view key;
    Field Record::*field;
    Read read;
    Write write;
    bool secret;                  // masked in debug texts
    std::string_view debug_name;  // the member's name in debug texts
    std::string_view alias{};     // a second key read as this member (never written)
    std::string_view doc{};       // the member's documentation in the pages' declarations

    // For records whose wire keys differ from their members' names (camel-case keys).
    constexpr Member debug_as(std::string_view name) const {
        Member m = *this;
        m.debug_name = name;
        return m;
    }

    // For peers that spell a key two ways; both spellings in one object are a duplicate.
    constexpr Member also_read_as(std::string_view other_key) const {
        Member m = *this;
        m.alias = other_key;
        return m;
    }

    constexpr Member documented(std::string_view text) const {
        Member m = *this;
        m.doc = text;
        return m;
    }

    template <class D>
    constexpr Member<Record, Field, D> described_as() const {
        return {key, field, read, write, secret, debug_name, alias, doc};
    }

    // Whether the wire form may lack the member: read as its default when missing, or
    // left out when it has no value.
    constexpr bool may_be_missing() const {
        return read == Read::defaulted || read == Read::null_as_empty || write == Write::omitted_when_none ||
               write == Write::omitted_when_empty;
    }
};

template <class Record, class Field>
constexpr Member<Record, Field> member(std::string_view key, Field Record::*field, Read read,
                                       Write write = Write::always) {
    return {key, field, read, write, false, key, {}};
}

template <class Record, class Field>
constexpr Member<Record, Field> secret_member(std::string_view key, Field Record::*field, Read read,
                                              Write write = Write::always) {
    return {key, field, read, write, true, key, {}};
}

template <class T>
concept WireRecord = requires {
    T::wire_name;
    T::wire_members();
};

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
    static constexpr auto aliases = std::apply(
        [](const auto&... m) { return std::array<std::string_view, count>{m.alias...}; }, members);

    static constexpr bool may_be_absent(std::size_t i) {
        return rules[i] == Read::defaulted || rules[i] == Read::null_as_empty;
    }

    static std::size_t find(std::string_view key, std::size_t hint) {
        if (hint < count && keys[hint] == key) return hint;  // keys usually come in declaration order
        for (std::size_t i = 0; i < count; ++i)
            if (keys[i] == key || (!aliases[i].empty() && aliases[i] == key)) return i;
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
                  "member keys must be plain names of at most 58 bytes");

    // Every member goes in after a comma; the first becomes the opening brace. The pieces
    // of a layout's text (quotes escaped in the escaped one), and those that text is read by.
    template <Layout L>
    static constexpr auto key_pieces_of = std::apply(
        [](const auto&... m) {
            return std::array<KeyPiece, count>{key_piece(',', m.key, L == Layout::as_value_escaped)...};
        },
        members);
    static constexpr auto key_pieces = key_pieces_of<Layout::declared>;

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

    // The members in the order a layout writes them: as declared, or by key in byte order
    // (as a JSON object keeps them; a key given twice would keep only one member there).
    template <Layout L>
    static constexpr auto write_order = [] {
        std::array<std::size_t, count> order{};
        for (std::size_t i = 0; i < count; ++i) order[i] = i;
        if constexpr (is_value_text(L)) {
            std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
            for (std::size_t i = 1; i < count; ++i)
                if (keys[order[i - 1]] == keys[order[i]]) throw "member keys must differ";
        }
        return order;
    }();

    template <std::size_t I, Layout L>
    static char* write_member_at(char* at, const T& v) {
        constexpr auto m = std::get<I>(members);
        const auto& field = v.*m.field;
        if (!written(m, field)) return at;
        return Codec<MemberType<T, I>>::template write_at<L>(write_piece(at, key_pieces_of<L>[I]), field);
    }

    template <Layout L = Layout::declared>
    static char* write_at(char* at, const T& v)
        requires at_cursor
    {
        char* open = at;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((at = write_member_at<write_order<L>[I], L>(at, v)), ...);
        }(std::make_index_sequence<count>{});
        return enclose(open, at, '{', '}');
    }

    // A record with a member written through the writer.
    template <std::size_t I, Layout L>
    static void write_member(TextWriter& w, const T& v) {
        constexpr auto m = std::get<I>(members);
        const auto& field = v.*m.field;
        if (!written(m, field)) return;
        w.key(m.key);
        write_into<L>(w, field);
    }

    template <Layout L = Layout::declared>
    static void write(TextWriter& w, const T& v)
    {
        w.begin_object();
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (write_member<write_order<L>[I], L>(w, v), ...);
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
        try {
            Codec<F>::read(src, field);
        } catch (ReadFailure& f) {
            // Below a secret member even a map's keys may be the secret: only the member is named.
            if constexpr (m.secret || hides_value(m.key)) {
                f.error.message = without_value(f.error.message);
                f.error.path.clear();
            }
            f.error.place_in(m.key);
            throw;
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
                if (o->repeats(m.key)) fail(duplicate_field(keys[i]));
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

}  // namespace vozira_shared::json
