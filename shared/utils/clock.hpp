#pragma once
// Wall-clock time as epoch milliseconds: the stamp of latency marks, deadlines and events.

#include <chrono>
#include <cstdint>

namespace vozira_shared::utils {

// Milliseconds since 1970-01-01T00:00:00Z, truncated; 0 for an earlier time.
std::uint64_t epoch_millis(std::chrono::system_clock::time_point time);

// epoch_millis of the system clock now.
std::uint64_t now_millis();

}  // namespace vozira_shared::utils
