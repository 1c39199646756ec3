#pragma once
// The hand-over between the price listener and the greeks computation: the listener queues
// every tick of a contract with greeks subscribers and goes on, and a fixed pool of worker
// threads computes them. Pending ticks coalesce per contract (the newest wins), at most
// max_pending contracts wait, and a tick that finds no room is dropped with a warning.
//
// The workers are threads of their own rather than tasks of the runtime: each job is a
// CPU-bound search and pricing run that would hold a runtime thread (and the NATS
// listeners behind it) for its whole length. They start with the first greeks
// subscription and are joined by request_stop, so no job outlives the states it reads.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "shared/nats/nats_payload/ostrel/market_data.hpp"

namespace vozira_kelvo::state {

using vozira_shared::nats::nats_payload::ostrel::MarketDataPrice;

// One pending job: the contract's newest tick and when it was queued.
struct GreeksWorkItem {
    MarketDataPrice tick;
    std::int64_t enqueued_at_ms = 0;
};

// The five counters, read one after another (not as one atomic whole).
struct GreeksWorkQueueStatsSnapshot {
    std::uint64_t ticks_received = 0;
    std::uint64_t ticks_deduplicated = 0;
    std::uint64_t ticks_dropped = 0;
    std::uint64_t ticks_processed = 0;
    std::uint64_t processing_errors = 0;

    friend bool operator==(const GreeksWorkQueueStatsSnapshot&, const GreeksWorkQueueStatsSnapshot&) = default;
    // "GreeksWorkQueueStatsSnapshot { ticks_received: 1, … }", as the overflow warning shows it.
    std::string debug_text() const;
};

class GreeksWorkQueueState {
public:
    using Job = std::function<void(const GreeksWorkItem&)>;

    static constexpr std::size_t max_pending = 1000;
    // One worker per logical processor, at least two (two when the count is unknown: 0).
    static std::size_t worker_count_for(unsigned processors);

    explicit GreeksWorkQueueState(std::size_t worker_count = worker_count_for(std::thread::hardware_concurrency()));
    GreeksWorkQueueState(const GreeksWorkQueueState&) = delete;
    GreeksWorkQueueState& operator=(const GreeksWorkQueueState&) = delete;
    ~GreeksWorkQueueState();

    // Starts the workers, each running `job` on the items it takes; later calls, and calls
    // after request_stop, do nothing. A job that throws is counted and logged; its worker goes on.
    void spawn_workers(Job job);
    // Queues the tick as its contract's pending item (replacing an older one): true; false
    // when max_pending other contracts wait and the tick is dropped.
    bool enqueue(MarketDataPrice tick);
    GreeksWorkQueueStatsSnapshot stats_snapshot() const;
    std::size_t worker_count() const { return worker_count_; }
    bool stop_requested() const { return stop_.load(); }

    // Sets the stop flag, wakes every worker and waits for each to end: a busy one ends
    // after its job, and the items still pending are never computed. Also called by the
    // owner of the job before the job's objects go.
    void request_stop();

private:
    // A wake-up that is never lost: a notification wakes a waiting worker of its own (two
    // notifications, two workers) or, when none waits, is kept (at most one) for the next
    // worker that starts to wait. Once closed, no wait waits.
    class Wakeup {
    public:
        void notify();
        void wait();
        void close();

    private:
        std::mutex mutex_;
        std::condition_variable signal_;
        std::size_t waiting_ = 0;
        std::size_t woken_ = 0;  // notifications handed to waiting workers, not yet taken
        bool permit_ = false;
        bool closed_ = false;
    };
    struct Counters {
        std::atomic<std::uint64_t> received{0};
        std::atomic<std::uint64_t> deduplicated{0};
        std::atomic<std::uint64_t> dropped{0};
        std::atomic<std::uint64_t> processed{0};
        std::atomic<std::uint64_t> errors{0};
    };

    void work(std::size_t worker_id, const Job& job);
    // The first pending item, taken out of the map; none when it is empty.
    std::unique_ptr<GreeksWorkItem> take();
    void run_job(std::size_t worker_id, const Job& job, const GreeksWorkItem& item);

    const std::size_t worker_count_;
    std::mutex pending_mutex_;
    std::unordered_map<std::string, GreeksWorkItem> pending_;
    Wakeup wakeup_;
    std::atomic<bool> stop_{false};
    Counters stats_;
    std::mutex workers_mutex_;  // spawning against stopping
    std::vector<std::thread> workers_;
    bool spawned_ = false;
};

}  // namespace vozira_kelvo::state
