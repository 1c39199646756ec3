#include "desktop/services/orders_services/order_service.hpp"

#include <utility>

#include "desktop/outbound_events/emit_managers.hpp"
#include "shared/utils/clock.hpp"
#include "shared/utils/date.hpp"

namespace vozira_kelvo::services::orders_services {

namespace {

// OR0001 around the missing key's own OR0001, logged once as it is made.
ApiError order_key_missing() {
    const auto missing =
        ApiError::from_code("OR0001").with_msg("order key is missing: requires order_id or client_order_id");
    return vozira_shared::error::into_api_error("OR0001", missing);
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
    auto stored = orders_.store(std::move(order));
    if (!stored) return;  // older than the version stored
    audit_.append_order_update(stored->order, router);
    alerts_.resolve_for_order_update(stored->order);
    outbound_events::EmitOrderManager::emit_order(app_, std::move(*stored));
}

}  // namespace vozira_kelvo::services::orders_services
