#pragma once
// One stored panel as the screens receive it: in a window's page bootstrap and in the
// answer of the panel-state read. The window label is left out: the map around it is per window.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "desktop/infra/persistence/dtos/workspace_state_files.hpp"
#include "shared/json/codec.hpp"

namespace vozira_kelvo::domain::workspace_dm {

struct PanelSnapshotDto {
    std::string dockview_key;  // left out when empty
    std::string panel_id;
    std::string component_name;
    std::optional<infra::persistence::dtos::PanelStatePayload> panel_state;  // left out without ui and data

    static PanelSnapshotDto from(const infra::persistence::dtos::PanelSnapshot& stored) {
        const auto& state = stored.panel_state;
        return {stored.dockview_key, stored.panel_id, stored.component_name,
                state.ui || state.data ? std::optional(state) : std::nullopt};
    }

    static constexpr std::string_view wire_name = "PanelSnapshotDto";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        using T = PanelSnapshotDto;
        return std::tuple{json::member("dockviewKey", &T::dockview_key, json::Read::defaulted,
                                       json::Write::omitted_when_empty)
                              .debug_as("dockview_key"),
                          json::member("panelId", &T::panel_id, json::Read::required).debug_as("panel_id"),
                          json::member("componentName", &T::component_name, json::Read::required)
                              .debug_as("component_name"),
                          json::member("panelState", &T::panel_state, json::Read::defaulted,
                                       json::Write::omitted_when_none)
                              .debug_as("panel_state")};
    }
};

}  // namespace vozira_kelvo::domain::workspace_dm
