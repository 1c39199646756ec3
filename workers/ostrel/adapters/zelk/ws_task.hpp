#pragma once
// The worker's running Zelk session task: at most one at a time, on a thread of its own
// (the WebSocket reader keeps its core; publishing runs elsewhere, and the order requests
// are taken there, next to the session they are written by). Each successful login
// replaces it: the previous task is cancelled and waited for (every wait of a session
// ends promptly on cancellation, so this never hangs a later login), then the new one
// starts. Replacements run one after the other.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <thread>

#include "workers/ostrel/adapters/zelk/ws_session.hpp"
#include "workers/ostrel/runtime/async_mutex.hpp"

namespace ostrel::adapters::zelk {

class ZelkSessionSlot {
public:
    ZelkSessionSlot();
    // A session still running is cancelled and dropped with its thread.
    ~ZelkSessionSlot();
    ZelkSessionSlot(const ZelkSessionSlot&) = delete;
    ZelkSessionSlot& operator=(const ZelkSessionSlot&) = delete;

    // Stops the running session (if any) and waits for its end, then starts `start`'s.
    // Returns once the new session's task has started, not when it has connected.
    boost::asio::awaitable<void> replace(ZelkSessionStart start, ZelkSessionHooks hooks, ZelkSessionSettings settings);

    // Stops the running session, if any, and waits for its end.
    boost::asio::awaitable<void> stop();

    // Ends the slot's thread for good, whatever still waits there (the order subscribers
    // the runner left running): once the worker's runtime is gone nothing may resume on it.
    void close();

    // The thread every session of the slot runs on.
    boost::asio::any_io_executor executor() { return io_.get_executor(); }

private:
    using Signal = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
    struct Running {
        std::shared_ptr<boost::asio::cancellation_signal> cancel;  // emitted on the session thread
        std::shared_ptr<Signal> ended;  // receives one signal when the task has ended
    };

    boost::asio::awaitable<void> stop_locked();
    void cancel(const Running& running);

    boost::asio::io_context io_{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
    runtime::AsyncMutex lock_;  // held while a replacement runs
    std::optional<Running> running_;
    std::thread thread_;  // runs io_; started last
};

}  // namespace ostrel::adapters::zelk
