#pragma once
// The log of the desktop shell: its pages, assets, bridge and process operations.

#include "shared/utils/logging.hpp"

namespace vozira_kelvo::shell {

inline constexpr vozira_shared::utils::Logger shell_log{"vozira_kelvo::shell"};

}  // namespace vozira_kelvo::shell
