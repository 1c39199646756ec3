#pragma once
// How often a worker that ended on its own is started again: at most `limit` starts within
// any `window`; an end beyond that leaves the worker down, so a worker that keeps dying
// is not started over and over.

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace vozira_kelvo::services::broker_services {

inline constexpr std::uint32_t zelk_relaunch_limit = 3;
inline constexpr std::chrono::minutes zelk_relaunch_window{5};

class RelaunchBudget {
public:
    using Clock = std::chrono::steady_clock;

    RelaunchBudget(std::uint32_t limit, Clock::duration window) : limit_(limit), window_(window) {}

    // The number of this start among those within the window (1 to the limit), or none
    // once they are spent.
    std::optional<std::uint32_t> take(Clock::time_point now);
    // Every start forgotten (a new sign-in starts with the whole bound).
    void clear();
    std::uint32_t limit() const noexcept { return limit_; }

private:
    const std::uint32_t limit_;
    const Clock::duration window_;
    std::mutex lock_;
    std::deque<Clock::time_point> starts_;
};

}  // namespace vozira_kelvo::services::broker_services
