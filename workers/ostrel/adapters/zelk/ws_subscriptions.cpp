/*
 * Queues three subscription commands once per authentication, on whichever trigger comes first: a
 * timer or an order. Each authentication makes one TradeSubscriptions object, held both by its
 * timer task and by the mutex-guarded `latest` slot that orders look in. The flag inside that
 * object settles which of the two does the sending.
 */
#include "workers/ostrel/adapters/zelk/ws_subscriptions.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <memory>
#include <mutex>

#include "workers/ostrel/adapters/zelk/ws_frames.hpp"
#include "workers/ostrel/state/ws_command_bus.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace asio = boost::asio;
namespace json = vozira_shared::json;

// One authentication's trade subscriptions, queued once: by the task `autosub_delay` after
// the "auth" reply, or at once ahead of an order that comes sooner.
class TradeSubscriptions {
public:
    void queue_once() {
        // The exchange reads and sets the flag in one step, so when the timer and an order race,
        // just one of them gets false and goes on to send.
        if (queued_.exchange(true)) return;
        autosub_trade_orders();
        autosub_trade_fills();
        autosub_trader_positions();
    }

private:
    std::atomic<bool> queued_{false};
};

// Those of the latest authentication, until an order has queued them.
std::mutex latest_mutex;
std::shared_ptr<TradeSubscriptions> latest;

// The pointer is taken by value: the coroutine's own share keeps the object alive through the
// wait, even after `latest` has moved on.
asio::awaitable<void> queue_after_delay(std::shared_ptr<TradeSubscriptions> subscriptions) {
    asio::steady_timer delay(co_await asio::this_coro::executor, autosub_delay);
    co_await delay.async_wait(asio::use_awaitable);
    subscriptions->queue_once();
}

}  // namespace

void autosub_trade_orders() { ostrel::state::send_ws_command(command_frame("user:trade_order:subscribe", nullptr)); }

void autosub_trade_fills() { ostrel::state::send_ws_command(command_frame("user:trade_fill:subscribe", nullptr)); }

void autosub_trader_positions() {
    json::JsonObject all_accounts;
    all_accounts.insert_or_assign("select_all", true);
    all_accounts.insert_or_assign("trader_accounts", json::JsonArray{});
    ostrel::state::send_ws_command(command_frame("user:trader_account_positions:subscribe", std::move(all_accounts)));
}

void autosub_on_auth_success(asio::any_io_executor executor) {
    auto subscriptions = std::make_shared<TradeSubscriptions>();
    {
        std::lock_guard lock(latest_mutex);
        latest = subscriptions;
    }
    asio::co_spawn(executor, queue_after_delay(std::move(subscriptions)), asio::detached);
}

void queue_due_trade_subscriptions() {
    std::shared_ptr<TradeSubscriptions> due;
    {
        std::lock_guard lock(latest_mutex);
        // Moving out empties the slot, so later orders find null and do nothing until the next
        // authentication. Queueing happens after the lock is released.
        due = std::move(latest);
    }
    if (due) due->queue_once();
}

}  // namespace ostrel::adapters::zelk
