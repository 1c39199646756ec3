#pragma once
// The log of the start-up steps, shared by every module of the bootstrap.

#include "shared/utils/logging.hpp"

namespace vozira_kelvo::bootstrap {

inline constexpr vozira_shared::utils::Logger bootstrap_log{"vozira_kelvo::bootstrap"};

}  // namespace vozira_kelvo::bootstrap
