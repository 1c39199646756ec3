/*
 * Picks where an order command goes at this moment, and builds the error for a request that got no
 * answer.
 */
#include "desktop/services/orders_services/order_send.hpp"

#include "desktop/services/broker_services/broker_worker_supervisor.hpp"

namespace vozira_kelvo::services::orders_services {

ApiError order_outcome_unknown(const OrderRoute& route) {
    // On the strategy route the key reads "OR1101.orderOutcomeUnknown"; callers recognise the
    // unknown outcome by it.
    auto error = ApiError::from_code(route.code)
                     .with_var("detail", "no acknowledgement came in time; the order may have reached the broker")
                     .with_key(std::string(route.code.text()) + ".orderOutcomeUnknown");
    error.log();
    return error;
}

Result<OrderTarget, ApiError> order_target(const broker_services::ModeWorker& worker, const OrderRoute& route) {
    auto subjects = worker.resolve_subjects();
    if (!subjects) return std::move(subjects).error();
    // The outer parentheses are needed: without them the call would bind before `.*`, which
    // applies the route's member pointer to the subjects.
    auto subject = ((*subjects).*route.subject)();
    auto client = worker.client();
    if (!client) return std::move(client).error();
    const auto& names = subjects->builder();
    return OrderTarget{std::move(client).value(), broker_services::worker_key(names.adapter(), names.instance()),
                       std::move(subject)};
}

}  // namespace vozira_kelvo::services::orders_services
