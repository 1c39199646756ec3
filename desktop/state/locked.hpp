#pragma once
// A value behind its own reader-writer lock, held for one copy or one change only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace vozira_kelvo::state {

// One value behind its own reader-writer lock; readers get copies.
template <class T>
class Locked {
public:
    explicit Locked(T value = T{}) : value_(std::move(value)) {}
    T get() const {
        std::shared_lock lock(mutex_);
        return value_;
    }
    // What `view` makes of the value, under the read lock.
    template <class F>
    auto read(F view) const {
        std::shared_lock lock(mutex_);
        return view(value_);
    }
    void set(T value) {
        std::unique_lock lock(mutex_);
        value_ = std::move(value);
        version_.fetch_add(1, std::memory_order_release);
    }
    void update(const std::function<void(T&)>& change) {
        std::unique_lock lock(mutex_);
        change(value_);
        version_.fetch_add(1, std::memory_order_release);
    }
    // How many times the value was set or updated, read without the lock: whoever keeps
    // something derived from the value reads this first, and derives again once it moved.
    std::uint64_t version() const { return version_.load(std::memory_order_acquire); }

private:
    mutable std::shared_mutex mutex_;
    T value_;
    std::atomic<std::uint64_t> version_{0};
};

}  // namespace vozira_kelvo::state
