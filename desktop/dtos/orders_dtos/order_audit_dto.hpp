/*
 * One list of JSON members serves both the input and the accepted event. OrderAuditEvent derives
 * from OrderAuditEventInput, adds the number, and builds its own list by converting the base's, so
 * a member added to the input and its list reaches the event, its answers and its file lines
 * without further work. A query goes in as OrderAuditFilter and comes back as OrderAuditSnapshot,
 * which points to events and holds no copies of them.
 */
#pragma once
// The order audit trail's records: a happening as a producer hands it in, the same once
// accepted and numbered (the form kept, answered, emitted and written as one line of a day
// file), a query over the kept events and its answer. Absent optional members are left
// out when written, never null.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "shared/json/codec.hpp"

namespace vozira_kelvo::dtos::orders_dtos {

struct OrderAuditEventInput {
    using Text = std::optional<std::string>;

    // The members up to source are required when read from JSON, but a record built in code starts
    // with empty texts and a zero time, and nothing here checks that they were set.
    std::string audit_id;
    std::uint64_t timestamp_ms = 0;
    std::string action;
    std::string status;
    std::string source;
    // The only member of the input that is not optional and whose key may still be missing; a
    // record built in code without a category counts as "order".
    std::string event_category = "order";
    // From here on, unset and empty differ: an unset text leaves its key out, while an empty one
    // is written as "".
    Text actor_user_id;
    Text actor_username;
    Text entry_point;
    Text request_channel;
    Text window_label;
    Text panel_id;
    Text dockview_key;
    Text mode;
    Text account;
    Text router;
    Text order_id;
    Text client_order_id;
    Text original_order_id;
    Text related_order_id;
    Text symbol;
    Text side;
    Text order_type;
    // Zero is a value, not an absence: a qty of 0 is written, an unset one is not.
    std::optional<double> qty;
    std::optional<double> price;
    Text error_code;
    Text error_key;
    Text message;
    Text correlation_id;

    friend bool operator==(const OrderAuditEventInput&, const OrderAuditEventInput&) = default;

    static constexpr std::string_view wire_name = "OrderAuditEventInput";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = OrderAuditEventInput;
        constexpr auto req = Read::required;
        // Generic over F because the optional members have two types, Text and optional double; F
        // is deduced from the member pointer, so both go through the same helper.
        auto opt = []<class F>(std::string_view key, F T::*field, std::string_view debug) {
            return member(key, field, Read::optional, Write::omitted_when_none).debug_as(debug);
        };
        // The JSON keys are in camel case, while debug_as() supplies the C++ spelling. Members
        // added directly whose key is already the same in both, such as "action", need no second
        // name.
        return std::tuple{
            member("auditId", &T::audit_id, req).debug_as("audit_id"),
            member("timestampMs", &T::timestamp_ms, req).debug_as("timestamp_ms"),
            member("action", &T::action, req),
            member("status", &T::status, req),
            member("source", &T::source, req),
            member("eventCategory", &T::event_category, Read::defaulted).debug_as("event_category"),
            opt("actorUserId", &T::actor_user_id, "actor_user_id"),
            opt("actorUsername", &T::actor_username, "actor_username"),
            opt("entryPoint", &T::entry_point, "entry_point"),
            opt("requestChannel", &T::request_channel, "request_channel"),
            opt("windowLabel", &T::window_label, "window_label"),
            opt("panelId", &T::panel_id, "panel_id"),
            opt("dockviewKey", &T::dockview_key, "dockview_key"),
            opt("mode", &T::mode, "mode"),
            opt("account", &T::account, "account"),
            opt("router", &T::router, "router"),
            opt("orderId", &T::order_id, "order_id"),
            opt("clientOrderId", &T::client_order_id, "client_order_id"),
            opt("originalOrderId", &T::original_order_id, "original_order_id"),
            opt("relatedOrderId", &T::related_order_id, "related_order_id"),
            opt("symbol", &T::symbol, "symbol"),
            opt("side", &T::side, "side"),
            opt("orderType", &T::order_type, "order_type"),
            opt("qty", &T::qty, "qty"),
            opt("price", &T::price, "price"),
            opt("errorCode", &T::error_code, "error_code"),
            opt("errorKey", &T::error_key, "error_key"),
            opt("message", &T::message, "message"),
            opt("correlationId", &T::correlation_id, "correlation_id"),
        };
    }
};

