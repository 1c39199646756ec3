/*
 * Opens the login window through the registered WindowManager, which must exist by now; the boot
 * sequence runs this on the window thread as its last step.
 */
#include "desktop/bootstrap/build_windows.hpp"

#include "desktop/bootstrap/bootstrap_log.hpp"
#include "desktop/services/window_services/window_manager.hpp"

namespace vozira_kelvo::bootstrap {

vozira_shared::Result<std::monostate, vozira_shared::error::ApiError> build(app::AppHandle& app) {
    using namespace services::window_services;
    bootstrap_log.info("🪟 [bootstrap] Building initial windows...");
    auto& windows = app.state().get<WindowManager>();
    const std::string login(login_label);
    if (auto opened = windows.open_window(std::nullopt, login, "/login", std::nullopt); !opened) return opened;
    // Reached only when the window did open, so a failed opening arms no fallback.
    windows.schedule_frontend_ready_fallback(login, startup_reveal_fallback);
    bootstrap_log.info("✅ [bootstrap] Initial windows created.");
    return std::monostate{};
}

}  // namespace vozira_kelvo::bootstrap
