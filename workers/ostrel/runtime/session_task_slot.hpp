#pragma once
// A worker's running broker session task: at most one at a time, on a thread of its own
// (the WebSocket reader keeps its core; publishing runs elsewhere, and the order requests
// are taken there, next to the session they are written by). Each successful login
// replaces it: the previous task is cancelled and waited for (every wait of a session
// ends promptly on cancellation, so this never hangs a later login), then the new one
// starts. Replacements run one after the other. Both adapters keep their session here.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "shared/utils/logging.hpp"
#include "workers/ostrel/runtime/async_mutex.hpp"

namespace ostrel::runtime {

// What the slot logs, in its adapter's words.
struct SessionTaskLines {
    vozira_shared::utils::Logger log;
    std::string replacing;  // a session is replaced by a later login's
    std::string exited;     // a session's task has ended
};

class SessionTaskSlot {
public:
    explicit SessionTaskSlot(SessionTaskLines lines);
    // A session still running is cancelled and dropped with its thread.
    ~SessionTaskSlot();
    SessionTaskSlot(const SessionTaskSlot&) = delete;
    SessionTaskSlot& operator=(const SessionTaskSlot&) = delete;

    // Stops the running session (if any) and waits for its end, then starts `task` on the
    // slot's thread. Returns once the new task has started, not when it has connected.
    boost::asio::awaitable<void> replace(boost::asio::awaitable<void> task);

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

    const SessionTaskLines lines_;
    boost::asio::io_context io_{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
    runtime::AsyncMutex lock_;  // held while a replacement runs
    std::optional<Running> running_;
    std::thread thread_;  // runs io_; started last
};

}  // namespace ostrel::runtime
