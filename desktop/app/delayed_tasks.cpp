#include "desktop/app/delayed_tasks.hpp"

#include <boost/asio/steady_timer.hpp>

#include <mutex>

#include "desktop/app/async_runtime.hpp"

namespace vozira_kelvo::app {

struct RuntimeDelayedTasks::Gate {
    std::mutex mutex;
    bool closed = false;
};

RuntimeDelayedTasks::RuntimeDelayedTasks() : gate_(std::make_shared<Gate>()) {}

RuntimeDelayedTasks::~RuntimeDelayedTasks() { stop(); }

void RuntimeDelayedTasks::stop() {
    std::lock_guard lock(gate_->mutex);
    gate_->closed = true;
}

void RuntimeDelayedTasks::after(std::chrono::milliseconds delay, std::function<void()> task) {
    auto timer = std::make_shared<boost::asio::steady_timer>(async_runtime(), delay);
    timer->async_wait([timer, gate = gate_, task = std::move(task)](const boost::system::error_code& error) {
        std::lock_guard lock(gate->mutex);
        if (!error && !gate->closed) task();
    });
}

}  // namespace vozira_kelvo::app
