/*
 * Converts system-clock times to unsigned millisecond counts.
 */
#include "shared/utils/clock.hpp"

namespace vozira_shared::utils {

std::uint64_t epoch_millis(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto since_epoch = time.time_since_epoch();
    // Must precede the cast, which would turn a negative count into a huge unsigned number.
    if (since_epoch < system_clock::duration::zero()) return 0;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(since_epoch).count());
}

std::uint64_t now_millis() { return epoch_millis(std::chrono::system_clock::now()); }

}  // namespace vozira_shared::utils
