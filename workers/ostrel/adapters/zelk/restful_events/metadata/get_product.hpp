#pragma once
// The product-list request: the back-end's product rows as wire-model products.

#include <boost/asio/awaitable.hpp>

#include <vector>

#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "shared/nats/nats_payload/ostrel/metadata.hpp"
#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters::zelk::restful_events::metadata::get_product {

using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;
using vozira_shared::nats::nats_payload::ostrel::Product;

// GET "/user/metadata/product_list"; a null result is an empty list, and one row that does
// not convert fails the whole list.
boost::asio::awaitable<Result<std::vector<Product>, service::ApiError>> fetch_product_list(NetworkEndpoint endpoint,
                                                                                          std::string token);

boost::asio::awaitable<service::HandlerResult> handle_message(service::NatsClient client, service::NatsMessage message);

}  // namespace ostrel::adapters::zelk::restful_events::metadata::get_product
