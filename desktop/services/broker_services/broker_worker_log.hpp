#pragma once
// The log target of the worker supervision.

#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::broker_services {

inline constexpr vozira_shared::utils::Logger worker_log{"vozira_kelvo::broker_worker"};

}  // namespace vozira_kelvo::services::broker_services
