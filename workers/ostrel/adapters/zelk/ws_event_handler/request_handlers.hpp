#pragma once
// The desktop's requests on the Zelk stream, answered in the worker: price and depth
// subscriptions (recorded in the registries, then commands for the symbols whose first
// holder came or last holder left) and outright and strategy orders (one command each).
// Commands go only onto a session authenticated on its current connection; an order that
// finds none is refused with an error acknowledgement, while a subscription is still
// acknowledged, since the registries are asked for again after every authentication.

#include <boost/asio/awaitable.hpp>

#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters::zelk {

namespace market_data {
boost::asio::awaitable<service::HandlerResult> handle_message(service::NatsClient client, service::NatsMessage message);
}

namespace market_data_dom {
boost::asio::awaitable<service::HandlerResult> handle_message(service::NatsClient client, service::NatsMessage message);
}

namespace outright_order_ops {
boost::asio::awaitable<service::HandlerResult> handle_message(service::NatsClient client, service::NatsMessage message);
}

namespace strategy_order_ops {
boost::asio::awaitable<service::HandlerResult> handle_message(service::NatsClient client, service::NatsMessage message);
}

}  // namespace ostrel::adapters::zelk
