#pragma once
// The outright order actions sent to a worker whose order the broker has not reported
// since, by client order id with the worker's key: kept from before the request leaves (the
// order's update may arrive before the acknowledgement) and forgotten when the request
// fails. When that worker ends, the outcome of those left is unknown: nothing is left to
// report them.

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/nats/nats_payload/ostrel/order.hpp"

namespace vozira_kelvo::services::orders_services {

class AwaitedOrders {
public:
    // An action on the order (trimmed id; a blank one is not kept) goes to the worker of key
    // `worker`.
    void expect(std::string worker, std::string_view client_order_id);
    // The action's request failed: the worker never took it.
    void forget(std::string_view client_order_id);
    // The broker reported the order: it awaits nothing more.
    void seen(const vozira_shared::nats::nats_payload::ostrel::Order& update);
    // The client order ids the worker left awaited, forgotten.
    std::vector<std::string> take(std::string_view worker);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> workers_;  // by client order id
};

}  // namespace vozira_kelvo::services::orders_services
