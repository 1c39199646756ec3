#pragma once
// The log targets of the window services.

#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::window_services {

inline constexpr vozira_shared::utils::Logger window_order_log{"vozira_kelvo::services::window_services::window_order_manager"};
inline constexpr vozira_shared::utils::Logger window_log{"vozira_kelvo::services::window_services::window_manager"};

}  // namespace vozira_kelvo::services::window_services
