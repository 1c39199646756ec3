#pragma once
// What the surface's parts share: quote ids, where a quote came from, and the neighbour
// search of the two indexes.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "shared/json/codec.hpp"

namespace vozira_options_engine_math {

// Handed out from 1 upward by a QuoteStore and never reused.
using QuoteId = std::uint64_t;

enum class IvSource : std::uint8_t { Direct, Interpolated };

constexpr vozira_shared::json::EnumTable<IvSource, 2> wire_table(IvSource) {
    return {"IvSource", {"Direct", "Interpolated"}, {"Direct", "Interpolated"}};
}

template <class Key>
struct Neighbors {
    std::optional<std::pair<Key, QuoteId>> below;  // the greatest key strictly below
    std::optional<std::pair<Key, QuoteId>> above;  // the smallest key strictly above
};

template <class Key>
Neighbors<Key> neighbors_of(const std::map<Key, QuoteId>& entries, Key key) {
    Neighbors<Key> out;
    if (auto lower = entries.lower_bound(key); lower != entries.begin()) out.below = *std::prev(lower);
    if (auto upper = entries.upper_bound(key); upper != entries.end()) out.above = *upper;
    return out;
}

}  // namespace vozira_options_engine_math
