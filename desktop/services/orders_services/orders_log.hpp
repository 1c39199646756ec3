#pragma once
// The log target of the order services (alerts, audit trail, order store).

#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::orders_services {

inline constexpr vozira_shared::utils::Logger orders_log{"vozira_kelvo::services::orders_services"};

}  // namespace vozira_kelvo::services::orders_services
