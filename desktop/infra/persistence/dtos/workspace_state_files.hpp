/*
 * Records that carry page state between memory and three JSON files of a workspace. Each file
 * record holds the workspace id, timestamps and a map of entries, and the entries nest smaller
 * records down to raw JsonValue parts whose shape is not checked here. As with the other state
 * records, wire_members tells the codec what to read and write, and file_name tells
 * open_workspace_repo which file to open. The members differ in how they treat a missing value:
 * some are required, some are written as null and some are left out of the file, so a change of
 * mode changes the saved format.
 */
#pragma once
// The records of a workspace's page state: dockview.json (each window's docking layouts),
// panels.json (single panels' look and data) and window_shell.json (each window's
// sidebar). The pages own the free-form values; the program stores them as they come.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "desktop/infra/persistence/dtos/common.hpp"
#include "shared/json/codec.hpp"
#include "shared/json/value.hpp"

namespace vozira_kelvo::infra::persistence::dtos {

namespace json = vozira_shared::json;

// The docking layouts of one window, by layout key.
struct DockviewLayout {
    std::string label;
    // Kept as JsonValue, so a page can change the shape of a layout without a change to this
    // record.
    std::map<std::string, json::JsonValue> layouts;

    friend bool operator==(const DockviewLayout&, const DockviewLayout&) = default;

    static constexpr std::string_view wire_name = "DockviewLayout";
    static constexpr auto wire_members() {
        using T = DockviewLayout;
        return std::tuple{json::member("label", &T::label, json::Read::required),
                          json::member("layouts", &T::layouts, json::Read::required)};
    }
};

struct AllWindowsDockviewLayoutFile {
    std::string workspace_id;
    // A window's label stands twice, as the map key and as the entry's own `label`. Nothing here
    // keeps the two equal, so code that adds or renames an entry has to set both.
    std::map<std::string, DockviewLayout> dockview_layouts;  // by window label
    Timestamps timestamps;

    friend bool operator==(const AllWindowsDockviewLayoutFile&, const AllWindowsDockviewLayoutFile&) = default;

    static constexpr std::string_view file_name = "dockview.json";
    static constexpr std::string_view wire_name = "AllWindowsDockviewLayoutFile";
    static constexpr auto wire_members() {
        using T = AllWindowsDockviewLayoutFile;
        return std::tuple{json::member("workspace_id", &T::workspace_id, json::Read::required),
                          json::member("dockview_layouts", &T::dockview_layouts, json::Read::required),
                          json::member("timestamps", &T::timestamps, json::Read::required)};
    }
};

// How a panel looks: `type` tags the screen that wrote `view`.
struct PanelUiState {
    std::string type;
    std::optional<json::JsonValue> view;
    std::optional<json::JsonValue> preferences;

    friend bool operator==(const PanelUiState&, const PanelUiState&) = default;

    static constexpr std::string_view wire_name = "PanelUiState";
    static constexpr auto wire_members() {
        using T = PanelUiState;
        constexpr auto omitted = json::Write::omitted_when_none;
        // A none leaves the member out altogether, unlike active_menu further down, which is
        // written as null. A state with only a type is therefore saved with "type" as its single
        // member.
        return std::tuple{json::member("type", &T::type, json::Read::required),
                          json::member("view", &T::view, json::Read::defaulted, omitted),
                          json::member("preferences", &T::preferences, json::Read::defaulted, omitted)};
    }
};

// The data a panel keeps (the watchlist's table).
struct PanelDataState {
    // None and an empty list are different states: none leaves "rows" out of the file, while an
    // empty vector is a value and is written as an empty array.
    std::optional<std::vector<json::JsonValue>> rows;

    friend bool operator==(const PanelDataState&, const PanelDataState&) = default;

    static constexpr std::string_view wire_name = "PanelDataState";
    static constexpr auto wire_members() {
        return std::tuple{
            json::member("rows", &PanelDataState::rows, json::Read::defaulted, json::Write::omitted_when_none)};
    }
};

struct PanelStatePayload {
    // The two halves are independent: a panel may save its look without data, data without a look,
    // or neither.
    std::optional<PanelUiState> ui;
    std::optional<PanelDataState> data;

    friend bool operator==(const PanelStatePayload&, const PanelStatePayload&) = default;

