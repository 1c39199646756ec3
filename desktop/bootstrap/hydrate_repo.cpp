#include "desktop/bootstrap/hydrate_repo.hpp"

#include "desktop/infra/persistence/persistence.hpp"
#include "desktop/services/config_services/general_config_service.hpp"
#include "desktop/services/general_services/settings_service.hpp"
#include "desktop/services/window_services/workspace_manager.hpp"
#include "shared/json/codec.hpp"
#include "desktop/bootstrap/bootstrap_log.hpp"

namespace vozira_kelvo::bootstrap {


vozira_shared::Result<std::monostate, vozira_shared::error::ApiError> hydrate(app::AppHandle& app) {
    bootstrap_log.info("💾 [bootstrap] Hydrating from persisted repos...");
    infra::persistence::remove_interrupted_saves(app.paths());
    auto mode = app.state().get<services::config_services::GeneralConfigService>().load_mode();
    if (!mode) {
        bootstrap_log.error("❌ [bootstrap] Failed to load mode manifest: " +
                            vozira_shared::json::debug_text(mode.error()));
        return std::move(mode).error();
    }
    bootstrap_log.info("🟢 Loaded mode: " + mode->mode_id + " (" + mode->mode_type + ")");
    if (auto settings = app.state().get<services::general_services::SettingsService>().load_from_repo(); !settings)
        bootstrap_log.warn("⚠️ [bootstrap] Failed to load settings: " + vozira_shared::json::debug_text(settings.error()));
    // The order alerts are each trader's own: their sign-in reads them.
    // Nobody is signed in yet: the metadata of the user "guest". A failure was logged by the load.
    (void)app.state().get<services::window_services::WorkspaceManager>().load_meta();
    return std::monostate{};
}

}  // namespace vozira_kelvo::bootstrap
