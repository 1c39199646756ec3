#pragma once
// The bodies of the CQG worker's requests: the sign-in, and the requests that become
// session commands (prices, depth, orders, product and contract lists), each answered
// with the session's one-shot answer or its subject's own errors.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "shared/nats/nats_payload/ostrel/metadata.hpp"
#include "workers/ostrel/adapters/cqg/session/logon.hpp"
#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters::cqg {

using vozira_shared::nats::nats_payload::ostrel::GetMetaDataRequest;

boost::asio::awaitable<service::HandlerResult> handle_login_message(service::NatsClient client,
                                                                   service::NatsMessage message,
                                                                   std::string broker_instance,
                                                                   const LogonServices& services);
boost::asio::awaitable<service::HandlerResult> handle_market_data_message(service::NatsClient client,
                                                                         service::NatsMessage message,
                                                                         std::string broker_instance);
boost::asio::awaitable<service::HandlerResult> handle_market_data_dom_message(service::NatsClient client,
                                                                             service::NatsMessage message,
                                                                             std::string broker_instance);
boost::asio::awaitable<service::HandlerResult> handle_outright_order_message(service::NatsClient client,
                                                                            service::NatsMessage message,
                                                                            std::string broker_instance);
boost::asio::awaitable<service::HandlerResult> handle_product_list_message(service::NatsClient client,
                                                                          service::NatsMessage message,
                                                                          std::string broker_instance);
boost::asio::awaitable<service::HandlerResult> handle_contract_list_message(service::NatsClient client,
                                                                           service::NatsMessage message,
                                                                           std::string broker_instance);

// The product roots a product-list request names: none without a query; MD2110 when the
// query is not a JSON array of strings.
Result<std::vector<std::string>, ApiError> parse_allowed_roots_query(const GetMetaDataRequest& request);

}  // namespace ostrel::adapters::cqg
