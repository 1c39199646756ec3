#pragma once
// Work started after a pause and left to run on its own (a debounce, a fallback): the
// program runs it on the asynchronous runtime, tests on a clock of their own.

#include <chrono>
#include <functional>
#include <memory>

namespace vozira_kelvo::app {

class DelayedTasks {
public:
    virtual ~DelayedTasks() = default;
    // Runs `task` once `delay` has passed; nobody waits for it. Tasks are short and never
    // wait for the window thread: a longer job starts a coroutine of its own.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// On the asynchronous runtime. The tasks use what the program registered, so once the
// program ends (stop(), or the release of this object) no task starts any more. Work
// started without a pause (what a window's close starts) still runs first; pending pauses
// (fallbacks, debounces) are dropped.
class RuntimeDelayedTasks final : public DelayedTasks {
public:
    RuntimeDelayedTasks();
    ~RuntimeDelayedTasks() override;
    RuntimeDelayedTasks(const RuntimeDelayedTasks&) = delete;
    RuntimeDelayedTasks& operator=(const RuntimeDelayedTasks&) = delete;

    void after(std::chrono::milliseconds delay, std::function<void()> task) override;
    // Waits for the tasks started without a pause; no task starts after this.
    void stop();

private:
    struct Gate;
    std::shared_ptr<Gate> gate_;
};

}  // namespace vozira_kelvo::app
