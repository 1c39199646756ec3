#pragma once
// ModeState: the mode manifest loaded for this run, or none before the first load.
// GeneralConfigService alone reads and writes it.

#include <optional>
#include <shared_mutex>

#include "desktop/infra/config/mode_config.hpp"

namespace vozira_kelvo::state {

struct ModeState {
    mutable std::shared_mutex mutex;  // held only while a manifest is copied in or out
    std::optional<infra::config::ModeConfig> mode;
};

}  // namespace vozira_kelvo::state
