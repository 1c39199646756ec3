#pragma once
// Creating, updating and deleting strategy contracts: one authenticated POST each, and the
// request's own contract (or names) echoed back on success.

#include <boost/asio/awaitable.hpp>

#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters::zelk::restful_events::strategy {

boost::asio::awaitable<service::HandlerResult> handle_create(service::NatsClient client, service::NatsMessage message);
boost::asio::awaitable<service::HandlerResult> handle_update(service::NatsClient client, service::NatsMessage message);
boost::asio::awaitable<service::HandlerResult> handle_delete(service::NatsClient client, service::NatsMessage message);

}  // namespace ostrel::adapters::zelk::restful_events::strategy
