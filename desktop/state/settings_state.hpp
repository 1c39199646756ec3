#pragma once
// The settings and the page caches of local persistence. Each starts with the content the
// program has before anything is read from disk; the persistence services fill them.

#include <cstdint>
#include <string>
#include <vector>

namespace vozira_kelvo::state {

// The settings in force; these defaults stay when settings.json cannot be loaded. The
// network endpoints join with the settings service.
struct SettingsState {
    std::string theme = "light";
    std::string language = "en";
    std::string app_env = "production";
    std::uint32_t ui_scale = 100;
    std::string ui_density = "comfortable";
    bool confirm_close_actions = true;
    bool confirm_order_add_actions = true;
    bool confirm_order_amend_actions = true;
    bool confirm_order_cancel_actions = true;
    std::uint64_t order_alert_timeout_ms = 3000;
    bool order_alert_sound_enabled = true;
    bool order_alert_sound_repeat_enabled = true;
    std::uint64_t order_alert_sound_repeat_interval_ms = 60000;
    std::vector<std::string> remembered_login_usernames;
};

struct DockviewState {};       // the dock-layout cache, empty
struct PanelStateCache {};     // panel snapshots and tombstones, none
struct WindowShellState {};    // the window-shell cache, empty

}  // namespace vozira_kelvo::state
