#pragma once
// The queue that a flood of versions of the same things (orders) passes through: it holds
// at most one value per key, the newest put there, so it never outgrows the number of keys
// however fast versions come, and no key is ever dropped. Keys leave in the order they first
// came; a value put under a key that waits already takes the waiting one's place. Not
// thread-safe: its owner locks.
//
// A replaced value is an update nobody downstream sees; SupersededReport says so in the log.

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "shared/utils/logging.hpp"

namespace vozira_kelvo::app {

template <class Value>
class LatestByKey {
public:
    struct Entry {
        std::string key;
        Value value;
    };

    LatestByKey() = default;
    LatestByKey(LatestByKey&&) noexcept = default;
    LatestByKey& operator=(LatestByKey&&) noexcept = default;

    // True when `value` replaced a version waiting under `key`.
    bool put(std::string_view key, Value value) {
        if (auto waiting = waiting_.find(key); waiting != waiting_.end()) {
            *waiting->second = std::move(value);
            return true;
        }
        // An entry keeps its place (and its key's text) until it is taken.
        auto& entry = entries_.emplace_back(Entry{std::string(key), std::move(value)});
        waiting_.emplace(entry.key, &entry.value);
        return false;
    }

    // The entry that has waited longest, out of the queue. Not on an empty queue.
    Entry take() {
        waiting_.erase(entries_.front().key);  // before the key's text moves
        auto entry = std::move(entries_.front());
        entries_.pop_front();
        return entry;
    }

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

private:
    // A deque keeps its elements in place as they come and go at its ends, so the index
    // points into them.
    std::deque<Entry> entries_;
    std::unordered_map<std::string_view, Value*> waiting_;
};

// Counts the versions a queue let go for a newer one and writes the count to the log: at
// once for the first, then at most once a second, and whatever is left when the queue has
// emptied. Not thread-safe: the queue's owner locks.
class SupersededReport {
public:
    SupersededReport(vozira_shared::utils::Logger log, std::string queue) : log_(log), queue_(std::move(queue)) {}

    void count() {
        ++unreported_;
        if (std::chrono::steady_clock::now() >= next_report_) report();
    }

    // The queue has emptied: the count so far goes out now.
    void queue_emptied() {
        if (unreported_ > 0) report();
    }

private:
    void report() {
        log_.warn(std::to_string(unreported_) + " updates superseded by newer versions of the same key before they were taken",
                  {{"queue", queue_}});
        unreported_ = 0;
        next_report_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }

    vozira_shared::utils::Logger log_;
    std::string queue_;
    std::uint64_t unreported_ = 0;
    std::chrono::steady_clock::time_point next_report_{};
};

}  // namespace vozira_kelvo::app
