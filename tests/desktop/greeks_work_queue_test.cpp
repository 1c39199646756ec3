// The greeks work queue: ticks coalesced per contract, the bound on waiting contracts, the
// workers that take them, a failing job, and the stop that ends the workers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop/state/broker_state/greeks_work_queue_state.hpp"
#include "shared/utils/clock.hpp"
#include "tests/desktop/captured_log.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using vozira_kelvo::state::GreeksWorkItem;
using vozira_kelvo::state::GreeksWorkQueueState;
using vozira_kelvo::state::GreeksWorkQueueStatsSnapshot;
using vozira_kelvo::state::MarketDataPrice;

// Fields other than the contract and the bid keep their defaults; the bid is what lets a test tell
// two ticks of one contract apart.
MarketDataPrice tick(const std::string& contract, double bid = 1.0) {
    MarketDataPrice price;
    price.contract_id = contract;
    price.bid_price = bid;
    return price;
}

// A job that records what it ran and holds the contracts the test names until released.
class HeldJobs {
public:
    // With no names held, the wait in the job is satisfied at once and the job merely records.
    explicit HeldJobs(std::vector<std::string> held = {}) : held_(std::move(held)) {}

    // The returned job keeps a pointer to this object, so it must outlive the workers that run it.
    // The tests declare it before the queue, which makes the queue go first.
    GreeksWorkQueueState::Job job() {
        return [this](const GreeksWorkItem& item) {
            // The lock guards the record, but the wait below gives it up while a job is held. Two
            // workers can therefore be inside the job together, and ran() can read the record
            // meanwhile.
            std::unique_lock lock(mutex_);
            // Recorded before the wait, so that started() also counts jobs that are still held.
            ran_.push_back(item);
            changed_.notify_all();
            // Bounded, so that a failed case still ends.
            changed_.wait_for(lock, 20s, [&] {
                return released_ || std::ranges::find(held_, item.tick.contract_id) == held_.end();
            });
        };
    }
    void release() {
        std::lock_guard lock(mutex_);
        // Stays set: a held contract that comes up after the release no longer waits.
        released_ = true;
        changed_.notify_all();
    }
    // Hands out a copy made under the lock, since workers may still be appending.
    std::vector<GreeksWorkItem> ran() {
        std::lock_guard lock(mutex_);
        return ran_;
    }
    bool started(std::size_t n) {
        return vk_test::eventually([&] { return ran().size() >= n; }, 20s);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> held_;
    std::vector<GreeksWorkItem> ran_;
    bool released_ = false;
};

// Polls until both counters match exactly, and gives false after 20 s. A count that runs past the
// expected number also ends in false, so settled(queue, 0, 1) means one failed job and no finished
// one.
bool settled(const GreeksWorkQueueState& queue, std::uint64_t processed, std::uint64_t errors = 0) {
    return vk_test::eventually(
        [&] {
            const auto stats = queue.stats_snapshot();
            return stats.ticks_processed == processed && stats.processing_errors == errors;
        },
        20s);
}

TEST(GreeksWorkQueue, RunsOneWorkerPerProcessorAndAtLeastTwo) {
    // Zero is a real input: hardware_concurrency() may return 0 when the number is not known.
    for (auto [processors, workers] : {std::pair{0u, 2u}, {1u, 2u}, {2u, 2u}, {8u, 8u}})
        EXPECT_EQ(GreeksWorkQueueState::worker_count_for(processors), workers) << processors;
    EXPECT_EQ(GreeksWorkQueueState().worker_count(),
              std::max(2u, std::thread::hardware_concurrency()));
}

TEST(GreeksWorkQueue, TicksOfAContractWaitingForAWorkerCostOneJobWithTheNewest) {
    HeldJobs jobs;
    GreeksWorkQueueState queue(2);
    EXPECT_TRUE(queue.enqueue(tick("X\\O\\1", 1.0)));
    // Read after the first tick went in, so that tick's time can be at most this value. The pause
    // then puts the second tick's time strictly above it, and the comparison below can tell which
    // of the two times was kept.
    const auto first_queued = vozira_shared::utils::now_millis();
    std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(queue.enqueue(tick("X\\O\\1", 2.0)));
    // Workers start after both ticks are in; started earlier, one could take the first tick before
    // the second arrives, and two jobs would run.
    queue.spawn_workers(jobs.job());
    ASSERT_TRUE(settled(queue, 1));
    const auto ran = jobs.ran();
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].tick.bid_price, 2.0);
    EXPECT_GT(ran[0].enqueued_at_ms, static_cast<std::int64_t>(first_queued)) << "queued at the newest tick's arrival";
    // In order: received, deduplicated, dropped, processed, errors. Two ticks came in, one was
    // merged into the waiting one, and one job ran.
    EXPECT_EQ(queue.stats_snapshot(), (GreeksWorkQueueStatsSnapshot{2, 1, 0, 1, 0}));
}

