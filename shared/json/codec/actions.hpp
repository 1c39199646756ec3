/*
 * Reads and writes tagged actions, with the index of the active variant alternative linking a
 * kind's name to its payload type. Writing visits the active alternative, while reading looks the
 * kind up in wire_kinds and uses that index to pick a reader from a table of functions. Text may
 * bring the payload before the tag, so the payload's bounds are remembered and it is read once the
 * kind is known. The tag must therefore be resolved before a payload is decoded, on both the text
 * and the JSON value path.
 */
#pragma once
// Adjacently tagged actions: {"action_type": kind, "payload": record}, or [kind, record].
// Each holds a std::variant named `value` and lists `wire_kinds` and `debug_kinds` in its order.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "shared/json/codec/base.hpp"
#include "shared/json/codec/enums.hpp"
#include "shared/json/debug_text.hpp"

namespace vozira_shared::json {

// Asks only that these names exist; Codec checks that the counts agree.
template <class T>
concept WireAction = requires(T a) {
    T::wire_name;
    T::wire_kinds;
    T::debug_kinds;
    a.value.index();
};

template <WireAction A>
struct Codec<A> {
    using Variant = decltype(A::value);
    static constexpr std::size_t kinds = std::variant_size_v<Variant>;
    // One index serves the variant and both name lists, so their lengths must agree. Only the
    // count is checked here: two kinds listed in the wrong order would still compile.
    static_assert(A::wire_kinds.size() == kinds && A::debug_kinds.size() == kinds);
    static constexpr std::string_view tag_key = "action_type";
    static constexpr std::string_view payload_key = "payload";

    template <std::size_t... I>
    static constexpr bool all_at_cursor(std::index_sequence<I...>) {
        // A single payload type without max_length and write_at turns this off for the whole
        // action, and write_into then uses write instead.
        return (WrittenAtCursor<std::variant_alternative_t<I, Variant>> && ...);
    }
    static constexpr bool at_cursor = all_at_cursor(std::make_index_sequence<kinds>{});
    template <Layout L = Layout::declared>
    static constexpr KeyPiece tag_piece = key_piece('{', tag_key, L == Layout::as_value_escaped);
    template <Layout L = Layout::declared>
    static constexpr KeyPiece payload_piece = key_piece(',', payload_key, L == Layout::as_value_escaped);

    static std::string_view kind(const A& a) { return A::wire_kinds[a.value.index()]; }

    static std::size_t max_length(const A& a)
        requires at_cursor
    {
        // The lone 1 is for the closing brace; the opening brace and the comma are part of the two
        // key pieces. The unescaped pieces are counted even for escaped text, since write_into
        // widens the total with escaped_room.
        return tag_piece<>.size + string_room(kind(a).size()) + payload_piece<>.size + 1 +
               std::visit([](const auto& p) { return Codec<std::decay_t<decltype(p)>>::max_length(p); }, a.value);
    }

    template <Layout L = Layout::declared>
    static char* write_at(char* at, const A& a)
        requires at_cursor
    {
        // Read from the inside out: the tag's key, then the kind, then the payload's key.
        at = write_piece(write_string_as<L>(write_piece(at, tag_piece<L>), kind(a)), payload_piece<L>);
        at = std::visit([at](const auto& p) { return Codec<std::decay_t<decltype(p)>>::template write_at<L>(at, p); }, a.value);
        *at++ = '}';
        return at;
    }

    // Used when some payload cannot be written at a cursor, or when the action's room exceeds
    // piecewise_above. The payload goes through write_into, so it may still be written at a cursor
    // by itself.
    template <Layout L = Layout::declared>
    static void write(TextWriter& w, const A& a)
    {
        w.begin_object();
        w.key(tag_key);
        w.string(kind(a));
        w.key(payload_key);
        std::visit([&](const auto& p) { write_into<L>(w, p); }, a.value);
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
        using Payload = std::variant_alternative_t<I, Variant>;
        // The alternative is emplaced before it is read, so a failure leaves out holding the new
        // kind, partly read.
        read_in(payload_key, [&] { Codec<Payload>::read(src, out.value.template emplace<I>()); });
    }
    template <class Source, std::size_t... I>
    static constexpr auto kind_readers(std::index_sequence<I...>) {
        return std::array<void (*)(Source&, A&), kinds>{&read_kind<I, Source>...};
    }
    static constexpr auto text_readers = kind_readers<TextReader>(std::make_index_sequence<kinds>{});
    // Source is const here so that the readers take the value by const reference.
    static constexpr auto value_readers = kind_readers<const JsonValue>(std::make_index_sequence<kinds>{});

