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
// subscriptions in that order on whichever session is live by then.
void autosub_on_auth_success(boost::asio::any_io_executor executor);

}  // namespace ostrel::adapters::zelk
