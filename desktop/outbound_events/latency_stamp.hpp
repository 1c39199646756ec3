#pragma once
// The stamp of an event's latency records, on the typed event before it is written: every
// member named "latency" whose value is written as an object receives "backend_emitted_ms"
// unless it already holds that member, at any depth, free-form JSON values included. The
// event's text is then exactly that of its JSON value stamped by `mark_backend_emitted`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "shared/json/codec.hpp"
#include "shared/json/value.hpp"

namespace vozira_kelvo::outbound_events {

inline constexpr std::string_view latency_key = "latency";
inline constexpr std::string_view stamp_key = "backend_emitted_ms";

// Adds "backend_emitted_ms" = `now` to every member named "latency", at any depth, whose
// value is an object that does not hold that member yet; nothing else changes.
void mark_backend_emitted(vozira_shared::json::JsonValue& value, std::uint64_t now);

// Adds the stamp to `latency` itself if it is an object without one.
void stamp_latency_object(vozira_shared::json::JsonValue& latency, std::uint64_t now);

namespace latency_stamp_detail {

// An optional, or a map from text (written as an object).
template <class X>
concept Optional = requires(const X& v) { v.has_value(); };
template <class X>
concept Map = requires { typename X::mapped_type; };

template <class X>
void stamp_records(X& v, std::uint64_t now);

// The index of the record's member written under `key`, or its member count.
template <class R>
constexpr std::size_t member_index(std::string_view key) {
    const auto& keys = vozira_shared::json::Codec<R>::keys;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return i;
    return keys.size();
}

// The value of a member named "latency".
template <class X>
void stamp_latency_value(X& latency, std::uint64_t now) {
    namespace json = vozira_shared::json;
    if constexpr (Optional<X>) {
        if (latency) stamp_latency_value(*latency, now);
    } else if constexpr (std::is_same_v<X, json::JsonValue>) {
        stamp_latency_object(latency, now);
    } else if constexpr (json::WireRecord<X>) {
        using C = json::Codec<X>;
        constexpr std::size_t i = member_index<X>(stamp_key);
        static_assert(i < C::count, "a typed latency record needs a backend_emitted_ms member to be stamped");
        constexpr auto m = std::get<i>(C::members);
        static_assert(std::is_same_v<json::MemberType<X, i>, std::optional<std::uint64_t>>,
                      "backend_emitted_ms must be an optional unsigned 64-bit time");
        if (!C::written(m, latency.*m.field)) latency.*m.field = now;
    } else {
        static_assert(!json::WireAction<X> && !Map<X>, "a latency object of this type cannot take the stamp");
    }
}

template <class R>
void stamp_members(R& record, std::uint64_t now) {
    namespace json = vozira_shared::json;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                constexpr auto m = std::get<I>(json::Codec<R>::members);
                auto& field = record.*m.field;
                if constexpr (m.key == latency_key) stamp_latency_value(field, now);
                stamp_records(field, now);
            }(),
            ...);
    }(std::make_index_sequence<json::Codec<R>::count>{});
}

template <class X>
void stamp_records(X& v, std::uint64_t now) {
    namespace json = vozira_shared::json;
    if constexpr (std::is_same_v<X, json::JsonValue>) {
        mark_backend_emitted(v, now);
    } else if constexpr (json::WireRecord<X>) {
        stamp_members(v, now);
    } else if constexpr (json::WireAction<X>) {
        std::visit([now](auto& payload) { stamp_records(payload, now); }, v.value);
    } else if constexpr (Optional<X>) {
        if (v) stamp_records(*v, now);
    } else if constexpr (Map<X>) {
        for (auto& [key, element] : v) {
            if (key == latency_key) stamp_latency_value(element, now);
            stamp_records(element, now);
        }
    } else if constexpr (requires { v.begin(); } && !std::is_same_v<X, std::string>) {
        for (auto& element : v) stamp_records(element, now);
    }
}

}  // namespace latency_stamp_detail

// Stamps every latency record inside `record` (no member of the catalogue's events is
// itself named "latency").
template <class Record>
void stamp_latency_records(Record& record, std::uint64_t now) {
    latency_stamp_detail::stamp_records(record, now);
}

}  // namespace vozira_kelvo::outbound_events
