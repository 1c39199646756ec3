#pragma once
// The key an order's versions travel under, from the worker's event to the page's store,
// as the pages key their orders: every queue on that road keeps the newest version per key,
// so it must part exactly the orders a page keeps apart.

#include <optional>
#include <string>

#include "shared/nats/nats_payload/ostrel/order.hpp"

namespace vozira_kelvo::domain::trade_dm {

// "order:" + the order id for a strategy order that has one (its exchange is "STRATEGY", or
// its contract begins "STRATEGY\"), else the client order id, else "order_id:" + the order
// id, each trimmed; none for an order without either id.
std::optional<std::string> order_stream_key(const vozira_shared::nats::nats_payload::ostrel::Order& order);

}  // namespace vozira_kelvo::domain::trade_dm
