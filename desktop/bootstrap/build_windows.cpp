#include "desktop/bootstrap/build_windows.hpp"

#include "shared/utils/logging.hpp"

namespace vozira_kelvo::bootstrap {

using vozira_shared::utils::LogLevel;

vozira_shared::Result<std::monostate, vozira_shared::error::ApiError> build(app::AppHandle& app) {
    constexpr std::string_view target = "vozira_kelvo::bootstrap";
    vozira_shared::utils::log(LogLevel::info, target, "🪟 [bootstrap] Building initial windows...");
    if (auto opened = app.windows().open_window("login", "/login"); !opened) return opened;
    app.windows().schedule_reveal_fallback("login", login_reveal_fallback);
    vozira_shared::utils::log(LogLevel::info, target, "✅ [bootstrap] Initial windows created.");
    return std::monostate{};
}

}  // namespace vozira_kelvo::bootstrap
