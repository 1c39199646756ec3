#pragma once
// Order alerts: the program's watch over one order action it sent (a new order, an
// amendment, a cancellation) until the broker reports an expected status, raised for the
// trader when the deadline comes first. The same records are the alert commands' answers,
// the "trade:order-alerts" events and the whole content of the trader's alerts file.
// Every member is written, an absent one as null, but for an amendment's expected values,
// which only an amendment's alert carries.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/order_enums.hpp"

namespace vozira_kelvo::domain::trade_dm {

enum class OrderAlertAction : std::uint8_t { submit, amend, cancel };

constexpr vozira_shared::json::EnumTable<OrderAlertAction, 3> wire_table(OrderAlertAction) {
    return {"OrderAlertAction", {"submit", "amend", "cancel"}, {}};
}

enum class OrderAlertStatus : std::uint8_t { watching, active, acknowledged, resolved };

constexpr vozira_shared::json::EnumTable<OrderAlertStatus, 4> wire_table(OrderAlertStatus) {
    return {"OrderAlertStatus", {"watching", "active", "acknowledged", "resolved"}, {}};
}

enum class OrderAlertMatchKey : std::uint8_t { client_order_id, original_order_id };

constexpr vozira_shared::json::EnumTable<OrderAlertMatchKey, 2> wire_table(OrderAlertMatchKey) {
    return {"OrderAlertMatchKey", {"client_order_id", "original_order_id"}, {}};
}

enum class OrderAlertResolveReason : std::uint8_t { expected_status, manual, send_failed };

constexpr vozira_shared::json::EnumTable<OrderAlertResolveReason, 3> wire_table(OrderAlertResolveReason) {
    return {"OrderAlertResolveReason", {"expected_status", "manual", "send_failed"}, {}};
}

struct OrderAlert {
    using Text = std::optional<std::string>;
    using Millis = std::optional<std::uint64_t>;

    std::string alert_id;  // empty until the watch is registered
    OrderAlertAction action{};
    OrderAlertStatus status{};
    OrderAlertMatchKey match_key{};
    std::string match_value;
    Text client_order_id;
    Text original_order_id;
    Text account;
    Text symbol;
    Text side;
    Text order_type;
    std::uint64_t created_at_ms = 0;
    std::uint64_t deadline_ms = 0;
    Millis triggered_at_ms;
    Millis acknowledged_at_ms;
    Millis resolved_at_ms;
    std::optional<OrderAlertResolveReason> resolve_reason;
    std::optional<vozira_shared::nats::nats_payload::order_enums::CanonicalOrderStatus> latest_status;
    // What an amendment asks of the order (its new price, and its new quantity when it
    // changes that), so that only a version carrying them resolves the watch; absent for
    // the other actions, and written only when present.
    std::optional<double> expected_price;
    std::optional<std::int32_t> expected_lots;

    friend bool operator==(const OrderAlert&, const OrderAlert&) = default;

    static constexpr std::string_view wire_name = "OrderAlert";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = OrderAlert;
        constexpr auto req = Read::required;
        constexpr auto opt = Read::optional;
        constexpr auto null = Write::null_when_none;
        constexpr auto omit = Write::omitted_when_none;
        return std::tuple{
            member("alertId", &T::alert_id, req).debug_as("alert_id"),
            member("action", &T::action, req),
            member("status", &T::status, req),
            member("matchKey", &T::match_key, req).debug_as("match_key"),
            member("matchValue", &T::match_value, req).debug_as("match_value"),
            member("clientOrderId", &T::client_order_id, opt, null).debug_as("client_order_id"),
            member("originalOrderId", &T::original_order_id, opt, null).debug_as("original_order_id"),
            member("account", &T::account, opt, null),
            member("symbol", &T::symbol, opt, null),
            member("side", &T::side, opt, null),
            member("orderType", &T::order_type, opt, null).debug_as("order_type"),
            member("createdAtMs", &T::created_at_ms, req).debug_as("created_at_ms"),
            member("deadlineMs", &T::deadline_ms, req).debug_as("deadline_ms"),
            member("triggeredAtMs", &T::triggered_at_ms, opt, null).debug_as("triggered_at_ms"),
            member("acknowledgedAtMs", &T::acknowledged_at_ms, opt, null).debug_as("acknowledged_at_ms"),
            member("resolvedAtMs", &T::resolved_at_ms, opt, null).debug_as("resolved_at_ms"),
            member("resolveReason", &T::resolve_reason, opt, null).debug_as("resolve_reason"),
            member("latestStatus", &T::latest_status, opt, null).debug_as("latest_status"),
            member("expectedPrice", &T::expected_price, opt, omit).debug_as("expected_price"),
            member("expectedLots", &T::expected_lots, opt, omit).debug_as("expected_lots"),
        };
    }
};

// One version of an alert: of two versions of one alert, the higher `seq` is the newer.
struct OrderAlertWithSeq {
    std::uint64_t seq = 0;
    OrderAlert alert;

    friend bool operator==(const OrderAlertWithSeq&, const OrderAlertWithSeq&) = default;

    static constexpr std::string_view wire_name = "OrderAlertWithSeq";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = OrderAlertWithSeq;
        return std::tuple{member("seq", &T::seq, Read::required).described_as<std::uint32_t>(),
                          member("alert", &T::alert, Read::required)};
    }
};

// Every kept alert once, in its latest version, by ascending `createdAtMs`.
struct OrderAlertSnapshot {
    std::uint64_t last_seq = 0;
    std::vector<OrderAlertWithSeq> alerts;

    friend bool operator==(const OrderAlertSnapshot&, const OrderAlertSnapshot&) = default;

    static constexpr std::string_view wire_name = "OrderAlertSnapshot";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = OrderAlertSnapshot;
        return std::tuple{member("lastSeq", &T::last_seq, Read::required).debug_as("last_seq").described_as<std::uint32_t>(),
                          member("alerts", &T::alerts, Read::required)};
    }
};

}  // namespace vozira_kelvo::domain::trade_dm
