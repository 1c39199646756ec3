/*
 * Runs each task from a timer on the asynchronous runtime; the timers share ownership of the gate,
 * so one firing after the object is gone still finds it closed.
 */
#include "desktop/app/delayed_tasks.hpp"

#include <boost/asio/steady_timer.hpp>

#include <condition_variable>
#include <mutex>

#include "desktop/app/async_runtime.hpp"

namespace vozira_kelvo::app {

struct RuntimeDelayedTasks::Gate {
    std::mutex mutex;
    std::condition_variable settled;
    bool closed = false;
    std::size_t immediate = 0;  // tasks started without a pause that have not run yet
};

RuntimeDelayedTasks::RuntimeDelayedTasks() : gate_(std::make_shared<Gate>()) {}

RuntimeDelayedTasks::~RuntimeDelayedTasks() { stop(); }

void RuntimeDelayedTasks::stop() {
    std::unique_lock lock(gate_->mutex);
    // Waiting comes before closing, or tasks started without a pause would be skipped.
    gate_->settled.wait(lock, [&] { return gate_->immediate == 0; });
    gate_->closed = true;
}

void RuntimeDelayedTasks::after(std::chrono::milliseconds delay, std::function<void()> task) {
    const bool immediate = delay.count() <= 0;
    if (immediate) {
        std::lock_guard lock(gate_->mutex);
        ++gate_->immediate;
    }
    auto timer = std::make_shared<boost::asio::steady_timer>(async_runtime(), delay);
    timer->async_wait([timer, gate = gate_, immediate, task = std::move(task)](const boost::system::error_code& error) {
        // The lock is held while the task runs, so a task must not call stop() or start another
        // without a pause: the mutex is not recursive.
        std::lock_guard lock(gate->mutex);
        if (!error && !gate->closed) task();
        if (immediate && --gate->immediate == 0) gate->settled.notify_all();
    });
}

}  // namespace vozira_kelvo::app
