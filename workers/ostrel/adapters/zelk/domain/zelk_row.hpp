#pragma once
// How the Zelk back-end's product and contract rows are read: a record by key (an object)
// or by position (an array holding every member in declaration order, no more, no fewer),
// and the integer codes it sends either as JSON integers or as texts.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "shared/json/codec.hpp"
#include "shared/utils/white_space.hpp"

namespace ostrel::adapters::zelk::domain {

// One row of `Fields`, a wire record named as the back-end's row.
template <class Fields>
struct ZelkRow {
    Fields fields;
};

// A code sent as a JSON integer within 32 bits, or as a text: the text, trimmed, read as a
// decimal integer (sign allowed) gives the code, any other text gives none. `Kind::name`
// names the code kind in failures.
template <class Kind>
struct ZelkCode {
    std::optional<std::int32_t> value;
};

// The decimal integer of a trimmed text, or none.
std::optional<std::int32_t> code_of_text(std::string_view text);

}  // namespace ostrel::adapters::zelk::domain

namespace vozira_shared::json {

template <class Fields>
struct Codec<ostrel::adapters::zelk::domain::ZelkRow<Fields>> {
    using Row = ostrel::adapters::zelk::domain::ZelkRow<Fields>;
    using Keyed = Codec<Fields>;

    static void read(TextReader& r, Row& out) {
        read_object_or_array(
            r, [] { return expected::record(Fields::wire_name); }, [&] { Keyed::read_keyed(r, out.fields); },
            [&] { read_positional(r, out.fields); });
    }

    static void read_positional(TextReader& r, Fields& out) {
        for (std::size_t i = 0; i < Keyed::count; ++i) {
            if (!r.next_element(i == 0))
                r.fail_here(invalid_length(i, expected::record_with_members(Fields::wire_name, Keyed::count)));
            Keyed::text_readers[i](r, out);
        }
        std::size_t extra = 0;
        for (; r.next_element(false); ++extra) r.skip_value();
        if (extra) r.fail_here(invalid_length(Keyed::count + extra, expected::fewer_elements));
        r.advance();
    }
};

template <class Kind>
struct Codec<ostrel::adapters::zelk::domain::ZelkCode<Kind>> {
    using Code = ostrel::adapters::zelk::domain::ZelkCode<Kind>;

    static void read(TextReader& r, Code& out) {
        int c = r.peek();
        if (c == '"') {
            out.value = ostrel::adapters::zelk::domain::code_of_text(r.string());
            return;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            Number n = r.number();
            constexpr auto low = std::numeric_limits<std::int32_t>::min();
            constexpr auto high = std::numeric_limits<std::int32_t>::max();
            if (n.kind == Number::Kind::unsigned_integer && n.u <= static_cast<std::uint64_t>(high)) {
                out.value = static_cast<std::int32_t>(n.u);
                return;
            }
            if (n.kind == Number::Kind::signed_integer && n.i >= low) {
                out.value = static_cast<std::int32_t>(n.i);
                return;
            }
        }
        if (c < 0) r.fail_at_peek(syntax::eof_value);
        r.fail_here(no_variant());
    }

    static void read(const JsonValue& v, Code& out) {
        constexpr auto low = std::numeric_limits<std::int32_t>::min();
        constexpr auto high = std::numeric_limits<std::int32_t>::max();
        if (auto* text = v.get_if<std::string>()) out.value = ostrel::adapters::zelk::domain::code_of_text(*text);
        else if (auto* u = v.get_if<std::uint64_t>(); u && *u <= static_cast<std::uint64_t>(high))
            out.value = static_cast<std::int32_t>(*u);
        else if (auto* i = v.get_if<std::int64_t>(); i && *i >= low && *i <= high) out.value = static_cast<std::int32_t>(*i);
        else fail(no_variant());
    }

    static std::string no_variant() { return "data did not match any variant of untagged enum " + std::string(Kind::name); }
};

}  // namespace vozira_shared::json
