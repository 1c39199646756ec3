#pragma once
// The dock-layout records that cross the command boundary: a window's layouts as the
// docking screens save them, and the request for one layout back.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "shared/json/codec.hpp"
#include "shared/json/value.hpp"

namespace vozira_kelvo::domain::workspace_dm {

// Layouts by layout key; a read answers exactly the one asked for.
struct DockviewSingleLayoutDto : std::map<std::string, vozira_shared::json::JsonValue> {
    using map::map;
    static constexpr std::string_view wire_name = "DockviewSingleLayoutDto";
};

struct DockviewLayoutDto {
    std::string label;
    std::string workspace_id;  // the workspace the page showed when it sent the layouts
    std::optional<DockviewSingleLayoutDto> dockview_layouts;
    // Which page load sent the layouts, and its own count of saves: of two saves of one
    // page, the later-made one wins however the two are scheduled on the way.
    std::optional<std::string> page_id;
    std::optional<std::uint64_t> save_seq;

    static constexpr std::string_view wire_name = "DockviewLayoutDto";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        using T = DockviewLayoutDto;
        return std::tuple{json::member("label", &T::label, json::Read::required),
                          json::member("workspaceId", &T::workspace_id, json::Read::required).debug_as("workspace_id"),
                          json::member("dockviewLayouts", &T::dockview_layouts, json::Read::optional)
                              .debug_as("dockview_layouts"),
                          json::member("pageId", &T::page_id, json::Read::defaulted, json::Write::null_when_none)
                              .debug_as("page_id"),
                          json::member("saveSeq", &T::save_seq, json::Read::defaulted, json::Write::null_when_none)
                              .debug_as("save_seq")};
    }
};

struct DockviewLayoutStateRequest {
    std::string window_label;
    std::string layout_key;

    static constexpr std::string_view wire_name = "DockviewLayoutStateRequest";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        using T = DockviewLayoutStateRequest;
        return std::tuple{json::member("windowLabel", &T::window_label, json::Read::required).debug_as("window_label"),
                          json::member("layoutKey", &T::layout_key, json::Read::required).debug_as("layout_key")};
    }
};

}  // namespace vozira_kelvo::domain::workspace_dm
