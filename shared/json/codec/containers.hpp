/*
 * Builds the codecs of optionals, shared records, lists and string-keyed maps out of the codec of
 * what they hold. The cursor functions exist only where the held type has them too; max_length
 * must be taken first, since write_at checks no room itself. The writer functions hand each part
 * to write_into, which chooses the way afresh for that part. Reading lists and maps empties the
 * target once the input's type is accepted, then adds entries as they are read, so a later failure
 * leaves it partly filled.
 */
#pragma once
// Codecs of optionals, lists and maps from text, of any element with a codec.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shared/json/codec/base.hpp"
#include "shared/json/debug_text.hpp"

namespace vozira_shared::json {

// None and null stand for each other. In a nested optional, an outer value holding an inner none
// is therefore written as null and read back as an outer none.
template <class X>
struct Codec<std::optional<X>> {
    static std::size_t max_length(const std::optional<X>& v)
        requires WrittenAtCursor<X>
    {
        return v ? Codec<X>::max_length(*v) : null_room;
    }
    template <Layout L = Layout::declared>
    static char* write_at(char* at, const std::optional<X>& v)
        requires WrittenAtCursor<X>
    {
        return v ? Codec<X>::template write_at<L>(at, *v) : write_null(at);
    }
    template <Layout L = Layout::declared>
    static void write(TextWriter& w, const std::optional<X>& v)
    {
        if (v) write_into<L>(w, *v);
        else w.null();
    }
    static JsonValue to_value(const std::optional<X>& v) { return v ? Codec<X>::to_value(*v) : JsonValue(); }
    static void read(TextReader& r, std::optional<X>& out) {
        // Null must be tried first, since Codec<X> would otherwise be given it.
        if (r.null_if_present()) {
            out.reset();
            return;
        }
        // Any earlier value is dropped and X is read in place, so after a failure out holds a
        // partly read value rather than none.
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
        // The wrapper keeps a held value apart from the bare None above, even where X is itself an
        // optional.
        w.begin_wrapped("Some");
        Codec<X>::debug(w, *v);
        w.end_wrapped();
    }
};

// A record kept shared, handed out without a copy: written as the record itself (null for
// none); read into a record of its own.
template <class X>
struct Codec<std::shared_ptr<const X>> {
    // Must count the same two cases that write_at distinguishes: the record's own room, or that of
    // null.
    static std::size_t max_length(const std::shared_ptr<const X>& v)
        requires WrittenAtCursor<X>
    {
        return v ? Codec<X>::max_length(*v) : null_room;
    }
    template <Layout L = Layout::declared>
    static char* write_at(char* at, const std::shared_ptr<const X>& v)
        requires WrittenAtCursor<X>
    {
        return v ? Codec<X>::template write_at<L>(at, *v) : write_null(at);
    }
    template <Layout L = Layout::declared>
    static void write(TextWriter& w, const std::shared_ptr<const X>& v) {
        if (v) write_into<L>(w, *v);
        else w.null();
    }
    static JsonValue to_value(const std::shared_ptr<const X>& v) { return v ? Codec<X>::to_value(*v) : JsonValue(); }
    static void read(TextReader& r, std::shared_ptr<const X>& out) {
        // Filled through a pointer to non-const before it is published as const. Since out is
        // assigned last, a failed read leaves its former record in place, and other holders of
        // that record never see a change.
        auto record = std::make_shared<X>();
        Codec<X>::read(r, *record);
        out = std::move(record);
    }
    static void read(const JsonValue& v, std::shared_ptr<const X>& out) {
        auto record = std::make_shared<X>();
        Codec<X>::read(v, *record);
        out = std::move(record);
    }
    static void debug(DebugWriter& w, const std::shared_ptr<const X>& v) {
        if (v) Codec<X>::debug(w, *v);
        else w.word("None");
    }
};

template <class X>
struct Codec<std::vector<X>> {
    static constexpr std::string_view expected = "a sequence";
    // Two bytes for the brackets and one comma per element, though the first comma becomes the
    // opening bracket. Two elements of room 5 give 2 + 6 + 6 = 14, one more than they can fill; an
    // empty list gives exactly 2.
    static std::size_t max_length(const std::vector<X>& v)
        requires WrittenAtCursor<X>
    {
        std::size_t n = 2;
        for (const auto& e : v) n += 1 + Codec<X>::max_length(e);
        return n;
    }
    // Putting a comma before every element avoids a test for the first one. Elements 1 and 2 give
    // ",1,2", which enclose turns into "[1,2]"; with no elements it writes "[]".
    template <Layout L = Layout::declared>
    static char* write_at(char* at, const std::vector<X>& v)
        requires WrittenAtCursor<X>
    {
        char* open = at;
        for (const auto& e : v) {
            *at++ = ',';
            at = Codec<X>::template write_at<L>(at, e);
        }
        return enclose(open, at, '[', ']');
    }
    template <Layout L = Layout::declared>
    static void write(TextWriter& w, const std::vector<X>& v)
    {
        w.begin_array();
        // A list too large for one stretch of room can still have its elements written at a
        // cursor, each with its own capacity check.
        for (const auto& e : v) write_into<L>(w, e);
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
        // Cleared only after the type check, so input that is not an array leaves the old elements
        // in place.
        out.clear();
        // The index given to read_in is taken before emplace_back grows the list, so the first
        // element is 0.
        for (bool first = true; r.next_element(first); first = false)
            read_in(out.size(), [&] { Codec<X>::read(r, out.emplace_back()); });
        // The loop ends at the closing bracket without consuming it.
        r.advance();
        r.leave();
    }
    static void read(const JsonValue& v, std::vector<X>& out) {
        auto* a = v.get_if<JsonArray>();
        if (!a) fail(invalid_type(found_value(v), expected));
        out.clear();
        // The length is known here, unlike when reading text, so the elements are never moved
        // while the list grows.
        out.reserve(a->size());
        for (const auto& e : *a) read_in(out.size(), [&] { Codec<X>::read(e, out.emplace_back()); });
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
    // The 2 added per entry covers its colon and its comma; the 2 at the start covers the braces.
    static std::size_t max_length(const std::map<std::string, X>& v)
        requires WrittenAtCursor<X>
    {
        std::size_t n = 2;
        for (const auto& [k, e] : v) n += string_room(k.size()) + 2 + Codec<X>::max_length(e);
        return n;
    }
    // std::map iterates in ascending byte order of key, so the entries need no sorting for the
    // layouts that ask for that order. The leading comma works as in lists.
    template <Layout L = Layout::declared>
    static char* write_at(char* at, const std::map<std::string, X>& v)
        requires WrittenAtCursor<X>
    {
        char* open = at;
        for (const auto& [k, e] : v) {
            *at++ = ',';
            at = write_string_as<L>(at, k);
            *at++ = ':';
            at = Codec<X>::template write_at<L>(at, e);
        }
        return enclose(open, at, '{', '}');
    }
    template <Layout L = Layout::declared>
    static void write(TextWriter& w, const std::map<std::string, X>& v)
    {
        w.begin_object();
        for (const auto& [k, e] : v) {
            w.key(k);
            write_into<L>(w, e);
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
            // Owned, because the key is still needed after the value has been read.
            std::string key(r.string());
            r.colon();
            // A fresh value for each member keeps a repeated key from mixing with its earlier
            // entry: {"a":[1],"a":[2]} leaves only [2] under "a".
            X value{};
            read_in(std::string_view(key), [&] { Codec<X>::read(r, value); });
            out.insert_or_assign(std::move(key), std::move(value));
        }
        r.advance();
        r.leave();
    }
    static void read(const JsonValue& v, std::map<std::string, X>& out) {
        auto* o = v.get_if<JsonObject>();
        if (!o) fail(invalid_type(found_value(v), expected));
        out.clear();
        // out[m.key] creates the entry before its value is read, so a failure leaves that entry
        // behind, partly read.
        for (const auto& m : *o) read_in(std::string_view(m.key), [&] { Codec<X>::read(m.value, out[m.key]); });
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

// A map from text with a name of its own (`wire_name`): it travels as its map.
template <class T>
concept NamedMap = requires { T::wire_name; typename T::mapped_type; } &&
                   std::is_base_of_v<std::map<std::string, typename T::mapped_type>, T>;

// The functions are inherited and take the base map by reference, to which a T converts by itself.
// T can be written at a cursor exactly when its mapped type can.
template <NamedMap T>
struct Codec<T> : Codec<std::map<std::string, typename T::mapped_type>> {};

}  // namespace vozira_shared::json
