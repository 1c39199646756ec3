#pragma once
// The panel-state records that cross the command boundary: a panel's look and data as the
// screens save them, and one stored panel as the screens receive it (in a window's page
// bootstrap and in the answer of the panel-state read).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "desktop/infra/persistence/dtos/workspace_state_files.hpp"
#include "shared/json/codec.hpp"

namespace vozira_kelvo::domain::workspace_dm {

// A panel's look as the screens send it: the stored record under the pages' name, whose
// positional form needs all three members.
struct PanelUiStateDto : infra::persistence::dtos::PanelUiState {
    static constexpr std::string_view wire_name = "PanelUiStateDto";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        using T = PanelUiStateDto;
        constexpr auto omitted = json::Write::omitted_when_none;
        return std::tuple{json::member("type", &T::type, json::Read::required),
                          json::member("view", &T::view, json::Read::optional, omitted),
                          json::member("preferences", &T::preferences, json::Read::optional, omitted)};
    }
};

// A panel's data as the screens send it; without rows it is written as {}.
struct PanelDataStateDto : infra::persistence::dtos::PanelDataState {
    static constexpr std::string_view wire_name = "PanelDataStateDto";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        return std::tuple{json::member("rows", &PanelDataStateDto::rows, json::Read::optional,
                                       json::Write::omitted_when_none)};
    }
};

// One save of a panel: the look (State = PanelUiStateDto) or the data (PanelDataStateDto),
// stamped with the workspace the page showed. `clear` removes the stored state; absent
// state and no clear leave it as it is. The positional form may leave off `clear`.
template <class State>
struct PanelStateUpdate {
    std::string label;
    std::string workspace_id;
    std::optional<std::string> dockview_key;
    std::string panel_id;
    std::optional<std::string> component_name;
    std::optional<State> state;
    bool clear = false;

    static constexpr bool is_ui = std::is_same_v<State, PanelUiStateDto>;
    static constexpr std::string_view wire_name = is_ui ? "PanelStateUiUpdateDto" : "PanelStateDataUpdateDto";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        using T = PanelStateUpdate;
        constexpr auto omitted = json::Write::omitted_when_none;
        return std::tuple{
            json::member("label", &T::label, json::Read::required),
            json::member("workspaceId", &T::workspace_id, json::Read::required).debug_as("workspace_id"),
            json::member("dockviewKey", &T::dockview_key, json::Read::optional, omitted).debug_as("dockview_key"),
            json::member("panelId", &T::panel_id, json::Read::required).debug_as("panel_id"),
            json::member("componentName", &T::component_name, json::Read::optional, omitted)
                .debug_as("component_name"),
            json::member(is_ui ? "uiState" : "dataState", &T::state, json::Read::optional, omitted)
                .debug_as(is_ui ? "ui_state" : "data_state"),
            json::member(is_ui ? "clearUi" : "clearData", &T::clear, json::Read::defaulted)
                .debug_as(is_ui ? "clear_ui" : "clear_data")};
    }
};

using PanelStateUiUpdateDto = PanelStateUpdate<PanelUiStateDto>;
using PanelStateDataUpdateDto = PanelStateUpdate<PanelDataStateDto>;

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

// A window's stored panels by snapshot key.
struct PanelSnapshotMapDto : std::map<std::string, PanelSnapshotDto> {
    using map::map;
    static constexpr std::string_view wire_name = "PanelSnapshotMapDto";
};

}  // namespace vozira_kelvo::domain::workspace_dm
