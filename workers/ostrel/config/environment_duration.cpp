/*
 * Parses one environment variable as a decimal count of milliseconds.
 */
#include "workers/ostrel/config/environment_duration.hpp"

#include <cstdlib>

namespace ostrel::config {

std::optional<std::chrono::milliseconds> milliseconds_from_environment(const char* variable) {
    const char* text = std::getenv(variable);
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    // For `250ms` parsing stops at the `m`, so the text is refused rather than read as 250.
    if (*end != '\0' || value <= 0) return std::nullopt;
    return std::chrono::milliseconds(value);
}

}  // namespace ostrel::config
