#pragma once
// The window-shell records that cross the command boundary: one window's sidebar and menu
// as the pages read and save it, and the requests naming the window.

#include <string>
#include <string_view>
#include <tuple>

#include "desktop/infra/persistence/dtos/workspace_state_files.hpp"
#include "shared/json/codec.hpp"

namespace vozira_kelvo::domain::workspace_dm {

// Names the window a read is for.
struct WindowLabelRequest {
    std::string window_label;

    static constexpr std::string_view wire_name = "WindowLabelRequest";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        return std::tuple{json::member("windowLabel", &WindowLabelRequest::window_label, json::Read::required)
                              .debug_as("window_label")};
    }
};

// The pages' name for one window's stored shell; the members are the stored ones.
struct WindowShellSnapshotDto : infra::persistence::dtos::LayoutShellSnapshot {
    static constexpr std::string_view wire_name = "WindowShellSnapshotDto";
};

struct UpdateWindowShellStateReq {
    std::string window_label;
    std::string workspace_id;  // the workspace the page showed when it sent the snapshot
    WindowShellSnapshotDto snapshot;

    static constexpr std::string_view wire_name = "UpdateWindowShellStateReq";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        using T = UpdateWindowShellStateReq;
        return std::tuple{
            json::member("windowLabel", &T::window_label, json::Read::required).debug_as("window_label"),
            json::member("workspaceId", &T::workspace_id, json::Read::required).debug_as("workspace_id"),
            json::member("snapshot", &T::snapshot, json::Read::required)};
    }
};

}  // namespace vozira_kelvo::domain::workspace_dm
