#pragma once
// A duration a test shortens through the environment: a positive whole number of
// milliseconds in `variable`; nothing when unset, empty or anything else.

#include <chrono>
#include <optional>

namespace ostrel::config {

std::optional<std::chrono::milliseconds> milliseconds_from_environment(const char* variable);

}  // namespace ostrel::config
