/*
 * Sends one strategy order request to the worker serving the current mode and returns "success"
 * once it is acknowledged; unlike the outright path, it registers no alert watch and no awaited
 * order.
 */
#include "desktop/services/orders_services/strategy_order_service.hpp"

#include "desktop/services/orders_services/order_send.hpp"
#include "desktop/services/orders_services/orders_log.hpp"
#include "shared/json/codec.hpp"

namespace vozira_kelvo::services::orders_services {

boost::asio::awaitable<Result<std::string, ApiError>> StrategyOrderService::send_strategy_order(
    vozira_shared::nats::nats_payload::ostrel::StrategyOrderRequest request) const {
    orders_log.info("Received strategy order ops request: " + vozira_shared::json::debug_text(request));
    auto target = order_target(worker_, strategy_order_route);
    if (!target) co_return std::move(target).error();
    auto sent = co_await send_order(*target, request, strategy_order_route);
    // The `outcome_unknown` flag is not passed on, so the caller can tell an unanswered request
    // only by the error's key.
    if (!sent) co_return std::move(sent.error().error);
    orders_log.info("Published strategy order operation to NATS subject: " + target->subject);
    co_return std::string("success");
}

}  // namespace vozira_kelvo::services::orders_services
