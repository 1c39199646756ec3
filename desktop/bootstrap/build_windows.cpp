#include "desktop/bootstrap/build_windows.hpp"

#include "desktop/bootstrap/bootstrap_log.hpp"

namespace vozira_kelvo::bootstrap {


vozira_shared::Result<std::monostate, vozira_shared::error::ApiError> build(app::AppHandle& app) {
    bootstrap_log.info("🪟 [bootstrap] Building initial windows...");
    if (auto opened = app.windows().open_window("login", "/login"); !opened) return opened;
    app.windows().schedule_reveal_fallback("login", login_reveal_fallback);
    bootstrap_log.info("✅ [bootstrap] Initial windows created.");
    return std::monostate{};
}

}  // namespace vozira_kelvo::bootstrap
