/*
 * Serves the run's mode manifest from ModeState and derives the worker's identity from it.
 * broker_identity goes through get_mode, which falls back to load_mode while nothing is stored, so
 * a failed load reaches its caller as the same IN0001 error.
 */
#include "desktop/services/config_services/general_config_service.hpp"

#include "desktop/infra/config/mode_loader.hpp"
#include "shared/utils/ascii.hpp"

namespace vozira_kelvo::services::config_services {

using infra::config::ModeConfig;

bool is_zelk_mode(const ModeConfig& mode) {
    using vozira_shared::utils::equals_ignoring_ascii_case;
    return equals_ignoring_ascii_case(mode.mode_id, "zelk") || equals_ignoring_ascii_case(mode.mode_type, "zelk");
}

Result<ModeConfig, ApiError> GeneralConfigService::load_mode() {
    auto loaded = infra::config::ModeLoader::load_from_env(&paths_);
    if (!loaded) return vozira_shared::error::into_api_error("IN0001", loaded.error());
    mode_.set_mode(*loaded);
    return std::move(loaded).value();
}

Result<ModeConfig, ApiError> GeneralConfigService::get_mode() {
    // A failed load stores nothing, so the next call tries to read the manifest again.
    if (auto stored = mode_.mode()) return std::move(*stored);
    return load_mode();
}

Result<BrokerIdentity, ApiError> GeneralConfigService::broker_identity() {
    auto mode = get_mode();
    if (!mode) return std::move(mode).error();
    if (!is_zelk_mode(*mode))
        return ApiError::from_code("IN0001").with_msg("broker_identity is only available in ZELK mode");
    return BrokerIdentity{"zelk", "default"};
}

}  // namespace vozira_kelvo::services::config_services
