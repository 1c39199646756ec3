#pragma once
// The program's one asynchronous runtime: a pool of worker threads on which asynchronous
// commands and background tasks run, each left running on its own once started; and the
// way a task waits on something that can only block a thread.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <type_traits>
#include <utility>

namespace vozira_kelvo::app {

// The shared pool, made on first use with one thread per processor (at least two, so that
// one long task never holds up every other) and kept until the program ends.
boost::asio::thread_pool& async_runtime();

// A small pool of its own for bounded blocking waits (a condition variable with a time
// limit), so that they never take a thread of the runtime.
boost::asio::thread_pool& blocking_waits();

// Ends both pools before the objects their tasks use are released: each step running now
// finishes (a blocking wait within its bound), then every task still waiting (a command on
// a worker that never answers, a listener) is released, its page call answered as
// released. Work handed over later never runs. Called once, as the program ends.
void end_async_runtime();

// Runs `wait` on the blocking-wait pool; the task goes on, on its own executor, with the
// outcome. `wait` must end by itself within a bounded time.
template <class Wait>
boost::asio::awaitable<std::invoke_result_t<Wait&>> run_blocking(Wait wait) {
    using Outcome = std::invoke_result_t<Wait&>;
    co_return co_await boost::asio::co_spawn(
        blocking_waits(), [wait = std::move(wait)]() mutable -> boost::asio::awaitable<Outcome> { co_return wait(); },
        boost::asio::use_awaitable);
}

}  // namespace vozira_kelvo::app
