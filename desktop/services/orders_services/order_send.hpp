#pragma once
// What the outright and the strategy order commands share: where an order request goes
// now (the subject of the worker serving the current mode, on the shared client) and how
// it is sent and its acknowledgement read, every failure under the command's own code.
//
// A request that got no answer may have reached the broker all the same: its failure says
// so, with the key "<code>.orderOutcomeUnknown", so that the caller treats it as an unknown
// outcome and never as a refusal. Every other failure means the order was not taken.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <variant>

#include "desktop/services/broker_services/mode_worker.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/json/value.hpp"
#include "shared/nats/nats_client/client.hpp"
#include "shared/nats/request/request.hpp"
#include "shared/nats/subjects_builder/ostrel_subjects.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::services::orders_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;

// What tells the two kinds of order command apart.
struct OrderRoute {
    std::string (vozira_shared::nats::BrokerSubjects::*subject)() const;
    vozira_shared::error::ErrorCode code;  // everything that goes wrong while sending
};

inline const OrderRoute outright_order_route{&vozira_shared::nats::BrokerSubjects::order_outright_ops, "OR0001"};
inline const OrderRoute strategy_order_route{&vozira_shared::nats::BrokerSubjects::order_strategy_ops,
                                             vozira_shared::error::ErrorCode::unchecked("OR1101")};

// The worker's client, key and order subject of the moment.
struct OrderTarget {
    vozira_shared::nats::NatsClient client;
    std::string worker;
    std::string subject;
};

Result<OrderTarget, ApiError> order_target(const broker_services::ModeWorker& worker, const OrderRoute& route);

struct OrderSendFailure {
    ApiError error;
    bool outcome_unknown = false;  // no answer came: the order may have reached the broker
};

// The failure of a request that got no answer, logged.
ApiError order_outcome_unknown(const OrderRoute& route);

// Sends the request as JSON and reads the worker's acknowledgement: success when it says
// ok, the worker's own error unchanged, else the route's code with the reason.
template <class Request>
boost::asio::awaitable<Result<std::monostate, OrderSendFailure>> send_order(const OrderTarget& target,
                                                                            const Request& request,
                                                                            const OrderRoute& route) {
    auto ack = co_await vozira_shared::nats::request_ack_outcome<vozira_shared::json::JsonValue>(
        target.client, target.subject, request, route.code, route.code);
    if (ack) co_return std::monostate{};
    if (ack.error().unanswered) co_return OrderSendFailure{order_outcome_unknown(route), true};
    co_return OrderSendFailure{std::move(ack.error().error)};
}

}  // namespace vozira_kelvo::services::orders_services
