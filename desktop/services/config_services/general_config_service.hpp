#pragma once
// GeneralConfigService: owns the run's mode manifest in ModeState, hands out copies, and
// answers whether mode `zelk` is in force and which worker serves it.

#include <string>
#include <string_view>

#include "desktop/app/app_handle.hpp"
#include "desktop/infra/config/mode_config.hpp"
#include "desktop/state/mode_state.hpp"
#include "shared/error/error_handler.hpp"

namespace vozira_kelvo::services::config_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;

// The adapter kind and instance of the single worker of mode `zelk`.
struct BrokerIdentity {
    std::string adapter;
    std::string instance;
    friend bool operator==(const BrokerIdentity&, const BrokerIdentity&) = default;
};

// Mode `zelk` is in force when mode_id or mode_type is "zelk" under ASCII case folding
// (no trimming).
bool is_zelk_mode(const infra::config::ModeConfig& mode);

class GeneralConfigService {
public:
    // The manifest is looked up from `paths` (its resource folder) and kept in `mode`.
    GeneralConfigService(state::ModeState& mode, const app::AppPaths& paths) : mode_(mode), paths_(paths) {}

    // Reads the manifest and stores a copy in ModeState; a failure is IN0001 (logged) and
    // leaves the state as it was.
    Result<infra::config::ModeConfig, ApiError> load_mode();

    // A copy of the stored manifest, loading it first while none is stored.
    Result<infra::config::ModeConfig, ApiError> get_mode();

    // ("zelk", "default") in mode `zelk`; IN0001 with a fixed message otherwise.
    Result<BrokerIdentity, ApiError> broker_identity();

private:
    state::ModeState& mode_;
    const app::AppPaths& paths_;
};

}  // namespace vozira_kelvo::services::config_services
