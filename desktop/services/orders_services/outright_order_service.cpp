/*
 * Sends one outright action while an alert watch and an awaited-order entry cover the time until
 * the broker's update. The target is resolved first, so a failure there leaves no registration to
 * undo.
 */
#include "desktop/services/orders_services/outright_order_service.hpp"

#include "desktop/services/orders_services/order_send.hpp"
#include "desktop/services/orders_services/orders_log.hpp"
#include "shared/json/codec.hpp"

namespace vozira_kelvo::services::orders_services {

boost::asio::awaitable<Result<std::string, ApiError>> OutrightOrderService::send_outright_order(
    vozira_shared::nats::nats_payload::ostrel::OutrightOrderRequest request) const {
    orders_log.info("Received outright order ops request: " + vozira_shared::json::debug_text(request));
    auto target = order_target(worker_, outright_order_route);
    if (!target) co_return std::move(target).error();
    const auto alert_id = alerts_.register_outright_watch(request.action);
    const auto client_order_id = client_order_id_of(request.action);
    // Registered before the send, because the order's update can arrive while this coroutine is
    // still suspended waiting for the acknowledgement.
    awaited_.expect(target->worker, client_order_id);
    auto sent = co_await send_order(*target, request, outright_order_route);
    if (!sent) {
        awaited_.forget(client_order_id);
        // Without an alert id there is no watch to resolve.
        if (alert_id && !sent.error().outcome_unknown) alerts_.resolve_send_failed(*alert_id);
        co_return std::move(sent.error().error);
    }
    orders_log.info("Published outright order operation to NATS subject: " + target->subject);
    co_return std::string("success");
}

}  // namespace vozira_kelvo::services::orders_services
