/*
 * Passes each spawn request through a locked queue to one long-lived thread, while the caller
 * waits on a future for the result.
 */
#include "shared/process/launcher.hpp"

namespace vozira_shared::process {

Launcher::Launcher() : thread_([this](std::stop_token stop) { run(stop); }) {}

Launcher::~Launcher() {
    thread_.request_stop();
    thread_.join();
}

Result<Child, std::string> Launcher::spawn(SpawnRequest request) {
    std::packaged_task<Result<Child, std::string>()> task(
        [request = std::move(request)] { return process::spawn(request); });
    auto started = task.get_future();
    {
        std::lock_guard guard(lock_);
        pending_.push_back(std::move(task));
    }
    wake_.notify_one();
    return started.get();
}

void Launcher::run(std::stop_token stop) {
    std::unique_lock guard(lock_);
    // After a stop request the wait returns whether tasks remain, so queued callers still get
    // their answer before the loop ends.
    while (wake_.wait(guard, stop, [this] { return !pending_.empty(); })) {
        auto task = std::move(pending_.front());
        pending_.pop_front();
        guard.unlock();
        task();
        guard.lock();
    }
}

}  // namespace vozira_shared::process
