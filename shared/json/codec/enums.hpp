#pragma once
// Enumerations: each provides `wire_table(E)` (found by argument-dependent lookup), an
// EnumTable whose entries follow the enumerators' declaration order from 0.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "shared/json/codec/base.hpp"
#include "shared/json/debug_text.hpp"

namespace vozira_shared::json {

template <class E, std::size_t N>
struct EnumTable {
    std::string_view name;
    std::array<std::string_view, N> wire;
    std::array<std::string_view, N> debug;  // CamelCase names; empty to print the wire string
    std::string_view doc{};                 // the documentation in the pages' declarations
};

template <class T>
concept WireEnum = std::is_enum_v<T> && requires(T e) { wire_table(e); };

// Variant names shared by enumerations and action kinds: the index of the wire string
// read, or the failure the reading path prescribes.
std::size_t read_variant(TextReader& r, std::span<const std::string_view> wire);
std::size_t read_variant(const JsonValue& v, std::span<const std::string_view> wire);
std::size_t read_variant_identifier(TextReader& r, std::span<const std::string_view> wire);
std::size_t read_variant_identifier(const JsonValue& v, std::span<const std::string_view> wire);

// Whether V is one of its enumeration's named values: the compiler spells a named value
// by its name in the function's signature, and any other as a cast, "(E)5".
template <auto V>
consteval bool names_an_enumerator() {
    std::string_view signature = __PRETTY_FUNCTION__;
    std::string_view value = signature.substr(signature.find("V = ") + 4);
    return value.front() != '(';
}

// Whether a table of N entries lists every enumerator of E: E's values 0 to N - 1 all
// have names and N has none.
template <class E, std::size_t N>
consteval bool lists_every_enumerator() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return (names_an_enumerator<static_cast<E>(I)>() && ...) && !names_an_enumerator<static_cast<E>(N)>();
    }(std::make_index_sequence<N>{});
}

template <WireEnum E>
struct Codec<E> {
    static constexpr auto table = wire_table(E{});
    static_assert(lists_every_enumerator<E, table.wire.size()>(),
                  "the wire table must name every enumerator, in declaration order from 0");
    static std::size_t index(E v) { return static_cast<std::size_t>(v); }

    static std::size_t max_length(E v) { return string_room(table.wire[index(v)].size()); }
    template <Layout L = Layout::declared>
    static char* write_at(char* at, E v) { return write_string_as<L>(at, table.wire[index(v)]); }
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

}  // namespace vozira_shared::json
