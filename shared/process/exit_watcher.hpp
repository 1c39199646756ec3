#pragma once
// A thread of its own that tells when watched child processes end. It only notices the end:
// the child is left for its owner to reap, so the watcher never races the owner's own waits.

#include <sys/types.h>

#include <functional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "shared/utils/result.hpp"

namespace vozira_shared::process {

class ExitWatcher {
public:
    ExitWatcher();
    // Ends the thread; ends not yet told are dropped.
    ~ExitWatcher();
    ExitWatcher(const ExitWatcher&) = delete;
    ExitWatcher& operator=(const ExitWatcher&) = delete;

    // `on_end` runs once on the watcher's thread when the process has ended (it is then a
    // zombie until its owner reaps it). The errno when the process cannot be watched.
    Result<std::monostate, int> watch(pid_t pid, std::function<void()> on_end);

private:
    boost::asio::io_context context_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_;
    std::jthread thread_;  // last: it starts after the members it uses exist
};

}  // namespace vozira_shared::process
