/*
 * Describes to the JSON codec what passes between a page and the program when a window opens. A
 * request names the window and may carry its geometry, parent, layouts and panels; the answer
 * gives back a label, and the context record holds the data the new page starts from. The structs
 * only hold data: each wire_members ties camelCase JSON names to the C++ members, and debug_as
 * adds the snake_case name where the two differ. Layouts and panel states stay raw JSON values, so
 * their inner shape is not described by these types.
 */
#pragma once
// The records of a window's opening: the pages' open request and its answer, the panel
// definitions a request carries, and the bootstrap record a new page finds in its globals.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/json/value.hpp"

namespace vozira_kelvo::domain::workspace_dm {

// One panel of a dock layout; requests carry these in lists, grouped by a string key in
// DockviewPanelsByKey.
struct DockviewPanelDto {
    std::string id;         // unique within its layout
    std::string title;      // the tab's title
    std::string component;  // the panel screen's registry name
    // Free-form JSON handed to the panel screen, with no shape fixed here. When there is none the
    // member is left out on writing instead of appearing as null.
    std::optional<vozira_shared::json::JsonValue> params;

    // Compares params as well, so two panels with the same id but different params are unequal.
    friend bool operator==(const DockviewPanelDto&, const DockviewPanelDto&) = default;

    static constexpr std::string_view wire_name = "DockviewPanelDto";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        using T = DockviewPanelDto;
        return std::tuple{json::member("id", &T::id, json::Read::required),
                          json::member("title", &T::title, json::Read::required),
                          json::member("component", &T::component, json::Read::required),
                          json::member("params", &T::params, json::Read::optional, json::Write::omitted_when_none)};
    }
};

using DockviewPanelsByKey = std::map<std::string, std::vector<DockviewPanelDto>>;

// What a page asks for when it opens a window; every member but the label may be null.
struct OpenWindowRequest {
    // The one member that is not optional, so a request cannot do without it.
    std::string label;
    std::optional<std::string> title;
    std::optional<std::string> url;  // an app route
    // The geometry members are optional so that an unsaid value differs from zero: x = 0 is a
    // position the page asked for, an empty x is no wish at all. Each is separate, so a request
    // may give a width without a height.
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> x;
    std::optional<double> y;
    // Empty is a third state beside true and false: the page said nothing about it. The two flags
    // are independent members, and the type does not rule out both being true.
    std::optional<bool> is_maximized;
    std::optional<bool> is_minimized;
    std::optional<std::string> parent_window;
    std::optional<std::map<std::string, vozira_shared::json::JsonValue>> dockview_layouts;
    // Typed, unlike the layouts beside it: each entry is a list of DockviewPanelDto, so a panel
    // lacking its id, title or component does not fit the record.
    std::optional<DockviewPanelsByKey> dockview_panels;
    std::optional<vozira_shared::json::JsonValue> panel_state_map;

    static constexpr std::string_view wire_name = "OpenWindowRequest";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        using T = OpenWindowRequest;
        // One read mode shared by each member except the label, which keeps those entries alike
        // when one is added.
        constexpr auto optional = json::Read::optional;
        // Keep the order when editing: records of this codec can also be given in positional form,
        // where a member is known by its place and not by its name.
        return std::tuple{json::member("label", &T::label, json::Read::required),
                          json::member("title", &T::title, optional),
                          json::member("url", &T::url, optional),
                          json::member("width", &T::width, optional),
                          json::member("height", &T::height, optional),
                          json::member("x", &T::x, optional),
                          json::member("y", &T::y, optional),
                          json::member("isMaximized", &T::is_maximized, optional).debug_as("is_maximized"),
                          json::member("isMinimized", &T::is_minimized, optional).debug_as("is_minimized"),
                          json::member("parentWindow", &T::parent_window, optional).debug_as("parent_window"),
                          json::member("dockviewLayouts", &T::dockview_layouts, optional).debug_as("dockview_layouts"),
                          json::member("dockviewPanels", &T::dockview_panels, optional).debug_as("dockview_panels"),
                          json::member("panelStateMap", &T::panel_state_map, optional).debug_as("panel_state_map")};
    }
};

// Answers an open request with a label alone, so the page gets the same form of answer whether or
// not a new window was made.
struct OpenWindowResponse {
    std::string label;  // the window opened, or the one that was open already

    static constexpr std::string_view wire_name = "OpenWindowResponse";
    static constexpr auto wire_members() {
        return std::tuple{vozira_shared::json::member("label", &OpenWindowResponse::label,
                                                      vozira_shared::json::Read::required)};
    }
};

// What a new page learns about its window before its own scripts run.
struct WindowContext {
    std::string label;
    std::string workspace_id;  // the workspace the window belongs to
    // The four JSON members are optional apart from their content: an empty optional means nothing
    // is there to start from, which differs from a value that holds an empty object.
    std::optional<vozira_shared::json::JsonValue> dockview_layouts;
    std::optional<vozira_shared::json::JsonValue> dockview_panels;
    std::optional<vozira_shared::json::JsonValue> panel_state_map;
    std::optional<vozira_shared::json::JsonValue> window_shell_layout;
    std::optional<std::string> parent_window;

    static constexpr std::string_view wire_name = "WindowContext";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        using T = WindowContext;
        constexpr auto optional = json::Read::optional;
        constexpr auto null_when_none = json::Write::null_when_none;
        // The write modes differ on purpose of form: a context with no layouts and no parent
        // window still writes "dockviewLayouts" as null, but has no "parentWindow" member at all.
        // A script reading the record meets null in the first case and undefined in the second.
        return std::tuple{
            json::member("label", &T::label, json::Read::required),
            json::member("workspaceId", &T::workspace_id, json::Read::required).debug_as("workspace_id"),
            json::member("dockviewLayouts", &T::dockview_layouts, optional, null_when_none).debug_as("dockview_layouts"),
            json::member("dockviewPanels", &T::dockview_panels, optional, null_when_none).debug_as("dockview_panels"),
            json::member("panelStateMap", &T::panel_state_map, optional, null_when_none).debug_as("panel_state_map"),
            json::member("windowShellLayout", &T::window_shell_layout, optional, null_when_none)
                .debug_as("window_shell_layout"),
            json::member("parentWindow", &T::parent_window, optional, json::Write::omitted_when_none)
                .debug_as("parent_window")};
    }
};

}  // namespace vozira_kelvo::domain::workspace_dm
