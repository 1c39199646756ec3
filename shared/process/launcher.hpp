#pragma once
// A thread of its own that starts child processes for callers on any thread. A child dies
// with the thread that started it, so children started here live as long as the launcher,
// not as long as the (perhaps short-lived) thread that asked for them.

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "shared/process/spawn.hpp"

namespace vozira_shared::process {

class Launcher {
public:
    Launcher();
    // Ends the thread: the children it started get their parent-death signal.
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // `spawn` run on the launcher's thread; blocks until the child is started.
    Result<Child, std::string> spawn(SpawnRequest request);

private:
    void run(std::stop_token stop);

    std::mutex lock_;
    std::condition_variable_any wake_;
    std::deque<std::packaged_task<Result<Child, std::string>()>> pending_;
    std::jthread thread_;  // last: it starts after the members it uses exist
};

}  // namespace vozira_shared::process
