#pragma once
// Writing out the log before the process ends at once, without its exit work (which would
// write the queued records out as the log guard goes).

#include <chrono>

namespace vozira_shared::utils {

// Waits until the records logged so far are written out, at most `limit`; false when the
// limit passed first or no output is installed.
bool flush_log(std::chrono::milliseconds limit);

}  // namespace vozira_shared::utils
