#pragma once
// The log of the state files, shared by the paths, the repository and the file records.

#include "shared/utils/logging.hpp"

namespace vozira_kelvo::infra::persistence {

inline constexpr vozira_shared::utils::Logger persistence_log{"vozira_kelvo::infra::persistence"};

}  // namespace vozira_kelvo::infra::persistence
