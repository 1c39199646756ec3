#pragma once
// ModeState: the mode manifest loaded for this run, or none before the first load.
// GeneralConfigService alone reads and writes it.

#include <mutex>
#include <optional>
#include <shared_mutex>

#include "desktop/infra/config/mode_config.hpp"

namespace vozira_kelvo::state {

class ModeState {
public:
    // A copy of the stored manifest, or none before the first load.
    std::optional<infra::config::ModeConfig> mode() const {
        std::shared_lock lock(mutex_);
        return mode_;
    }

    void set_mode(infra::config::ModeConfig mode) {
        std::unique_lock lock(mutex_);
        mode_ = std::move(mode);
    }

private:
    mutable std::shared_mutex mutex_;  // held only while a manifest is copied in or out
    std::optional<infra::config::ModeConfig> mode_;
};

}  // namespace vozira_kelvo::state