TEST(GreeksWorkQueue, DropsTheThousandAndFirstContractWithAWarningWhileWaitingOnesStillCoalesce) {
    GreeksWorkQueueState queue(2);
    std::vector<bool> queued;
    const auto lines = vk_test::captured_log("warn", [&] {
        // No workers are spawned in this case, so nothing leaves the queue and 1000 different
        // contracts fill it exactly.
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(queue.enqueue(tick("X\\O\\" + std::to_string(i))));
        queued.push_back(queue.enqueue(tick("X\\O\\1000")));
        // Contract 7 is already waiting, so its tick needs no new place and is accepted although
        // the queue is full.
        queued.push_back(queue.enqueue(tick("X\\O\\7")));
    });
    EXPECT_EQ(queued, (std::vector<bool>{false, true}));
    // 1000 ticks to fill the queue, one dropped and one merged make 1002 received.
    EXPECT_EQ(queue.stats_snapshot(), (GreeksWorkQueueStatsSnapshot{1002, 1, 1, 0, 0}));
    // The skip stands after the checks on results and counters, so those hold even where the log
    // cannot be captured.
    if (!lines) GTEST_SKIP() << "the process's log output was installed before";
    ASSERT_EQ(lines->size(), 1u);
    // The counters are those at the moment of the drop: 1001 received and none deduplicated,
    // because the second tick for contract 7 comes later.
    EXPECT_NE(lines->front().find("[GreeksWorkQueue] Queue overflow, dropping tick for X\\O\\1000. Stats: "
                                  "GreeksWorkQueueStatsSnapshot { ticks_received: 1001, ticks_deduplicated: 0, "
                                  "ticks_dropped: 1, ticks_processed: 0, processing_errors: 0 }"),
              std::string::npos)
        << lines->front();
}

TEST(GreeksWorkQueue, LogsATickThatWaitedOverAHundredMillisecondsWithItsQueueLatency) {
    GreeksWorkQueueState queue(1);
    const auto lines = vk_test::captured_log("debug", [&] {
        queue.enqueue(tick("X\\O\\slow"));
        // With no worker yet, the tick has to wait through the whole sleep, which makes 150 a firm
        // lower bound for the logged latency.
        std::this_thread::sleep_for(150ms);
        queue.spawn_workers([](const GreeksWorkItem&) {});
        ASSERT_TRUE(settled(queue, 1));
        // Ends the worker inside the capture, so it cannot log after the capture is over.
        queue.request_stop();
    });
    if (!lines) GTEST_SKIP() << "the process's log output was installed before";
    const std::string logged = "[GreeksWorkQueue] Worker 0 processing tick for X\\O\\slow (queue latency: ";
    const auto line = std::ranges::find_if(*lines, [&](const std::string& l) { return l.find(logged) != std::string::npos; });
    ASSERT_NE(line, lines->end()) << testing::PrintToString(*lines);
    // stoll reads the digits after the matched text and stops at the unit that follows them.
    const auto latency = std::stoll(line->substr(line->find(logged) + logged.size()));
    EXPECT_GE(latency, 150) << *line;
    EXPECT_NE(line->find("ms)"), std::string::npos) << *line;
}

TEST(GreeksWorkQueue, CountsAFailedJobAndGoesOnWithTheNextTick) {
    GreeksWorkQueueState queue(1);
    std::atomic<int> good{0};
    queue.spawn_workers([&](const GreeksWorkItem& item) {
        // The exception leaves the job on the worker's thread; the queue has to catch it there and
        // count an error instead of a processed tick.
        if (item.tick.contract_id == "bad") throw std::runtime_error("no price");
        ++good;
    });
    queue.enqueue(tick("bad"));
    // Waits for the failure before queueing the next tick, so the single worker must have survived
    // it to run the second job.
    ASSERT_TRUE(settled(queue, 0, 1));
    queue.enqueue(tick("good"));
    ASSERT_TRUE(settled(queue, 1, 1));
    EXPECT_EQ(good.load(), 1);
}

// Both workers busy with A and B, held until released, and C waiting.
bool busy_with_one_waiting(GreeksWorkQueueState& queue, HeldJobs& jobs) {
    queue.spawn_workers(jobs.job());
    queue.enqueue(tick("A"));
    queue.enqueue(tick("B"));
    // C may be queued only when both workers are inside their jobs; otherwise a free one could
    // take it at once and nothing would be left waiting.
    if (!jobs.started(2)) return false;
    return queue.enqueue(tick("C"));
}

TEST(GreeksWorkQueue, ATickQueuedWhileEveryWorkerIsBusyIsTakenOnceOneIsFree) {
    HeldJobs jobs({"A", "B"});
    GreeksWorkQueueState queue(2);
    ASSERT_TRUE(busy_with_one_waiting(queue, jobs));
    jobs.release();
    ASSERT_TRUE(settled(queue, 3));
    EXPECT_EQ(jobs.ran().back().tick.contract_id, "C");
}

TEST(GreeksWorkQueue, AStopWaitsForTheBusyJobsAndLeavesWaitingTicksUncomputed) {
    HeldJobs jobs({"A", "B"});
    GreeksWorkQueueState queue(2);
    ASSERT_TRUE(busy_with_one_waiting(queue, jobs));
    // request_stop() blocks until the held jobs end, so it needs its own thread while this one
    // releases them.
    std::thread stopper([&] { queue.request_stop(); });
    // The stop must be visible before the release, or a freed worker could still take C.
    ASSERT_TRUE(vk_test::eventually([&] { return queue.stop_requested(); }, 20s));
    jobs.release();
    stopper.join();
    // A and B ran to their end; C was waiting when the stop came and was not run.
    EXPECT_EQ(jobs.ran().size(), 2u);
    EXPECT_EQ(queue.stats_snapshot().ticks_processed, 2u);
    // Stopped for good: new workers never start, ticks are still counted.
    queue.spawn_workers(jobs.job());
    EXPECT_TRUE(queue.enqueue(tick("D")));
    // That nothing happens can only be seen by waiting a while. The jobs are released by now, so a
    // worker that did start would add C or D to the record.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(jobs.ran().size(), 2u);
}

TEST(GreeksWorkQueue, StopsWorkersThatWaitForWork) {
    // These workers get no tick, so the stop itself has to wake them; one left asleep would hang
    // the test here.
    for (std::size_t workers : {2u, 8u}) {
        GreeksWorkQueueState queue(workers);
        queue.spawn_workers([](const GreeksWorkItem&) {});
        queue.request_stop();  // returns only once every worker has ended
        EXPECT_TRUE(queue.stop_requested());
    }
}

}  // namespace
