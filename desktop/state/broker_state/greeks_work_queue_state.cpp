/*
 * Passes price ticks from callers of enqueue to a fixed set of worker threads. Pending ticks sit
 * in a map by contract id, and a new entry sends one notification to a worker. Each worker takes
 * items until the map is empty, then waits, and repeats this until the stop flag is set. Three
 * mutexes guard the pending map, the wake-up counts and the thread list separately; the counters
 * are relaxed atomics, good for statistics but not for ordering.
 */
#include "desktop/state/broker_state/greeks_work_queue_state.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "shared/utils/clock.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::state {

namespace {

constexpr vozira_shared::utils::Logger queue_log{"vozira_kelvo::state::broker_state::greeks_work_queue"};
constexpr std::int64_t slow_latency_ms = 100;

std::int64_t now_ms() { return static_cast<std::int64_t>(vozira_shared::utils::now_millis()); }

std::string worker_text(std::size_t worker_id) { return "[GreeksWorkQueue] Worker " + std::to_string(worker_id); }

}  // namespace

std::string GreeksWorkQueueStatsSnapshot::debug_text() const {
    return "GreeksWorkQueueStatsSnapshot { ticks_received: " + std::to_string(ticks_received) +
           ", ticks_deduplicated: " + std::to_string(ticks_deduplicated) +
           ", ticks_dropped: " + std::to_string(ticks_dropped) + ", ticks_processed: " + std::to_string(ticks_processed) +
           ", processing_errors: " + std::to_string(processing_errors) + " }";
}

void GreeksWorkQueueState::Wakeup::notify() {
    std::unique_lock lock(mutex_);
    // waiting_ still counts workers that were notified but have not resumed, so equality means no
    // sleeper is left to wake. With two waiting, the first two calls raise woken_ to 2 and a third
    // stores the permit.
    if (waiting_ == woken_) {
        permit_ = true;
        return;
    }
    ++woken_;
    lock.unlock();
    signal_.notify_one();
}

void GreeksWorkQueueState::Wakeup::wait() {
    std::unique_lock lock(mutex_);
    if (std::exchange(permit_, false)) return;
    ++waiting_;
    // Testing woken_ in the predicate sends a spurious wake-up back to sleep.
    signal_.wait(lock, [this] { return woken_ > 0 || closed_; });
    --waiting_;
    // After a close woken_ can be 0, and decrementing it then would wrap the unsigned count.
    if (woken_ > 0) --woken_;
}

void GreeksWorkQueueState::Wakeup::close() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a worker cannot test the predicate and then fall asleep past the
        // notification.
        closed_ = true;
    }
    signal_.notify_all();
}

std::size_t GreeksWorkQueueState::worker_count_for(unsigned processors) {
    return std::max<std::size_t>(2, processors);
}

GreeksWorkQueueState::GreeksWorkQueueState(std::size_t worker_count) : worker_count_(worker_count) {
    pending_.reserve(max_pending);
}

GreeksWorkQueueState::~GreeksWorkQueueState() { request_stop(); }

void GreeksWorkQueueState::spawn_workers(Job job) {
    // Shares its mutex with request_stop: either the stop flag is seen here and no thread starts,
    // or the started threads are in workers_ for the stop to join.
    std::lock_guard lock(workers_mutex_);
    if (spawned_ || stop_requested()) return;
    spawned_ = true;
    queue_log.info("[GreeksWorkQueue] Spawning " + std::to_string(worker_count_) + " workers for Greeks computation");
    // All workers share this one callable and may run it at the same time, so the job must
    // tolerate concurrent calls.
    auto shared_job = std::make_shared<const Job>(std::move(job));
    for (std::size_t id = 0; id < worker_count_; ++id)
        workers_.emplace_back([this, id, shared_job] { work(id, *shared_job); });
}

