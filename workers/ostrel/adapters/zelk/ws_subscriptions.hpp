#pragma once
// The subscriptions the worker makes by itself after every successful authentication:
// order updates, fills and the positions of all trader accounts, queued on the live
// session's command bus 200 ms after the "auth" reply.

#include <boost/asio/any_io_executor.hpp>

#include <chrono>

namespace ostrel::adapters::zelk {

inline constexpr std::chrono::milliseconds autosub_delay{200};

void autosub_trade_orders();
void autosub_trade_fills();
void autosub_trader_positions();

// Starts a task on `executor` that waits `autosub_delay`, then queues the three
// subscriptions in that order on whichever session is live by then, unless an order
// queued them first.
void autosub_on_auth_success(boost::asio::any_io_executor executor);

// Queues the latest authentication's subscriptions now if they are still due. Called
// ahead of every order: the back-end reports an order's updates and fills only to a
// session that subscribed before it took the order, and tells a later subscriber only
// where its orders stand, never their fills.
void queue_due_trade_subscriptions();

}  // namespace ostrel::adapters::zelk
