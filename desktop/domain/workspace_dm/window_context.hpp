#pragma once
// WindowContext: what a window's page learns about itself before its scripts run (its
// bootstrap record): its label, its workspace, and the layouts, panels and shell it starts with.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "shared/json/codec.hpp"
#include "shared/json/value.hpp"

namespace vozira_kelvo::domain::workspace_dm {

struct WindowContext {
    std::string label;
    std::string workspace_id;
    std::optional<vozira_shared::json::JsonValue> dockview_layouts;   // layout key -> layout
    std::optional<vozira_shared::json::JsonValue> dockview_panels;    // layout key -> panel list
    std::optional<vozira_shared::json::JsonValue> panel_state_map;    // snapshot key -> panel
    std::optional<vozira_shared::json::JsonValue> window_shell_layout;
    std::optional<std::string> parent_window;

    friend bool operator==(const WindowContext&, const WindowContext&) = default;

    static constexpr std::string_view wire_name = "WindowContext";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        using T = WindowContext;
        constexpr auto null_when_none = json::Write::null_when_none;
        return std::tuple{
            json::member("label", &T::label, json::Read::required),
            json::member("workspaceId", &T::workspace_id, json::Read::required).debug_as("workspace_id"),
            json::member("dockviewLayouts", &T::dockview_layouts, json::Read::defaulted, null_when_none)
                .debug_as("dockview_layouts"),
            json::member("dockviewPanels", &T::dockview_panels, json::Read::defaulted, null_when_none)
                .debug_as("dockview_panels"),
            json::member("panelStateMap", &T::panel_state_map, json::Read::defaulted, null_when_none)
                .debug_as("panel_state_map"),
            json::member("windowShellLayout", &T::window_shell_layout, json::Read::defaulted, null_when_none)
                .debug_as("window_shell_layout"),
            json::member("parentWindow", &T::parent_window, json::Read::defaulted, json::Write::omitted_when_none)
                .debug_as("parent_window")};
    }
};

}  // namespace vozira_kelvo::domain::workspace_dm
