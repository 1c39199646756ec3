#pragma once
// GeneralConfigService: owns the run's mode manifest in ModeState, hands out copies, and
// answers whether mode `zelk` is in force and which worker serves it.

#include <string>
#include <string_view>

#include "desktop/app/app_handle.hpp"
#include "desktop/infra/config/mode_config.hpp"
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

struct GeneralConfigService {
    // Reads the manifest and stores a copy in ModeState; a failure is IN0001 (logged) and
    // leaves the state as it was.
    static Result<infra::config::ModeConfig, ApiError> load_mode(app::AppHandle& app);

    // A copy of the stored manifest, loading it first while none is stored.
    static Result<infra::config::ModeConfig, ApiError> get_mode(app::AppHandle& app);

    // ("zelk", "default") in mode `zelk`; IN0001 with a fixed message otherwise.
    static Result<BrokerIdentity, ApiError> broker_identity(app::AppHandle& app);
};

}  // namespace vozira_kelvo::services::config_services
