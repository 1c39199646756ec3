#pragma once
// Room for a fixed number of tasks at a time: a task that finds the room full is suspended
// and resumed on its own executor once it is its turn (first come, first served), so no
// thread of the runtime blocks while waiting. The queue of waiting tasks may be bounded:
// a task that finds it full is turned away at once. A waiting task that is cancelled
// leaves the queue at once, turned away.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace ostrel::runtime {

class TaskGate {
public:
    static constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

    // A task's place in the room, held until it goes; moved along with the place.
    class Pass {
    public:
        explicit Pass(TaskGate& gate) : gate_(&gate) {}
        Pass(Pass&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
        Pass& operator=(Pass&&) = delete;
        ~Pass() {
            if (gate_) gate_->leave();
        }

    private:
        TaskGate* gate_;
    };

    // `room` tasks at a time (at least one), at most `queue_limit` waiting for their turn.
    explicit TaskGate(std::size_t room, std::size_t queue_limit = unbounded)
        : room_(room == 0 ? 1 : room), queue_limit_(queue_limit) {}

    // A pass once it is this task's turn; none, at once, when `queue_limit` tasks wait
    // already, or when the task is cancelled while it waits.
    boost::asio::awaitable<std::optional<Pass>> enter() {
        bool admitted = co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(bool)>(
            [this](auto handler) {
                auto executor = boost::asio::get_associated_executor(handler);
                auto slot = boost::asio::get_associated_cancellation_slot(handler);
                enqueue(Waiter{0, std::move(executor), std::move(handler)}, slot);
            },
            boost::asio::use_awaitable);
        if (!admitted) co_return std::nullopt;
        co_return std::optional<Pass>(std::in_place, *this);
    }

    // The tasks inside and waiting, for tests and log lines.
    std::size_t inside() const {
        std::lock_guard lock(mutex_);
        return inside_;
    }
    std::size_t waiting() const {
        std::lock_guard lock(mutex_);
        return waiters_.size();
    }

private:
    // A suspended task and the executor it resumes on.
    struct Waiter {
        std::uint64_t id;  // its name for a cancellation
        boost::asio::any_io_executor executor;
        boost::asio::any_completion_handler<void(bool)> resume;
    };

    static void resume(Waiter waiter, bool admitted, bool at_once) {
        auto step = [resume = std::move(waiter.resume), admitted]() mutable { std::move(resume)(admitted); };
        // At once: the task goes on where it is when it runs on its own executor already.
        if (at_once) boost::asio::dispatch(waiter.executor, std::move(step));
        else boost::asio::post(waiter.executor, std::move(step));
    }

    void enqueue(Waiter waiter, boost::asio::cancellation_slot slot) {
        bool admitted = false;
        {
            std::lock_guard lock(mutex_);
            if (inside_ < room_) {
                ++inside_;
                admitted = true;
            } else if (waiters_.size() < queue_limit_) {
                waiter.id = ++last_id_;
                // A cancellation after the turn came finds no such waiter and does nothing.
                if (slot.is_connected())
                    slot.assign([this, id = waiter.id](boost::asio::cancellation_type) { withdraw(id); });
                waiters_.push_back(std::move(waiter));
                return;
            }
        }
        resume(std::move(waiter), admitted, true);
    }

    // Turns away a cancelled waiter that is still waiting.
    void withdraw(std::uint64_t id) {
        std::optional<Waiter> cancelled;
        {
            std::lock_guard lock(mutex_);
            auto found = std::ranges::find(waiters_, id, &Waiter::id);
            if (found == waiters_.end()) return;
            cancelled.emplace(std::move(*found));
            waiters_.erase(found);
        }
        resume(std::move(*cancelled), false, false);
    }

    // Hands the place to the next waiter, or frees it.
    void leave() {
        std::optional<Waiter> next;
        {
            std::lock_guard lock(mutex_);
            if (waiters_.empty()) {
                --inside_;
                return;
            }
            next.emplace(std::move(waiters_.front()));
            waiters_.pop_front();
        }
        resume(std::move(*next), true, false);
    }

    const std::size_t room_;
    const std::size_t queue_limit_;
    mutable std::mutex mutex_;  // guards the members below, held only to change them
    std::size_t inside_ = 0;
    std::deque<Waiter> waiters_;
    std::uint64_t last_id_ = 0;
};

}  // namespace ostrel::runtime
