#pragma once
// The worker's running Zelk session task: at most one at a time. Each successful login
// replaces it: the previous task is cancelled and waited for (every wait of a session
// ends promptly on cancellation, so this never hangs a later login), then the new one
// starts. Replacements run one after the other.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <memory>

#include "workers/ostrel/adapters/zelk/ws_session.hpp"

namespace ostrel::adapters::zelk {

class ZelkSessionSlot {
public:
    // Sessions run on strands of `executor`, which must outlive the slot's sessions.
    explicit ZelkSessionSlot(boost::asio::any_io_executor executor);
    ~ZelkSessionSlot();
    ZelkSessionSlot(const ZelkSessionSlot&) = delete;
    ZelkSessionSlot& operator=(const ZelkSessionSlot&) = delete;

    // Stops the running session (if any) and waits for its end, then starts `start`'s.
    // Returns once the new session's task has started, not when it has connected.
    boost::asio::awaitable<void> replace(ZelkSessionStart start, ZelkSessionHooks hooks, ZelkSessionSettings settings);

    // Stops the running session, if any, and waits for its end.
    boost::asio::awaitable<void> stop();

private:
    using Signal = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
    struct Running {
        boost::asio::any_io_executor strand;
        std::shared_ptr<boost::asio::cancellation_signal> cancel;
        std::shared_ptr<Signal> ended;  // receives one signal when the task has ended
    };

    boost::asio::awaitable<void> stop_locked();

    boost::asio::any_io_executor executor_;
    Signal lock_;  // one slot: held while a replacement runs
    std::optional<Running> running_;
};

}  // namespace ostrel::adapters::zelk
