/*
 * Keeps the times of recent starts, oldest first, and grants or refuses another one under a single
 * lock.
 */
#include "desktop/services/broker_services/worker_relaunch.hpp"

namespace vozira_kelvo::services::broker_services {

std::optional<std::uint32_t> RelaunchBudget::take(Clock::time_point now) {
    std::lock_guard lock(lock_);
    while (!starts_.empty() && now - starts_.front() >= window_) starts_.pop_front();
    // A refusal is not recorded. With limit 3 and a five-minute window, starts at minutes 0, 1 and
    // 2 give 1, 2 and 3; minute 4 is refused, minute 5 gives 3 again.
    if (starts_.size() >= limit_) return std::nullopt;
    starts_.push_back(now);
    return static_cast<std::uint32_t>(starts_.size());
}

void RelaunchBudget::clear() {
    std::lock_guard lock(lock_);
    starts_.clear();
}

}  // namespace vozira_kelvo::services::broker_services
