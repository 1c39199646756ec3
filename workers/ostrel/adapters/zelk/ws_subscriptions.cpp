#include "workers/ostrel/adapters/zelk/ws_subscriptions.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "workers/ostrel/adapters/zelk/ws_frames.hpp"
#include "workers/ostrel/state/ws_command_bus.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace asio = boost::asio;
namespace json = vozira_shared::json;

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
    auto subscribe_later = []() -> asio::awaitable<void> {
        asio::steady_timer delay(co_await asio::this_coro::executor, autosub_delay);
        co_await delay.async_wait(asio::use_awaitable);
        autosub_trade_orders();
        autosub_trade_fills();
        autosub_trader_positions();
    };
    asio::co_spawn(executor, subscribe_later(), asio::detached);
}

}  // namespace ostrel::adapters::zelk