    // The kind that the tag, or the positional form's first element, names.
    template <class Source>
    static std::size_t read_tag(Source& src, bool positional = false) {
        std::size_t kind = 0;
        read_in(tag_key, [&] {
            // The positional form accepts the kind only as a string. The keyed form also accepts
            // the object form, such as {"kind":null}.
            kind = positional ? read_variant_identifier(src, A::wire_kinds) : read_variant(src, A::wire_kinds);
        });
        return kind;
    }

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
            // Failing cases throw, so they do not run on into the case below.
            case Key::none: r.fail_here(missing_field(tag_key));
            case Key::tag: {
                std::size_t kind = read_tag(r);
                switch (next_relevant(r, first)) {
                    case Key::none: r.fail_here(missing_field(payload_key));
                    case Key::tag: r.fail_here(duplicate_field(tag_key));
                    // With the tag first, the payload is decoded straight from the stream and
                    // nothing is read twice.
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
                        std::size_t kind = read_tag(r);
                        // A separate reader goes over the held range, so r keeps its place after
                        // the tag's value.
                        TextReader held = r.held(start, end);
                        text_readers[kind](held, out);
                    }
                }
                break;
            }
        }
        // Needed even when both members have been read: it finds repeats, skips unknown members
        // and brings the reader to the closing brace that advance consumes.
        switch (next_relevant(r, first)) {
            case Key::tag: r.fail_here(duplicate_field(tag_key));
            case Key::payload: r.fail_here(duplicate_field(payload_key));
            case Key::none: break;
        }
        r.advance();
    }

    static void read_positional(TextReader& r, A& out) {
        // No first element means an empty array, reported with length 0.
        if (!r.next_element(true)) r.fail_here(invalid_length(0, expected::action(A::wire_name)));
        std::size_t kind = read_tag(r, true);
        if (!r.next_element(false)) r.fail_here(invalid_length(1, expected::action(A::wire_name)));
        text_readers[kind](r, out);
        r.end_positional(2);
    }

    static void read(const JsonValue& v, A& out) {
        if (auto* o = v.get_if<JsonObject>()) {
            // Members come in key order, so the kind is always known before the payload.
            auto* tag = o->find(tag_key);
            // The order of these checks decides which failure is reported: an object with two
            // payloads and no tag fails for the missing tag.
            if (!tag) fail(missing_field(tag_key));
            if (o->repeats(tag_key)) fail(duplicate_field(tag_key));
            if (o->repeats(payload_key)) fail(duplicate_field(payload_key));
            std::size_t kind = read_tag(*tag);
            auto* payload = o->find(payload_key);
            if (!payload) fail(missing_field(payload_key));
            value_readers[kind](*payload, out);
        } else if (auto* a = v.get_if<JsonArray>()) {
            if (a->empty()) fail(invalid_length(0, expected::action(A::wire_name)));
            // The kind is judged before the length, so a lone unknown name fails as an unknown
            // variant, and a lone known one as length 1.
            std::size_t kind = read_tag((*a)[0], true);
            if (a->size() < 2) fail(invalid_length(1, expected::action(A::wire_name)));
            value_readers[kind]((*a)[1], out);
            // Checked after the payload is read, so a bad payload is reported ahead of surplus
            // elements.
            if (a->size() > 2) fail(invalid_length(a->size(), expected::fewer_elements));
        } else {
            fail(invalid_type(found_value(v), expected::action(A::wire_name)));
        }
    }

    static void debug(DebugWriter& w, const A& a) {
        // debug_kinds supplies the name here, so debug text may name a kind differently from the
        // wire.
        w.begin_wrapped(A::debug_kinds[a.value.index()]);
        std::visit([&](const auto& p) { Codec<std::decay_t<decltype(p)>>::debug(w, p); }, a.value);
        w.end_wrapped();
    }
};

}  // namespace vozira_shared::json
