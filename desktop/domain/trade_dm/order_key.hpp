#pragma once
// The key an order's versions travel under, from the worker's event to the page's store,
// as the pages key their orders, so that a queue on that road parts exactly the orders a page
// keeps apart.

#include <optional>
#include <string>

#include "shared/nats/nats_payload/ostrel/order.hpp"

namespace vozira_kelvo::domain::trade_dm {

// "order:" + the order id for a strategy order that has one (its exchange is "STRATEGY", or
// its contract begins "STRATEGY\"), else the client order id, else "order_id:" + the order
// id, each trimmed; none for an order without either id.
std::optional<std::string> order_stream_key(const vozira_shared::nats::nats_payload::ostrel::Order& order);

// The key an update waits under in a queue on that road: its order's stream key and its
// status. A queue keeps the newest update of each order and status, so each status an order
// passed through still reaches the audit trail, the notices and the page (a fill arriving
// right behind its order's "working" must not hide it), and it holds a few updates per order
// at most.
std::optional<std::string> order_queue_key(const vozira_shared::nats::nats_payload::ostrel::Order& order);

}  // namespace vozira_kelvo::domain::trade_dm