    static constexpr std::string_view wire_name = "PanelStatePayload";
    static constexpr auto wire_members() {
        using T = PanelStatePayload;
        constexpr auto omitted = json::Write::omitted_when_none;
        // With both halves none the payload is written as an empty object, and since neither
        // member is required, that object reads back as a payload with two nones.
        return std::tuple{json::member("ui", &T::ui, json::Read::defaulted, omitted),
                          json::member("data", &T::data, json::Read::defaulted, omitted)};
    }
};

// One panel's saved state, filed under "window:layout key:panel id".
struct PanelSnapshot {
    // The three parts of the map key are kept here as members too, so a reader need not split the
    // key at its colons, which would be ambiguous if a part held a colon itself. Whoever files a
    // snapshot has to keep key and members in step.
    std::string window_label;
    std::string dockview_key;  // "" when the panel has no layout key
    std::string panel_id;
    std::string component_name;
    PanelStatePayload panel_state;

    friend bool operator==(const PanelSnapshot&, const PanelSnapshot&) = default;

    static constexpr std::string_view wire_name = "PanelSnapshot";
    static constexpr auto wire_members() {
        using T = PanelSnapshot;
        constexpr auto req = json::Read::required;
        // The JSON names are camelCase here, while the file record around them uses snake_case.
        // The string is what ties the record to saved files: the C++ member can be renamed freely,
        // but a changed string makes existing files fail on a required member.
        return std::tuple{json::member("windowLabel", &T::window_label, req).debug_as("window_label"),
                          json::member("dockviewKey", &T::dockview_key, req).debug_as("dockview_key"),
                          json::member("panelId", &T::panel_id, req).debug_as("panel_id"),
                          json::member("componentName", &T::component_name, req).debug_as("component_name"),
                          json::member("panelState", &T::panel_state, req).debug_as("panel_state")};
    }
};

struct PanelsStateFile {
    std::string workspace_id;
    // A std::map runs through its keys in bytewise order, so the order of the entries does not
    // depend on the order in which the panels were added.
    std::map<std::string, PanelSnapshot> panel_snapshots;
    Timestamps timestamps;

    friend bool operator==(const PanelsStateFile&, const PanelsStateFile&) = default;

    static constexpr std::string_view file_name = "panels.json";
    static constexpr std::string_view wire_name = "PanelsStateFile";
    static constexpr auto wire_members() {
        using T = PanelsStateFile;
        return std::tuple{json::member("workspace_id", &T::workspace_id, json::Read::required),
                          json::member("panel_snapshots", &T::panel_snapshots, json::Read::required),
                          json::member("timestamps", &T::timestamps, json::Read::required)};
    }
};

// A window's sidebar: the selected menu entry, narrow or wide, shown or not.
struct LayoutShellSnapshot {
    std::optional<std::string> active_menu;
    // These two defaults describe a wide, visible sidebar and apply to a snapshot built in code. A
    // saved snapshot has to state both, as they are required on reading.
    bool collapsed = false;
    bool show_sidebar = true;

    friend bool operator==(const LayoutShellSnapshot&, const LayoutShellSnapshot&) = default;

    static constexpr std::string_view wire_name = "LayoutShellSnapshot";
    static constexpr auto wire_members() {
        using T = LayoutShellSnapshot;
        // With no menu entry selected, "activeMenu" is written as null and not left out, so the
        // member is present in each saved snapshot.
        return std::tuple{json::member("activeMenu", &T::active_menu, json::Read::optional, json::Write::null_when_none)
                              .debug_as("active_menu"),
                          json::member("collapsed", &T::collapsed, json::Read::required),
                          json::member("showSidebar", &T::show_sidebar, json::Read::required).debug_as("show_sidebar")};
    }
};

struct WindowShellLayout {
    std::string label;
    LayoutShellSnapshot snapshot;

    friend bool operator==(const WindowShellLayout&, const WindowShellLayout&) = default;

    static constexpr std::string_view wire_name = "WindowShellLayout";
    static constexpr auto wire_members() {
        using T = WindowShellLayout;
        return std::tuple{json::member("label", &T::label, json::Read::required),
                          json::member("snapshot", &T::snapshot, json::Read::required)};
    }
};

struct AllWindowsWindowShellLayoutFile {
    std::string workspace_id;
    // As with the docking layouts, the label is both the key here and a member of the entry, and
    // both have to be set together.
    std::map<std::string, WindowShellLayout> window_shell_layouts;  // by window label
    Timestamps timestamps;

    friend bool operator==(const AllWindowsWindowShellLayoutFile&, const AllWindowsWindowShellLayoutFile&) = default;

    static constexpr std::string_view file_name = "window_shell.json";
    static constexpr std::string_view wire_name = "AllWindowsWindowShellLayoutFile";
    static constexpr auto wire_members() {
        using T = AllWindowsWindowShellLayoutFile;
        return std::tuple{json::member("workspace_id", &T::workspace_id, json::Read::required),
                          json::member("window_shell_layouts", &T::window_shell_layouts, json::Read::required),
                          json::member("timestamps", &T::timestamps, json::Read::required)};
    }
};

}  // namespace vozira_kelvo::infra::persistence::dtos
