#pragma once
// The events the program sends to its pages: a topic, and a payload that is a JSON object
// with the member "kind" and one more member carrying the kind's record. Kinds come in
// three families: the application's own events, the trading stream and system errors.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>

#include "shared/json/codec.hpp"

namespace vozira_kelvo::domain::events_dm {

// A kind of event: its "kind" tag, the name of the member that carries its record and its
// documentation in the pages' declarations.
struct EventKind {
    std::string_view kind;
    std::string_view member;
    std::string_view doc{};
};

// One event, ready for the event bus.
template <class Record>
struct Event {
    EventKind kind;
    Record record;
};

}  // namespace vozira_kelvo::domain::events_dm

// An event's payload: {"kind": kind, <member>: record}. In the layout of its JSON value the
// two members come in byte order of key, as the pages receive them; the member names of
// the catalogue sort on either side of "kind".
template <class Record>
struct vozira_shared::json::Codec<vozira_kelvo::domain::events_dm::Event<Record>> {
    using Event = vozira_kelvo::domain::events_dm::Event<Record>;
    static constexpr std::string_view kind_key = "kind";

    template <Layout L>
    static bool kind_first(const Event& e) {
        return !is_value_text(L) || kind_key < e.kind.member;
    }

    // The kind and the member name are plain names of the catalogue, written as they are:
    // nothing in them needs escaping but their quotes, in the escaped layout.
    template <Layout L = Layout::declared>
    static constexpr KeyPiece kind_piece = key_piece(',', kind_key, L == Layout::as_value_escaped);
    template <Layout L>
    static char* write_name(char* at, std::string_view name) {
        auto quote = [&] {
            if constexpr (L == Layout::as_value_escaped) *at++ = '\\';
            *at++ = '"';
        };
        quote();
        std::memcpy(at, name.data(), name.size());
        at += name.size();
        quote();
        return at;
    }

    static std::size_t max_length(const Event& e)
        requires WrittenAtCursor<Record>
    {
        return kind_piece<>.size + e.kind.kind.size() + e.kind.member.size() + 7 + Codec<Record>::max_length(e.record);
    }

    template <Layout L = Layout::declared>
    static char* write_at(char* at, const Event& e)
        requires WrittenAtCursor<Record>
    {
        char* open = at;
        auto kind = [&] { at = write_name<L>(write_piece(at, kind_piece<L>), e.kind.kind); };
        if (kind_first<L>(e)) kind();
        *at++ = ',';
        at = write_name<L>(at, e.kind.member);
        *at++ = ':';
        at = Codec<Record>::template write_at<L>(at, e.record);
        if (!kind_first<L>(e)) kind();
        return enclose(open, at, '{', '}');
    }

    template <Layout L = Layout::declared>
    static void write(TextWriter& w, const Event& e)
    {
        auto kind = [&] {
            w.key(kind_key);
            w.string(e.kind.kind);
        };
        w.begin_object();
        if (kind_first<L>(e)) kind();
        w.key(e.kind.member);
        write_into<L>(w, e.record);
        if (!kind_first<L>(e)) kind();
        w.end_object();
    }

    static JsonValue to_value(const Event& e) {
        JsonObject payload;
        payload.insert_or_assign(std::string(kind_key), JsonValue(std::string(e.kind.kind)));
        payload.insert_or_assign(std::string(e.kind.member), Codec<Record>::to_value(e.record));
        return JsonValue(std::move(payload));
    }
};

