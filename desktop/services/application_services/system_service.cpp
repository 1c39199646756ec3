#include "desktop/services/application_services/system_service.hpp"

#include <algorithm>
#include <string>

namespace vozira_kelvo::services::application_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;

namespace {

// The pages print both amounts with the unit "MB".
constexpr std::uint64_t bytes_per_mib = 1024 * 1024;

// The percentage comes from the amounts as reported (rounded down to MiB), so that the
// three figures agree with each other.
Stats stats(float cpu, std::uint64_t used_bytes, std::uint64_t total_bytes) {
    Stats s;
    s.cpu = cpu;
    s.memory_used = used_bytes / bytes_per_mib;
    s.memory_total = total_bytes / bytes_per_mib;
    s.memory_percent = s.memory_total == 0
                           ? 0.0f
                           : static_cast<float>(s.memory_used) / static_cast<float>(s.memory_total) * 100.0f;
    return s;
}

}  // namespace

Result<Stats, ApiError> SystemService::get_system_stats() const {
    const auto snapshot = info_.snapshot();
    return stats(snapshot.cpu_percent, snapshot.memory_used_bytes, snapshot.memory_total_bytes);
}

Result<Stats, ApiError> SystemService::get_app_stats() const {
    const auto snapshot = info_.snapshot();
    const pid_t pid = info_.own_pid();
    auto own = std::find_if(snapshot.processes.begin(), snapshot.processes.end(),
                            [pid](const auto& p) { return p.pid == pid; });
    if (own == snapshot.processes.end()) return ApiError::from_code("SY0002").with_var("pid", std::to_string(pid));
    return stats(own->cpu_percent, own->memory_bytes, snapshot.memory_total_bytes);
}

}  // namespace vozira_kelvo::services::application_services
