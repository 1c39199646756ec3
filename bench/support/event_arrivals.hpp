#pragma once
// The events a libnats subscriber receives on one subject, counted, and when each came:
// for frame-to-NATS latencies against the send time each event carries, or against the
// send times of the frames, matched in order (one publisher's events arrive in order).

#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vk_bench {

inline std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class EventArrivals {
public:
    // The send time (steady nanoseconds) an event's payload carries.
    using SentMark = std::int64_t (*)(std::string_view payload);

    EventArrivals(natsConnection* nc, const std::string& subject, SentMark sent_mark = nullptr) : sent_mark_(sent_mark) {
        natsConnection_Subscribe(&subscription_, nc, subject.c_str(), &EventArrivals::on_message, this);
        natsSubscription_SetPendingLimits(subscription_, -1, -1);
        natsConnection_FlushTimeout(nc, 5000);
    }

    void expect(int count) {
        std::lock_guard lock(mutex_);
        expected_ = static_cast<std::size_t>(count);
        arrived_ns_.clear();
        carried_ns_.clear();
        arrived_ns_.reserve(expected_);
    }
    bool wait(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, limit, [&] { return arrived_ns_.size() >= expected_; });
    }

    // The p-quantile of arrival minus send in microseconds: the send time each event
    // carries, or, given `sent_ns`, that of the frame of the same rank.
    double percentile_us(double p, const std::vector<std::int64_t>* sent_ns = nullptr) {
        std::lock_guard lock(mutex_);
        const auto& sent = sent_ns ? *sent_ns : carried_ns_;
        std::vector<std::int64_t> latencies;
        for (std::size_t i = 0; i < std::min(sent.size(), arrived_ns_.size()); ++i)
            latencies.push_back(arrived_ns_[i] - sent[i]);
        if (latencies.empty()) return 0;
        std::sort(latencies.begin(), latencies.end());
        return latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p * latencies.size()))] / 1000.0;
    }

private:
    static void on_message(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
        auto* self = static_cast<EventArrivals*>(closure);
        const auto at = steady_now_ns();
        const std::int64_t carried =
            self->sent_mark_ ? self->sent_mark_({natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg))})
                             : 0;
        natsMsg_Destroy(msg);
        std::lock_guard lock(self->mutex_);
        self->arrived_ns_.push_back(at);
        if (self->sent_mark_) self->carried_ns_.push_back(carried);
        if (self->arrived_ns_.size() >= self->expected_) self->done_.notify_all();
    }

    SentMark sent_mark_;
    natsSubscription* subscription_ = nullptr;
    std::mutex mutex_;
    std::condition_variable done_;
    std::size_t expected_ = 0;
    std::vector<std::int64_t> arrived_ns_;
    std::vector<std::int64_t> carried_ns_;
};

}  // namespace vk_bench
