#pragma once
// The session clock: Unix time in milliseconds, 0 before 1970. The one source of every
// time a CQG session writes or compares with CQG's.

#include <chrono>
#include <cstdint>
#include <functional>

namespace ostrel::adapters::cqg {

inline std::int64_t unix_time_millis() {
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return now.count() < 0 ? 0 : now.count();
}

using UnixClock = std::function<std::int64_t()>;

}  // namespace ostrel::adapters::cqg
