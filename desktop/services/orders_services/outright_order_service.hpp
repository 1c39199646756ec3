#pragma once
// The trader's outright order actions (add, cancel, amend), each sent as one request to the
// worker serving the current mode. An order alert watches each action for the update it
// expects from the broker; a request that surely failed resolves its watch at once, while
// one that got no answer leaves it running, so that it alerts unless an update comes. The
// order awaits its next update meanwhile, for as long as the worker runs.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "desktop/services/broker_services/mode_worker.hpp"
#include "desktop/services/orders_services/awaited_orders.hpp"
#include "desktop/services/orders_services/order_alert_service.hpp"
#include "shared/nats/nats_payload/ostrel/order_requests.hpp"

namespace vozira_kelvo::services::orders_services {

class OutrightOrderService {
public:
    OutrightOrderService(const broker_services::ModeWorker& worker, OrderAlertService& alerts, AwaitedOrders& awaited)
        : worker_(worker), alerts_(alerts), awaited_(awaited) {}

    // "success" once the worker acknowledged the action; the order's own status comes
    // later, with its updates.
    boost::asio::awaitable<Result<std::string, ApiError>> send_outright_order(
        vozira_shared::nats::nats_payload::ostrel::OutrightOrderRequest request) const;

private:
    const broker_services::ModeWorker& worker_;
    OrderAlertService& alerts_;
    AwaitedOrders& awaited_;
};

}  // namespace vozira_kelvo::services::orders_services