namespace vozira_kelvo::domain::events_dm {

// Events of the application itself.
struct FrontendEvent {
    static constexpr std::string_view wire_name = "FrontendEvent";
    static constexpr EventKind request_persist{"request-persist", "round_id"};
    static constexpr EventKind layout_update{"layout-update", "layout_json"};
    static constexpr EventKind login_startup_status_update{"login-startup-status-update", "status"};
    static constexpr EventKind order_audit_event_appended{"order-audit-event-appended", "event"};
};

// The trading stream.
struct WsEvent {
    static constexpr std::string_view wire_name = "WsEvent";
    static constexpr std::string_view wire_doc = "Websocket-specific events (telemetry, status, etc.).";
    static constexpr EventKind trade_ws_status{"trade-ws-status", "event",
                                               "Trade adapter websocket connection status updates."};
    static constexpr EventKind trade_ws_ping_stats{
        "trade-ws-ping-stats", "stats", "Trade adapter websocket ping statistics (RTT, missed pongs, etc.)."};
    static constexpr EventKind trade_md_price_update{"trade-md-price-update", "mdp",
                                                     "Trade adapter market data price update."};
    static constexpr EventKind trade_md_price_metadata_update{"trade-md-price-metadata-update", "metadata",
                                                              "Trade adapter market data price metadata update."};
    static constexpr EventKind trade_md_dom_price_update{"trade-md-dom-price-update", "dom",
                                                         "Trade adapter DOM (depth-of-market) price update."};
    static constexpr EventKind trade_md_greeks_update{"trade-md-greeks-update", "greeks",
                                                      "Trade adapter greeks update."};
    static constexpr EventKind trade_md_surface_batch_update{"trade-md-surface-batch-update", "batch",
                                                             "Trade adapter IV surface batch update (incremental)."};
    static constexpr EventKind trade_fill_update{"trade-fill-update", "fill",
                                                 "Trade adapter fill update (per executed trade)."};
    static constexpr EventKind trade_fill_normalization_update{
        "trade-fill-normalization-update", "fill",
        "Trade adapter fill normalization update (special patch over immutable fill history)."};
    static constexpr EventKind trade_order_update{"trade-order-update", "order", "Trade adapter order update."};
    static constexpr EventKind trade_order_alert_update{"trade-order-alert-update", "alert",
                                                        "Order lifecycle alert update."};
    static constexpr EventKind trade_position_update{"trade-position-update", "position",
                                                     "Trader account position update."};
    static constexpr EventKind trade_position_removal{
        "trade-position-removal", "position",
        "Trader account position removed: its account's latest packet no longer holds it."};
};

// System errors.
struct ErrorEvent {
    static constexpr std::string_view wire_name = "ErrorEvent";
    static constexpr std::string_view wire_doc = "Error / system-level events surfaced to the UI.";
    static constexpr EventKind system_error{"system-error", "error",
                                            "General system error (including websocket, transport, etc.)."};
};

// The topics; each one's wire string is the event name the pages listen on.
enum class FrontendTopic : std::uint8_t { persistence_request, layout_update, auth_login_startup, orders_audit };

constexpr vozira_shared::json::EnumTable<FrontendTopic, 4> wire_table(FrontendTopic) {
    return {"FrontendTopic",
            {"frontend:persistence:request", "frontend:layout:update", "frontend:auth:login-startup",
             "frontend:orders:audit"},
            {},
            "General frontend topics (non-WS)."};
}

enum class WsTopic : std::uint8_t {
    ws_telemetry, md_price, md_price_metadata, md_dom, md_greeks, md_surface, trades_fills, orders, order_alerts,
    positions,
};

constexpr vozira_shared::json::EnumTable<WsTopic, 10> wire_table(WsTopic) {
    return {"WsTopic",
            {"trade:ws:telemetry", "trade:md:price", "trade:md:price-metadata", "trade:md:dom", "trade:md:greeks",
             "trade:md:surface", "trade:trades:fills", "trade:orders", "trade:order-alerts", "trade:positions"},
            {},
            "Websocket topics (WS telemetry)."};
}

enum class ErrorTopic : std::uint8_t { sys_error };

constexpr vozira_shared::json::EnumTable<ErrorTopic, 1> wire_table(ErrorTopic) {
    return {"ErrorTopic", {"sys:error"}, {}, "Error / system topics."};
}

// A worker's WebSocket ping report as the pages see it.
struct TradeWsPingTelemetry {
    std::uint64_t rtt_ms = 0;                    // the worker's last measured round trip
    std::uint64_t consecutive_missed_pongs = 0;  // the worker's current count of unanswered pings
    std::uint64_t total_missed_pongs = 0;        // the program's running total of that count's increases

    friend bool operator==(const TradeWsPingTelemetry&, const TradeWsPingTelemetry&) = default;

    static constexpr std::string_view wire_name = "TradeWsPingTelemetry";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = TradeWsPingTelemetry;
        // Described as u32: the pages read them as plain numbers.
        return std::tuple{
            member("rtt_ms", &T::rtt_ms, Read::required).described_as<std::uint32_t>(),
            member("consecutive_missed_pongs", &T::consecutive_missed_pongs, Read::required)
                .described_as<std::uint32_t>(),
            member("total_missed_pongs", &T::total_missed_pongs, Read::required).described_as<std::uint32_t>()};
    }
};

// How many decimal places a contract's prices have.
struct MarketDataPriceMetadata {
    std::string contract_id;
    std::uint8_t price_decimals = 0;

    friend bool operator==(const MarketDataPriceMetadata&, const MarketDataPriceMetadata&) = default;

    static constexpr std::string_view wire_name = "MarketDataPriceMetadata";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = MarketDataPriceMetadata;
        return std::tuple{member("contract_id", &T::contract_id, Read::required),
                          member("price_decimals", &T::price_decimals, Read::required)};
    }
};

}  // namespace vozira_kelvo::domain::events_dm
