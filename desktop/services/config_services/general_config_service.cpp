#include "desktop/services/config_services/general_config_service.hpp"

#include <mutex>
#include <shared_mutex>

#include "desktop/infra/config/mode_loader.hpp"
#include "desktop/state/mode_state.hpp"
#include "shared/utils/ascii.hpp"

namespace vozira_kelvo::services::config_services {

using infra::config::ModeConfig;

bool is_zelk_mode(const ModeConfig& mode) {
    using vozira_shared::utils::equals_ignoring_ascii_case;
    return equals_ignoring_ascii_case(mode.mode_id, "zelk") || equals_ignoring_ascii_case(mode.mode_type, "zelk");
}

Result<ModeConfig, ApiError> GeneralConfigService::load_mode(app::AppHandle& app) {
    auto loaded = infra::config::ModeLoader::load_from_env(&app.paths());
    if (!loaded) return vozira_shared::error::into_api_error("IN0001", loaded.error());
    auto& state = app.state().get<state::ModeState>();
    std::unique_lock lock(state.mutex);
    state.mode = *loaded;
    return std::move(loaded).value();
}

Result<ModeConfig, ApiError> GeneralConfigService::get_mode(app::AppHandle& app) {
    {
        auto& state = app.state().get<state::ModeState>();
        std::shared_lock lock(state.mutex);
        if (state.mode) return *state.mode;
    }
    return load_mode(app);
}

Result<BrokerIdentity, ApiError> GeneralConfigService::broker_identity(app::AppHandle& app) {
    auto mode = get_mode(app);
    if (!mode) return std::move(mode).error();
    if (!is_zelk_mode(*mode))
        return ApiError::from_code("IN0001").with_msg("broker_identity is only available in ZELK mode");
    return BrokerIdentity{"zelk", "default"};
}

}  // namespace vozira_kelvo::services::config_services
