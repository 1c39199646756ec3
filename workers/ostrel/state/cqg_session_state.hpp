#pragma once
// The slot of the live CQG session: the session stores the sending end of its command
// channel here at logon and takes it out when its loop ends; request handlers copy it to
// reach the session. Guarded by a lock for tasks, so a waiting handler yields its thread.

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <utility>

#include "workers/ostrel/runtime/async_mutex.hpp"

namespace ostrel::state {

// One session's sending end at a time; `Sender` is a cheap copy that compares equal to its
// own copies only.
template <class Sender>
class SessionSlot {
public:
    // Puts the sending end of a new session in, releasing the one before it.
    boost::asio::awaitable<void> store(Sender sender) {
        std::optional<Sender> earlier(std::move(sender));
        {
            auto guard = co_await mutex_.lock();
            earlier.swap(sender_);
        }
        // `earlier` is released here, outside the lock.
    }

    // Empties the slot when it still holds the sending end of the session that ended; a
    // session that ends after a later logon has replaced it leaves the later one in place,
    // since handlers take an empty slot to mean that no session runs.
    boost::asio::awaitable<void> clear(const Sender& ended) {
        std::optional<Sender> released;
        {
            auto guard = co_await mutex_.lock();
            if (sender_ == ended) released.swap(sender_);
        }
    }

    // A copy of the live session's sending end; nothing when no session runs.
    boost::asio::awaitable<std::optional<Sender>> command_sender() {
        auto guard = co_await mutex_.lock();
        co_return sender_;
    }

private:
    runtime::AsyncMutex mutex_;
    std::optional<Sender> sender_;
};

// The CQG session's bounded command channel, defined by the CQG adapter; the slot only
// keeps the shared sending end and hands out copies.
class CqgCommandChannel;
using CqgCommandSender = std::shared_ptr<CqgCommandChannel>;

// CQG_SESSION: made on first use, empty until the first CQG logon.
SessionSlot<CqgCommandSender>& cqg_session();

}  // namespace ostrel::state
