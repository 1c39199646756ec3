#pragma once
// Processor load and memory of the machine and of each process, behind an interface so
// that the statistics can be computed from a made-up snapshot. ProcSystemInfo reads /proc.

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace vozira_kelvo::infra::system_info {

struct ProcessUsage {
    pid_t pid = 0;
    float cpu_percent = 0;  // of one processor, averaged over the process's life
    std::uint64_t memory_bytes = 0;  // resident
};

struct SystemSnapshot {
    float cpu_percent = 0;  // of all processors, averaged since the machine started
    std::uint64_t memory_used_bytes = 0;
    std::uint64_t memory_total_bytes = 0;
    std::vector<ProcessUsage> processes;
};

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    // A complete snapshot taken now: machine figures and every process.
    virtual SystemSnapshot snapshot() const = 0;
    virtual pid_t own_pid() const = 0;
};

// One snapshot has no earlier sample to compare with, so processor loads are averages
// over the counters' whole span (since boot for the machine, since start for a process).
class ProcSystemInfo final : public SystemInfo {
public:
    SystemSnapshot snapshot() const override;
    pid_t own_pid() const override;
};

}  // namespace vozira_kelvo::infra::system_info
