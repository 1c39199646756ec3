#include "desktop/bootstrap/hydrate_repo.hpp"

#include "desktop/bootstrap/pending_step.hpp"
#include "desktop/services/config_services/general_config_service.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::bootstrap {

using vozira_shared::utils::LogLevel;

vozira_shared::Result<std::monostate, vozira_shared::error::ApiError> hydrate(app::AppHandle& app) {
    constexpr std::string_view target = "vozira_kelvo::bootstrap";
    vozira_shared::utils::log(LogLevel::info, target, "💾 [bootstrap] Hydrating from persisted repos...");
    auto mode = services::config_services::GeneralConfigService::load_mode(app);
    if (!mode) {
        vozira_shared::utils::log(LogLevel::error, target,
                                  "❌ [bootstrap] Failed to load mode manifest: " +
                                      vozira_shared::json::debug_text(mode.error()));
        return std::move(mode).error();
    }
    vozira_shared::utils::log(LogLevel::info, target, "🟢 Loaded mode: " + mode->mode_id + " (" + mode->mode_type + ")");
    log_pending_step("load the settings into SettingsState (defaults stay on failure)");
    log_pending_step("load the order alerts");
    log_pending_step("load the workspace metadata");
    return std::monostate{};
}

}  // namespace vozira_kelvo::bootstrap
