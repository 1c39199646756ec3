#pragma once
// The figures of the system monitor: processor load and memory of the whole machine and
// of the desktop program, each computed from a fresh snapshot on request.

#include <cstdint>
#include <string_view>
#include <tuple>

#include "desktop/infra/system_info/system_snapshot.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::services::application_services {

// Memory amounts are in whole MiB (bytes divided by 1,048,576, rounded down).
struct Stats {
    float cpu = 0;
    float memory_percent = 0;
    std::uint64_t memory_used = 0;
    std::uint64_t memory_total = 0;

    friend bool operator==(const Stats&, const Stats&) = default;

    static constexpr std::string_view wire_name = "Stats";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        return std::tuple{member("cpu", &Stats::cpu, Read::required),
                          member("memory_percent", &Stats::memory_percent, Read::required),
                          // Described as u32, so the pages read them as plain numbers.
                          member("memory_used", &Stats::memory_used, Read::required).described_as<std::uint32_t>(),
                          member("memory_total", &Stats::memory_total, Read::required).described_as<std::uint32_t>()};
    }
};

class SystemService {
public:
    explicit SystemService(const infra::system_info::SystemInfo& info) : info_(info) {}

    vozira_shared::Result<Stats, vozira_shared::error::ApiError> get_system_stats() const;
    // SY0002 (variable "pid") when the program's own process is not in the snapshot.
    vozira_shared::Result<Stats, vozira_shared::error::ApiError> get_app_stats() const;

private:
    const infra::system_info::SystemInfo& info_;
};

}  // namespace vozira_kelvo::services::application_services
