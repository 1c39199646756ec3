// Window steps of a runtime coroutine: the step runs on the window thread, and the coroutine
// goes on on the runtime with the step's outcome.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/app/delayed_tasks.hpp"
#include "desktop/app/window_steps.hpp"
#include "tests/desktop/fake_windows.hpp"

namespace {

using namespace vozira_kelvo;

// A window host whose window thread runs the posted steps in order.
class ThreadedWindows final : public vk_test::FakeWindowHost {
public:
    ThreadedWindows() : thread_([this] { run(); }) {}
    ~ThreadedWindows() override {
        // An empty function is the signal to end. It queues behind the steps already posted, so
        // those still run before the join returns.
        post_window_step({});
        thread_.join();
    }

    std::thread::id window_thread() const { return thread_.get_id(); }

    void post_window_step(std::function<void()> step) override {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
        posted_.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::unique_lock lock(mutex_);
            posted_.wait(lock, [this] { return !steps_.empty(); });
            auto step = std::move(steps_.front());
            steps_.pop_front();
            // The lock is released before the step runs, so other threads can post meanwhile and a
            // step can post another without deadlock.
            lock.unlock();
            if (!step) return;
            step();
        }
    }

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> steps_;
    // Declared last so that the mutex, condition variable and queue exist before the thread starts
    // using them.
    std::thread thread_;
};

struct Threads {
    std::thread::id step;
    std::thread::id after;
    std::string outcome;
};

// The steps may capture `seen` by reference because it lives in the coroutine's frame, which stays
// alive while the coroutine is suspended. The host is also held by reference and must outlive the
// coroutine.
boost::asio::awaitable<Threads> two_steps(ThreadedWindows& windows) {
    Threads seen;
    seen.outcome = co_await app::on_window_thread(windows, [&seen] {
        seen.step = std::this_thread::get_id();
        return std::string("opened");
    });
    seen.outcome += co_await app::on_window_thread(windows, [] { return std::string(" twice"); });
    seen.after = std::this_thread::get_id();
    co_return seen;
}

TEST(WindowSteps, RunOnTheWindowThreadAndTheCoroutineGoesOnOnTheRuntime) {
    ThreadedWindows windows;
    boost::asio::thread_pool runtime(2);
    // Blocks the test's thread until the coroutine ends, so the ids compared below belong to three
    // separate parties: test, window and runtime.
    auto seen = boost::asio::co_spawn(runtime, two_steps(windows), boost::asio::use_future).get();
    EXPECT_EQ(seen.outcome, "opened twice");
    EXPECT_EQ(seen.step, windows.window_thread());
    EXPECT_NE(seen.after, windows.window_thread());
    EXPECT_NE(seen.after, std::this_thread::get_id());
    runtime.join();
}

// At the program's end the work a close started still runs; what waits for a pause does not.
TEST(DelayedTasks, StoppingRunsTheImmediateTasksAndDropsTheWaitingOnes) {
    // Declared outside the block because the tasks capture the counters by reference and the
    // counters are read after `later` is gone.
    std::atomic<int> immediate = 0, waiting = 0;
    {
        app::RuntimeDelayedTasks later;
        for (int i = 0; i < 20; ++i) later.after(std::chrono::milliseconds(0), [&] { ++immediate; });
        later.after(std::chrono::milliseconds(50), [&] { ++waiting; });
        later.stop();
        // Checked with no wait: stop() returns only once all 20 immediate tasks have run.
        EXPECT_EQ(immediate, 20);
        // A task handed over after stop() is dropped even without a delay, so the count stays at
        // 20.
        later.after(std::chrono::milliseconds(0), [&] { ++immediate; });
    }
    // Twice the 50 ms delay, so a waiting task that had survived stop() would have run by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(immediate, 20);
    EXPECT_EQ(waiting, 0);
}

}  // namespace
