#pragma once
// The data events received from workers per kind, until their real handlers (orders, fills
// and positions) take over: each is counted and logged at debug level.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/services/broker_services/broker_worker_log.hpp"

namespace vozira_kelvo::services::broker_services {

struct WorkerDataCounts {
    std::atomic<std::uint64_t> fills{0};
    std::atomic<std::uint64_t> orders{0};
    std::atomic<std::uint64_t> positions{0};
};

// A handler of any record that counts it in `count`; `label` names the event in the log
// line ("[ZELK] price") and lives as long as the program.
inline auto counted(std::atomic<std::uint64_t>& count, std::string_view label) {
    return [&count, label](auto) {
        const auto received = ++count;
        worker_log.debug(std::string(label) + " event received (" + std::to_string(received) + ")");
    };
}

}  // namespace vozira_kelvo::services::broker_services
