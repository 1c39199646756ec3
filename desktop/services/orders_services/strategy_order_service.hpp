#pragma once
// The trader's strategy order actions (add, control, amend), each sent as one request to
// the worker serving the current mode; no order alert watches them. In mode `vj` no CQG
// worker serves the strategy subject, so there the request finds no responder.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "desktop/services/broker_services/mode_worker.hpp"
#include "shared/nats/nats_payload/ostrel/order_requests.hpp"

namespace vozira_kelvo::services::orders_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;

class StrategyOrderService {
public:
    explicit StrategyOrderService(const broker_services::ModeWorker& worker) : worker_(worker) {}

    // "success" once the worker acknowledged the action.
    boost::asio::awaitable<Result<std::string, ApiError>> send_strategy_order(
        vozira_shared::nats::nats_payload::ostrel::StrategyOrderRequest request) const;

private:
    const broker_services::ModeWorker& worker_;
};

}  // namespace vozira_kelvo::services::orders_services
