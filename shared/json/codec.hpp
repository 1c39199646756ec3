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
//
// The codecs live in codec/ by concern (scalars, containers, enums, records, actions);
// this header gathers them and holds the entry points.

#include <optional>
#include <string>
#include <string_view>

#include "shared/json/codec/actions.hpp"
#include "shared/json/codec/containers.hpp"
#include "shared/json/codec/enums.hpp"
#include "shared/json/codec/records.hpp"
#include "shared/json/codec/scalars.hpp"
#include "shared/json/debug_text.hpp"
#include "shared/json/read_error.hpp"
#include "shared/json/text_reader.hpp"
#include "shared/json/text_writer.hpp"
#include "shared/json/value.hpp"
#include "shared/utils/result.hpp"

namespace vozira_shared::json {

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
Result<JsonValue, ReadError> parse(std::string_view text, RepeatedKeys repeated = RepeatedKeys::last_wins);

// Compact text of `v` in layout L. A short text is written on the stack and copied once
// into a string of its own length: no room is cleared for it and none is left over.
template <Layout L, class T>
std::string compact_text(const T& v) {
    static_assert(L != Layout::as_value_escaped, "escaped text is written through write_into");
    if constexpr (WrittenAtCursor<T>) {
        constexpr std::size_t stack_room = 4096;
        if (Codec<T>::max_length(v) <= stack_room) {
            char text[stack_room];
            return std::string(text, Codec<T>::template write_at<L>(text, v));
        }
    }
    std::string out;
    {
        TextWriter w(out);  // sets the text's length when it goes
        write_into<L>(w, v);
    }
    return out;
}

// The compact text that indented text is laid out from, written into a buffer this thread
// keeps (a ScratchText): saves of the same files repeat, and a large text written
// into fresh memory spends most of its time in page faults, not in writing.
template <class T>
void append_indented_text(std::string& out, const T& v, int indent) {
    ScratchText scratch;
    {
        TextWriter w(*scratch);
        write_into<Layout::declared>(w, v);
    }
    append_indented(out, *scratch, indent);
}

// Compact JSON text with the keys in declaration order (indent > 0 for files people read).
template <class T>
std::string write_text(const T& v, int indent = 0) {
    if (!indent) return compact_text<Layout::declared>(v);
    std::string out;
    append_indented_text(out, v, indent);
    return out;
}

template <class T>
void append_text(std::string& out, const T& v, int indent = 0) {
    if (indent) {
        append_indented_text(out, v, indent);
        return;
    }
    TextWriter w(out);
    write_into(w, v);
}

// The JSON value of a record: written out later, its keys come in ascending byte order.
template <class T>
JsonValue write_value(const T& v) {
    return Codec<T>::to_value(v);
}

// The text of `write_value(v)`, written straight from `v` without building the value.
template <class T>
std::string write_value_text(const T& v) {
    return compact_text<Layout::as_value>(v);
}

template <class T>
std::string debug_text(const T& v) {
    std::string out;
    DebugWriter w(out);
    Codec<T>::debug(w, v);
    return out;
}

}  // namespace vozira_shared::json
