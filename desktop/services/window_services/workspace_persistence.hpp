#pragma once
// What a new or emptied workspace starts with: one main window, nine single-panel dock
// layouts for the main window's menu entries, and an open sidebar on the dashboard.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/domain/workspace_dm/window_dtos.hpp"
#include "desktop/infra/persistence/dtos/workspace_files.hpp"
#include "desktop/infra/persistence/dtos/workspace_state_files.hpp"
#include "shared/json/value.hpp"

namespace vozira_kelvo::services::window_services {

namespace dtos = infra::persistence::dtos;

// The main window at "/main" without position or size, first in the stacking order.
dtos::WindowFile default_window_file();

// A docking area of one group holding the one panel `panel_id` (integers only; every
// object's members in ascending order of their names).
vozira_shared::json::JsonValue build_single_panel_layout(const std::string& panel_id, std::string_view component,
                                                         std::string_view title);

// dockview.json of a new workspace: the main window's nine default layouts.
dtos::AllWindowsDockviewLayoutFile default_dockview_file(const std::string& workspace_id);

// window_shell.json of a new workspace: the main window's sidebar shown, on "dashboard".
dtos::AllWindowsWindowShellLayoutFile default_window_shell_file(const std::string& workspace_id);

// The window's stored panels by snapshot key, in the form its page receives them; none
// when the window has no stored panel.
std::optional<vozira_shared::json::JsonValue> panel_state_context_for_window(const dtos::PanelsStateFile& file,
                                                                             const std::string& label);

// What the page of a window restored from the workspace `workspace_id` finds in its
// bootstrap: the window's stored layouts, panels and shell, each none when the workspace has
// no such file or the file holds nothing for the window.
domain::workspace_dm::WindowContext restored_window_context(
    const std::string& workspace_id, const std::string& label,
    const std::optional<dtos::AllWindowsDockviewLayoutFile>& layouts, const std::optional<dtos::PanelsStateFile>& panels,
    const std::optional<dtos::AllWindowsWindowShellLayoutFile>& shells);

}  // namespace vozira_kelvo::services::window_services
