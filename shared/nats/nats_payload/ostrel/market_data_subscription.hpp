#pragma once
// The desktop's requests that change the symbols one market-data source holds at a
// worker, for prices and for depth alike.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shared/json/codec.hpp"

namespace vozira_shared::nats::nats_payload::ostrel {

enum class MarketDataActionKind : std::uint8_t { sub, unsub, reset };

constexpr json::EnumTable<MarketDataActionKind, 3> wire_table(MarketDataActionKind) {
    return {"MarketDataActionKind", {"sub", "unsub", "reset"}, {"Sub", "Unsub", "Reset"}};
}

// The kind of a logical source of subscriptions (a window or a background task). No
// record carries it; it is described to the web user interface with the other types.
enum class MarketDataSourceType : std::uint8_t { window, task };

constexpr json::EnumTable<MarketDataSourceType, 2> wire_table(MarketDataSourceType) {
    return {"MarketDataSourceType",
            {"window", "task"},
            {"Window", "Task"},
            "Logical source for a market data subscription.\n\nThis allows multiple independent sources (e.g. windows, "
            "background tasks)\nto share the same underlying websocket subscriptions via ref-counting."};
}

struct MarketDataSubAction {
    std::string service;  // scopes the source at the worker when not empty
    MarketDataActionKind action{};
    std::string source_id;  // "window:…" or "task:…"
    std::vector<std::string> symbols;

    friend bool operator==(const MarketDataSubAction&, const MarketDataSubAction&) = default;

    static constexpr std::string_view wire_name = "MarketDataSubAction";
    static constexpr auto wire_members() {
        using json::member, json::Read;
        using T = MarketDataSubAction;
        return std::tuple{
            member("service", &T::service, Read::defaulted),
            member("action", &T::action, Read::required),
            member("source_id", &T::source_id, Read::required),
            member("symbols", &T::symbols, Read::required),
        };
    }
};

}  // namespace vozira_shared::nats::nats_payload::ostrel