bool GreeksWorkQueueState::enqueue(MarketDataPrice tick) {
    stats_.received.fetch_add(1, std::memory_order_relaxed);
    GreeksWorkItem item{std::move(tick), now_ms()};
    std::unique_lock lock(pending_mutex_);
    // Looked up before the size test, so a full queue still accepts newer ticks for contracts it
    // holds: with 1000 pending, a tick for one of them replaces it and one for another contract is
    // dropped. The replacement also restarts the queue time.
    if (auto held = pending_.find(item.tick.contract_id); held != pending_.end()) {
        // A worker has been told of this contract already.
        held->second = std::move(item);
        stats_.deduplicated.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    if (pending_.size() < max_pending) {
        // The key is copied out before the item that contains it is moved.
        std::string key = item.tick.contract_id;
        pending_.emplace(std::move(key), std::move(item));
        lock.unlock();
        wakeup_.notify();
        return true;
    }
    stats_.dropped.fetch_add(1, std::memory_order_relaxed);
    // Unlocked first, so building and writing the warning does not block workers or other callers.
    lock.unlock();
    queue_log.warn("[GreeksWorkQueue] Queue overflow, dropping tick for " + item.tick.contract_id +
                   ". Stats: " + stats_snapshot().debug_text());
    return false;
}

GreeksWorkQueueStatsSnapshot GreeksWorkQueueState::stats_snapshot() const {
    constexpr auto relaxed = std::memory_order_relaxed;
    return {stats_.received.load(relaxed), stats_.deduplicated.load(relaxed), stats_.dropped.load(relaxed),
            stats_.processed.load(relaxed), stats_.errors.load(relaxed)};
}

void GreeksWorkQueueState::request_stop() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(workers_mutex_);
        stop_.store(true);
        // Swapping the threads out lets the joins run without the mutex and leaves a repeated
        // call, such as the destructor's, nothing to join. A job must not call this, since its
        // worker would join itself.
        workers.swap(workers_);
    }
    // Closed after the stop flag is set, so a woken worker finds the flag at its next loop test
    // and ends.
    wakeup_.close();
    for (auto& worker : workers) worker.join();
}

std::unique_ptr<GreeksWorkItem> GreeksWorkQueueState::take() {
    std::lock_guard lock(pending_mutex_);
    if (pending_.empty()) return nullptr;
    // extract unlinks the entry so the tick can be moved out. The order is that of the hash map,
    // not of arrival.
    auto first = pending_.extract(pending_.begin());
    return std::make_unique<GreeksWorkItem>(std::move(first.mapped()));
}

void GreeksWorkQueueState::work(std::size_t worker_id, const Job& job) {
    queue_log.debug(worker_text(worker_id) + " started");
    while (!stop_requested()) {
        auto item = take();
        if (!item) {
            // A tick queued between the empty take and this call is not missed: its notification
            // was stored as a permit, and the wait returns at once.
            wakeup_.wait();
            continue;
        }
        run_job(worker_id, job, *item);
        // More may be pending than notifications are stored: look again before waiting.
    }
    queue_log.debug(worker_text(worker_id) + " shutting down");
    queue_log.debug(worker_text(worker_id) + " exited");
}

void GreeksWorkQueueState::run_job(std::size_t worker_id, const Job& job, const GreeksWorkItem& item) {
    if (const auto latency = now_ms() - item.enqueued_at_ms; latency > slow_latency_ms)
        queue_log.debug(worker_text(worker_id) + " processing tick for " + item.tick.contract_id +
                        " (queue latency: " + std::to_string(latency) + "ms)");
    // An exception leaving a thread's function would end the process, so both handlers turn it
    // into a count and a log line.
    try {
        job(item);
        stats_.processed.fetch_add(1, std::memory_order_relaxed);
    } catch (const std::exception& failure) {
        stats_.errors.fetch_add(1, std::memory_order_relaxed);
        queue_log.error(worker_text(worker_id) + " panic processing " + item.tick.contract_id + ": " + failure.what());
    } catch (...) {
        stats_.errors.fetch_add(1, std::memory_order_relaxed);
        queue_log.error(worker_text(worker_id) + " panic processing " + item.tick.contract_id + ": unknown failure");
    }
}

}  // namespace vozira_kelvo::state
