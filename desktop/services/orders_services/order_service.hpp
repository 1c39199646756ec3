#pragma once
// The order updates the workers report: each is stamped with the time it arrived, numbered
// and stored unless older than the stored version of its order, then handed to the audit
// trail and the order alerts and emitted on "trade:orders". An update without an order id
// or client order id is reported on "sys:error" and stored nowhere.

#include <string_view>

#include "desktop/app/app_handle.hpp"
#include "desktop/services/orders_services/order_alert_service.hpp"
#include "desktop/services/orders_services/order_audit_service.hpp"
#include "desktop/state/orders_state/order_state.hpp"

namespace vozira_kelvo::services::orders_services {

class OrderService {
public:
    OrderService(app::AppHandle& app, state::OrderState& orders, OrderAuditService& audit, OrderAlertService& alerts)
        : app_(app), orders_(orders), audit_(audit), alerts_(alerts) {}

    // `router` names the adapter that reported the update ("zelk", "cqg"); it only goes
    // into the audit trail.
    void handle_order_tick_with_router(vozira_shared::nats::nats_payload::ostrel::Order order,
                                       std::string_view router);

private:
    app::AppHandle& app_;
    state::OrderState& orders_;
    OrderAuditService& audit_;
    OrderAlertService& alerts_;
};

}  // namespace vozira_kelvo::services::orders_services
