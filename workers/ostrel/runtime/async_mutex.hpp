#pragma once
// A lock for tasks: a task that finds it taken is suspended and resumed on its own
// executor once the lock is its turn, so no thread of the runtime blocks while waiting.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace ostrel::runtime {

class AsyncMutex {
public:
    // Held until it goes; moved along with the lock.
    class Guard {
    public:
        explicit Guard(AsyncMutex& mutex) : mutex_(&mutex) {}
        Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (mutex_) mutex_->unlock();
        }

    private:
        AsyncMutex* mutex_;
    };

    // Takes the lock, waiting in turn (first come, first served) while another task holds it.
    boost::asio::awaitable<Guard> lock() {
        co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
            [this](auto handler) {
                auto executor = boost::asio::get_associated_executor(handler);
                enqueue(Waiter{std::move(executor), std::move(handler)});
            },
            boost::asio::use_awaitable);
        co_return Guard(*this);
    }

private:
    // A suspended task and the executor it resumes on.
    struct Waiter {
        boost::asio::any_io_executor executor;
        boost::asio::any_completion_handler<void()> resume;
    };

    void enqueue(Waiter waiter) {
        {
            std::lock_guard lock(mutex_);
            if (locked_) {
                waiters_.push_back(std::move(waiter));
                return;
            }
            locked_ = true;
        }
        // Free: the task goes on at once when it runs on its own executor already.
        boost::asio::dispatch(waiter.executor, [resume = std::move(waiter.resume)]() mutable { std::move(resume)(); });
    }

    // Hands the lock to the next waiter, or frees it.
    void unlock() {
        std::optional<Waiter> next;
        {
            std::lock_guard lock(mutex_);
            if (waiters_.empty()) {
                locked_ = false;
                return;
            }
            next.emplace(std::move(waiters_.front()));
            waiters_.pop_front();
        }
        boost::asio::post(next->executor, [resume = std::move(next->resume)]() mutable { std::move(resume)(); });
    }

    std::mutex mutex_;  // guards the two members below, held only to change them
    bool locked_ = false;
    std::deque<Waiter> waiters_;
};

}  // namespace ostrel::runtime
