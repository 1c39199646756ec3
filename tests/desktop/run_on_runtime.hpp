#pragma once
// Runs a task on the program's asynchronous runtime and waits for its result, as a command
// of the program would run it.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <future>

#include "desktop/app/async_runtime.hpp"

namespace vk_test {

template <class T>
boost::asio::awaitable<void> settle(boost::asio::awaitable<T> task, std::promise<T>& done) {
    done.set_value(co_await std::move(task));
}

// The task's result, run on the program's runtime.
template <class T>
T run(boost::asio::awaitable<T> task) {
    std::promise<T> done;
    boost::asio::co_spawn(vozira_kelvo::app::async_runtime(), settle(std::move(task), done), boost::asio::detached);
    return done.get_future().get();
}

}  // namespace vk_test