// An accepted event: its number, then the input's members at the same level.
struct OrderAuditEvent : OrderAuditEventInput {
    // Stays 0 in an event that was default-constructed and not yet read or numbered.
    std::uint64_t seq = 0;

    // Has to be declared, since the constructor below suppresses the implicit one.
    OrderAuditEvent() = default;
    // Takes the input by value and moves it into the base, so a caller that passes a temporary or
    // a moved record pays for no copy of its many strings.
    OrderAuditEvent(std::uint64_t number, OrderAuditEventInput input)
        : OrderAuditEventInput(std::move(input)), seq(number) {}

    // Compares the base part as well as seq, so the same happening accepted under numbers 7 and 8
    // gives two unequal events.
    friend bool operator==(const OrderAuditEvent&, const OrderAuditEvent&) = default;

    static constexpr std::string_view wire_name = "OrderAuditEvent";
    static constexpr auto wire_members() {
        using vozira_shared::json::Member, vozira_shared::json::member, vozira_shared::json::Read;
        // The input's members, as members of the event.
        auto rebased = []<class F, class D>(const Member<OrderAuditEventInput, F, D>& m) {
            // A pointer to a base member converts to a pointer to a member of the derived class,
            // which is what makes one list usable for both. The values are given by position, so
            // they must keep Member's order, and an attribute dropped here would be lost for the
            // event though the input still had it.
            return Member<OrderAuditEvent, F, D>{m.key,    static_cast<F OrderAuditEvent::*>(m.field),
                                                 m.read,   m.write,
                                                 m.secret, m.debug_name,
                                                 m.alias,  m.doc};
        };
        // Puts seq first and the input's 29 members after it in their own order, 30 in all, so the
        // JSON is flat: {"seq":7,"auditId":"a1",...} with no inner object for the input.
        return std::tuple_cat(
            std::tuple{member("seq", &OrderAuditEvent::seq, Read::required)},
            std::apply([&](const auto&... m) { return std::tuple{rebased(m)...}; },
                       OrderAuditEventInput::wire_members()));
    }
};

// Events read back from the day files: each file's in file order, the files oldest first.
using AuditFiles = std::vector<std::vector<OrderAuditEvent>>;

// Every criterion may be unset, and a default filter sets none. How set criteria combine is up to
// the code that applies the filter.
struct OrderAuditFilter {
    using Text = std::optional<std::string>;

    // Braced, so that a filter built by naming one member leaves the others unset without a
    // compiler warning.
    Text order_id{};
    Text client_order_id{};
    Text original_order_id{};
    Text related_order_id{};
    Text account{};
    Text action{};
    Text status{};
    // Unset and 0 are different requests: the first gives no limit value at all, the second gives
    // the number 0. Being unsigned, it has no negative form.
    std::optional<std::uint64_t> limit{};

    static constexpr std::string_view wire_name = "OrderAuditFilter";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = OrderAuditFilter;
        constexpr auto opt = Read::optional;
        constexpr auto omit = Write::omitted_when_none;
        return std::tuple{
            member("orderId", &T::order_id, opt, omit).debug_as("order_id"),
            member("clientOrderId", &T::client_order_id, opt, omit).debug_as("client_order_id"),
            member("originalOrderId", &T::original_order_id, opt, omit).debug_as("original_order_id"),
            member("relatedOrderId", &T::related_order_id, opt, omit).debug_as("related_order_id"),
            member("account", &T::account, opt, omit),
            member("action", &T::action, opt, omit),
            member("status", &T::status, opt, omit),
            member("limit", &T::limit, opt, omit),
        };
    }
};

// The kept events are shared with the trail, not copied: they never change once kept.
struct OrderAuditSnapshot {
    // Carried apart from the events, so an answer with an empty list still has a number.
    std::uint64_t last_seq = 0;
    // Each pointer keeps its event alive even after the trail lets go of it, and copying the
    // snapshot copies only pointers. The same object may be in use elsewhere, so a const_cast here
    // would change it for every holder.
    std::vector<std::shared_ptr<const OrderAuditEvent>> events;

    static constexpr std::string_view wire_name = "OrderAuditSnapshot";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = OrderAuditSnapshot;
        return std::tuple{member("lastSeq", &T::last_seq, Read::required).debug_as("last_seq"),
                          member("events", &T::events, Read::required)};
    }
};

}  // namespace vozira_kelvo::dtos::orders_dtos
