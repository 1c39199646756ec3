#pragma once
// A start-up step whose subsystem is not built yet keeps its place in the order and says
// what it will do there.

#include <string_view>

namespace vozira_kelvo::bootstrap {

void log_pending_step(std::string_view what);

}  // namespace vozira_kelvo::bootstrap
