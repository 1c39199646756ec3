#pragma once
// CPU time of other processes, for benchmarks that drive programs from outside: the
// scheduler's nanosecond count of every live thread of a process (/proc/PID/task/*/schedstat),
// and a process's children, to reach a worker that a program started.

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vk_bench {

// Nanoseconds the threads of `pid` that are alive now have run on a CPU; 0 when it is gone.
// Threads that ended are not counted: measure over spans in which the process keeps its threads.
inline std::uint64_t cpu_ns_of_process(pid_t pid) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream stat(task.path() / "schedstat");
        std::uint64_t on_cpu = 0;
        if (stat >> on_cpu) total += on_cpu;
    }
    return total;
}

// The processes `pid` started that are alive now.
inline std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) children.push_back(child);
    }
    return children;
}

// CPU nanoseconds of this whole process, ended threads included.
inline std::uint64_t own_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}

}  // namespace vk_bench
