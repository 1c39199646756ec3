#pragma once
// What every codec shares: the codec template, the two ways of writing a value (at a
// cursor or through the writer) and the small pieces the composite codecs build on.

#include <concepts>
#include <cstddef>
#include <cstring>
#include <string>

#include "shared/json/key_piece.hpp"
#include "shared/json/literal_escape.hpp"
#include "shared/json/read_error.hpp"
#include "shared/json/text_reader.hpp"
#include "shared/json/text_writer.hpp"
#include "shared/json/value.hpp"

namespace vozira_shared::json {

template <class T>
struct Codec;

[[noreturn]] void fail(std::string message);  // a failure without position (JSON value path)

// A codec writes its value in one of two ways. Where the value's text has a greatest
// length known before writing (`max_length`), it is written at a plain cursor into room
// made for that length beforehand (`write_at`); records, lists, maps, optionals and
// actions of such values are written the same way, so a whole record costs one capacity
// check and its cursor stays in a register. Otherwise (a JSON value, a codec written by
// hand) it is written piece by piece through the writer (`write`), as is a value whose
// room would be too large.
template <class X>
concept WrittenAtCursor = requires(const X& v, char* at) {
    { Codec<X>::max_length(v) } -> std::same_as<std::size_t>;
    { Codec<X>::write_at(at, v) } -> std::same_as<char*>;
};

// How a value's text is laid out. Both writing ways take it as a template argument
// (`write_at<L>`, `write<L>`), and composite codecs hand it on to their parts.
enum class Layout {
    declared,          // record members in declaration order, as peers read them fastest
    as_value,          // exactly the text of the value's JSON value (`write_value`): members
                       // in byte order of key, 32-bit floats as the doubles a JSON value holds
    as_value_escaped,  // that text escaped as the inside of a string literal
                       // (literal_escape.hpp), as a page's script carries it: written so at
                       // once, never escaped afterwards; through write_into only
};

// Whether the text is that of the value's JSON value, escaped or not.
constexpr bool is_value_text(Layout L) { return L != Layout::declared; }

// A JSON string in layout L.
template <Layout L>
char* write_string_as(char* at, std::string_view s) {
    if constexpr (L == Layout::as_value_escaped) return write_escaped_string(at, s);
    else return write_string(at, s);
}

// Writes v after the writer's text: at a cursor where it can, in pieces where its room
// would be too large (texts, lists, maps, records and actions can also be written so).
//
// Escaped, a value is written at a cursor in room for its text escaped (escaped_room);
// one written in pieces has its text written first and escaped after, since the pieces'
// own quotes would not be escaped.
template <Layout L = Layout::declared, class X>
void write_into(TextWriter& w, const X& v) {
    if constexpr (L == Layout::as_value_escaped) {
        if constexpr (WrittenAtCursor<X>) {
            const std::size_t room = escaped_room(Codec<X>::max_length(v));
            if (room <= piecewise_above) {
                w.end_value(Codec<X>::template write_at<L>(w.begin_value(room), v));
                return;
            }
        }
        ScratchText text;
        {
            TextWriter unescaped(*text);
            write_into<Layout::as_value>(unescaped, v);
        }
        w.end_value(write_escaped(w.begin_value(escaped_length(*text)), *text));
    } else if constexpr (WrittenAtCursor<X>) {
        std::size_t room = Codec<X>::max_length(v);
        if constexpr (requires { Codec<X>::template write<L>(w, v); }) {
            if (room > piecewise_above) {
                Codec<X>::template write<L>(w, v);
                return;
            }
        }
        w.end_value(Codec<X>::template write_at<L>(w.begin_value(room), v));
    } else if constexpr (requires { Codec<X>::template write<L>(w, v); }) {
        Codec<X>::template write<L>(w, v);
    } else {
        Codec<X>::write(w, v);  // written by hand, alike in both layouts
    }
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

}  // namespace vozira_shared::json
