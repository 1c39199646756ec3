/*
 * Order updates take one path here: stamped, checked for a key, matched against the awaited orders
 * and stored; only a version the store accepts goes on to the audit trail, the alerts and the
 * frontend. An order missing from the broker's list is turned into a final update and sent down
 * that same path. A worker's end and a broker's refusal bypass the store: the first reports the
 * orders still awaited, the second resolves alerts and adds an audit event.
 */
#include "desktop/services/orders_services/order_service.hpp"

#include <chrono>
#include <utility>

#include "desktop/outbound_events/emit_managers.hpp"
#include "desktop/services/orders_services/orders_log.hpp"
#include "shared/utils/clock.hpp"
#include "shared/utils/date.hpp"
#include "shared/utils/utc_time.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::services::orders_services {

namespace {

namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using vozira_shared::nats::nats_payload::order_enums::CanonicalOrderStatus;

constexpr std::string_view forgotten_reason =
    "The broker no longer knows this order: it was missing from the broker's order list when the connection was made again";

// OR0001 around the missing key's own OR0001, logged once as it is made.
ApiError order_key_missing() {
    const auto missing =
        ApiError::from_code("OR0001").with_msg("order key is missing: requires order_id or client_order_id");
    return vozira_shared::error::into_api_error("OR0001", missing);
}

// What the worker reports of an order it wrote when its connection ends before the broker
// confirmed it.
ApiError outcome_unknown(const std::string& client_order_id) {
    return ApiError::from_code(vozira_shared::error::ErrorCode::unchecked("OR1000"))
        .with_msg("The broker worker ended before the back-end confirmed the order; its outcome is unknown")
        .with_var("client_order_id", client_order_id);
}

// The client order id of the broker's refusal of a command on an order it does not know.
std::optional<std::string> refused_order(const ApiError& error) {
    constexpr std::string_view marker = "not found:";
    // Codes such as "OR0001" share only the first two letters and are passed over here.
    if (!error.error_code.starts_with("ORD")) return std::nullopt;
    const auto at = error.error_msg.find(marker);
    if (at == std::string::npos) return std::nullopt;
    // In "Order not found: A17" the marker starts at 6 and is 10 long, so the text from 16 on is
    // taken. A marker that ends the message leaves an empty rest, which `substr` accepts.
    return vozira_shared::utils::non_blank(std::string_view(error.error_msg).substr(at + marker.size()));
}

// The version of an order the broker's order list lacks: ended, with the reason, as of now.
ostrel::Order forgotten(ostrel::Order order) {
    order.status = CanonicalOrderStatus::external_cancelled;
    order.status_code.reset();
    order.non_exec_reason = std::string(forgotten_reason);
    order.last_updated_time =
        vozira_shared::utils::format_rfc3339(std::chrono::floor<std::chrono::milliseconds>(vozira_shared::utils::utc_now()));
    // The copied latency figures belong to the earlier update; the handler then stamps a new
    // arrival time.
    order.latency = {};
    return order;
}

}  // namespace

void OrderService::handle_order_tick_with_router(vozira_shared::nats::nats_payload::ostrel::Order order,
                                                 std::string_view router) {
    order.latency.backend_received_ms = vozira_shared::utils::now_millis();
    order.trade_date = vozira_shared::utils::normalize_date_only_opt(order.trade_date);
    if (!state::OrderState::order_key(order)) {
        outbound_events::EmitErrorManager::emit_error(app_, order_key_missing());
        return;
    }
    // Runs before the store's verdict, so even an update too old to be stored counts as news of
    // the order, and before the next line moves the order away.
    awaited_.seen(order);
    auto stored = orders_.store(std::move(order));
    if (!stored) return;  // no newer than the version stored
    audit_.append_order_update(stored->order, router);
    alerts_.resolve_for_order_update(stored->order);
    // Must stay last: it moves out the stored version that the audit trail and the alerts read
    // above.
    outbound_events::EmitOrderManager::emit_order(app_, std::move(*stored));
}

void OrderService::handle_order_list(const ostrel::OrderListEvent& list, std::string_view router) {
    for (auto& missing : orders_.missing_from(list)) {
        orders_log.warn("[Orders] order " + state::OrderState::order_key(missing.order).value_or("?") +
                        " is missing from the broker's order list; it is ended as cancelled outside this program");
        handle_order_tick_with_router(forgotten(std::move(missing.order)), router);
    }
}

void OrderService::worker_ended(std::string_view worker) {
    // The key has to match the one `order_target` built, since `send_outright_order` registers its
    // awaited orders under that.
    for (const auto& client_order_id : awaited_.take(worker)) {
        orders_log.warn("[Orders] worker " + std::string(worker) + " ended before order " + client_order_id +
                        " was reported; its outcome is unknown");
        outbound_events::EmitErrorManager::emit_error(app_, outcome_unknown(client_order_id));
    }
}

void OrderService::handle_refusal(const ApiError& error) {
    const auto client_order_id = refused_order(error);
    if (!client_order_id) return;
    // Resolved before the audit event is built, because the event takes its action from the first
    // watch resolved, or "order" when there was none.
    const auto resolved = alerts_.resolve_refused(*client_order_id);
    dtos::orders_dtos::OrderAuditEventInput refusal;
    refusal.timestamp_ms = vozira_shared::utils::now_millis();
    // The time keeps a later refusal of the same order from being taken as a repeat, as the trail
    // accepts no id it already keeps; two within one millisecond share an id.
    refusal.audit_id = "order-refusal:" + error.error_code + ":" + *client_order_id + ":" +
                       std::to_string(refusal.timestamp_ms);
    refusal.action = resolved.empty() ? "order" : std::string(vozira_shared::json::wire_string(resolved[0].alert.action));
    refusal.status = "refused";
    refusal.source = "ostrel";
    refusal.client_order_id = client_order_id;
    refusal.error_code = error.error_code;
    refusal.message = error.error_msg;
    if (auto appended = audit_.append_event(std::move(refusal)); !appended)
        orders_log.warn("failed to append the refusal's audit event error=\"" + appended.error().display_text() + "\"");
}

}  // namespace vozira_kelvo::services::orders_services
