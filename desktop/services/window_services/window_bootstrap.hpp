#pragma once
// What a new window's page learns before its own scripts run, and which routes a window
// may show: only the app's own pages, never another origin.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/domain/workspace_dm/window_dtos.hpp"

namespace vozira_kelvo::services::window_services {

inline constexpr std::string_view default_route = "/main";

// The script setting `window.__APP_SETTINGS__` from the settings JSON and
// `window.__WINDOW_BOOTSTRAP__` from the window's bootstrap record (null without one, or
// when the record cannot be written), both frozen.
std::string page_bootstrap_script(std::string_view settings_json,
                                  const std::optional<domain::workspace_dm::WindowContext>& context);

// A path of the app's pages: one leading "/", no scheme, no authority ("//").
bool is_app_route(std::string_view route);

}  // namespace vozira_kelvo::services::window_services
