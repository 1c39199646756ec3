#pragma once
// The log target of the strategy-contract requests.

#include "shared/utils/logging.hpp"

namespace ostrel::adapters::zelk::restful_events::strategy {

inline constexpr vozira_shared::utils::Logger strategy_log{"ostrel::adapters::zelk::restful_events::strategy"};

}  // namespace ostrel::adapters::zelk::restful_events::strategy
