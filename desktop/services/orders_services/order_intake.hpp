#pragma once
// Where a worker's order listener hands its updates: a queue that keeps the newest update of
// each order and status while the order service is behind, so that a flood of updates never
// overflows the subscription, every order's newest version is handled, and each status an
// order passed through still reaches the service (its audit trail and its notices): a fill
// arriving right behind its order's "working" must not hide it.

#include <boost/asio/any_io_executor.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/domain/trade_dm/order_key.hpp"
#include "desktop/infra/nats_manager/event_listener.hpp"
#include "desktop/services/orders_services/order_service.hpp"

namespace vozira_kelvo::services::orders_services {

// An update's place in the intake: its order's stream key, and its status.
inline std::optional<std::string> order_intake_key(const vozira_shared::nats::nats_payload::ostrel::Order& order) {
    auto key = domain::trade_dm::order_stream_key(order);
    if (key && order.status) *key += '\x1f' + std::to_string(static_cast<int>(*order.status));
    return key;
}

// The handler of an order listener of `owner` that reports its updates as `router`'s.
inline auto order_update_intake(const infra::nats_manager::ListenerLifetime& owner,
                                boost::asio::any_io_executor executor, std::string_view label, OrderService& orders,
                                std::string router) {
    using vozira_shared::nats::nats_payload::ostrel::Order;
    return infra::nats_manager::newest_by_key<Order>(
        owner, std::move(executor), label, &order_intake_key,
        [&orders, router = std::move(router)](Order order) { orders.handle_order_tick_with_router(std::move(order), router); });
}

}  // namespace vozira_kelvo::services::orders_services
