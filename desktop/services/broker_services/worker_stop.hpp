#pragma once
// A request to a worker that ends with the worker: when the worker's process ends on its
// own while the request waits, the request fails at once with BW0006 ("The broker worker
// stopped (signal 9)") instead of waiting out its bound for an answer that cannot come.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <string>

#include "desktop/services/broker_services/broker_worker_supervisor.hpp"
#include "shared/utils/first_of.hpp"

namespace vozira_kelvo::services::broker_services {

// `request`, unless the worker of `key` ends on its own first (or has ended already).
template <class T>
boost::asio::awaitable<Result<T, ApiError>> unless_worker_stops(BrokerWorkerSupervisor& workers, std::string key,
                                                                boost::asio::awaitable<Result<T, ApiError>> request) {
    using Stopped = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, int)>;
    auto executor = co_await boost::asio::this_coro::executor;
    // Shared with the listener, which the exit watcher may call until the watch ends.
    auto stopped = std::make_shared<Stopped>(executor, 1);
    const auto watch =
        workers.watch_stop(key, [stopped](int status) { stopped->try_send(boost::system::error_code{}, status); });
    auto outcome =
        co_await vozira_shared::utils::first_of(std::move(request), stopped->async_receive(boost::asio::use_awaitable));
    if (outcome.index() == 1) co_return worker_stopped_error(std::get<1>(outcome));
    co_return std::move(std::get<0>(outcome));
}

}  // namespace vozira_kelvo::services::broker_services
