#pragma once
// The order updates the workers report: each is stamped with the time it arrived, numbered
// and stored when it supersedes the stored version of its order, then handed to the audit
// trail and the order alerts and emitted on "trade:orders". An update without an order id
// or client order id is reported on "sys:error" and stored nowhere.
//
// The outright actions sent to a worker and not refused wait for their order's next
// update; when the worker ends first, each is reported at once on "sys:error" as of unknown
// outcome (OR1000 naming its client order id), as the worker itself reports them when its
// connection to the broker drops.
//
// After each authentication of a worker's session the broker's whole order list comes too:
// what it lacks of the orders still working here has ended out of the trader's sight.

#include <string>
#include <string_view>
#include <utility>

#include "desktop/app/app_handle.hpp"
#include "desktop/services/orders_services/awaited_orders.hpp"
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

    // The broker's whole list of the trader's orders after a session's authentication: each
    // live order it lacks that was last heard of before then (`OrderState::missing_from`)
    // ends as an update of its own, "external_cancelled" with the reason, audited and
    // emitted like any other, so that no order the broker has forgotten stays working.
    void handle_order_list(const vozira_shared::nats::nats_payload::ostrel::OrderListEvent& list,
                           std::string_view router);

    // The orders awaiting an update after an action sent.
    AwaitedOrders& awaited() { return awaited_; }
    // The worker of key `worker` ended.
    void worker_ended(std::string_view worker);
    // A worker's error event: when it is the broker's refusal of a command on an order it
    // does not know (an "ORD" code, "... not found: " and the client order id), the order's
    // open watches are resolved and the audit trail records the command as "refused" with
    // the code and the broker's message.
    void handle_refusal(const ApiError& error);

private:
    app::AppHandle& app_;
    state::OrderState& orders_;
    OrderAuditService& audit_;
    OrderAlertService& alerts_;
    AwaitedOrders awaited_;
};

}  // namespace vozira_kelvo::services::orders_services
