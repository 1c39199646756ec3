#pragma once
// Where a worker's order listener hands its updates: a queue that keeps the newest update of
// each order and status (`order_queue_key`) while the order service is behind, so that a
// flood of updates never overflows the subscription and every order's newest version is
// handled.

#include <boost/asio/any_io_executor.hpp>

#include <string>
#include <string_view>
#include <utility>

#include "desktop/domain/trade_dm/order_key.hpp"
#include "desktop/infra/nats_manager/event_listener.hpp"
#include "desktop/services/orders_services/order_service.hpp"

namespace vozira_kelvo::services::orders_services {

// The handler of an order listener of `owner` that reports its updates as `router`'s.
inline auto order_update_intake(const infra::nats_manager::ListenerLifetime& owner,
                                boost::asio::any_io_executor executor, std::string_view label, OrderService& orders,
                                std::string router) {
    using vozira_shared::nats::nats_payload::ostrel::Order;
    return infra::nats_manager::newest_by_key<Order>(
        owner, std::move(executor), label, &domain::trade_dm::order_queue_key,
        [&orders, router = std::move(router)](Order order) { orders.handle_order_tick_with_router(std::move(order), router); });
}

}  // namespace vozira_kelvo::services::orders_services
