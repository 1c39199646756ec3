#pragma once
// A window step inside a coroutine of the asynchronous runtime: the step runs on the window
// thread, and the coroutine goes on, back on the runtime, with the step's outcome.
//
//   auto opened = co_await app::on_window_thread(app.windows(), [&] { return build(app); });

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <type_traits>
#include <utility>

#include "desktop/app/window_host.hpp"

namespace vozira_kelvo::app {

// `step` must be copyable (the window host keeps it as a std::function).
template <class Step>
boost::asio::awaitable<std::invoke_result_t<Step&>> on_window_thread(WindowHost& windows, Step step) {
    using Outcome = std::invoke_result_t<Step&>;
    auto initiate = [&windows](auto handler, Step step) {
        // The coroutine's handler can only be moved; the host's step must be copyable.
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        windows.post_window_step([resume, step = std::move(step)]() mutable {
            boost::asio::post(boost::asio::get_associated_executor(*resume),
                              [resume, outcome = step()]() mutable { std::move(*resume)(std::move(outcome)); });
        });
    };
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Outcome)>(
        std::move(initiate), boost::asio::use_awaitable, std::move(step));
}

}  // namespace vozira_kelvo::app
