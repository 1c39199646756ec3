#pragma once
// A lock for tasks: a task that finds it taken is suspended and resumed on its own
// executor once the lock is its turn, so no thread of the runtime blocks while waiting.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "workers/ostrel/runtime/task_gate.hpp"

namespace ostrel::runtime {

class AsyncMutex {
public:
    // Held until it goes; moved along with the lock.
    using Guard = TaskGate::Pass;

    // Takes the lock, waiting in turn (first come, first served) while another task holds
    // it; a task cancelled while it waits ends as any awaited operation cancelled.
    boost::asio::awaitable<Guard> lock() {
        auto pass = co_await gate_.enter();  // the queue is unbounded: only a cancellation refuses
        if (!pass) throw boost::system::system_error(boost::asio::error::operation_aborted);
        co_return std::move(*pass);
    }

private:
    TaskGate gate_{1};
};

}  // namespace ostrel::runtime
