/*
 * Carries workspace ids between the pages and the catalogue. The id is the only handle a workspace
 * has in these records, and each request is a plain holder that leaves the change itself to its
 * receiver.
 */
#pragma once
// The workspace records that cross the command boundary: one workspace in the catalogue's
// answers, and the requests that name one or two workspaces.

#include <string>
#include <string_view>
#include <tuple>

#include "shared/json/codec.hpp"

namespace vozira_kelvo::domain::workspace_dm {

// One catalogue entry; the active flag travels with each entry, so a page needs no second answer
// to find the active workspace.
struct WorkspaceSummaryDto {
    std::string workspace_id;
    bool is_active = false;

    friend bool operator==(const WorkspaceSummaryDto&, const WorkspaceSummaryDto&) = default;

    static constexpr std::string_view wire_name = "WorkspaceSummaryDto";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        using T = WorkspaceSummaryDto;
        // Both members are required, so an inactive workspace has to say false and cannot merely
        // leave the flag out.
        return std::tuple{json::member("workspaceId", &T::workspace_id, json::Read::required).debug_as("workspace_id"),
                          json::member("isActive", &T::is_active, json::Read::required).debug_as("is_active")};
    }
};

// Names one workspace: the create, delete, switch and reset requests.
struct WorkspaceIdRequest {
    std::string workspace_id;

    // The wire name is that of the switch request, although the struct serves several; a request
    // that needs its own name derives from it, as the next struct does.
    static constexpr std::string_view wire_name = "SwitchWorkspaceRequest";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        return std::tuple{json::member("workspaceId", &WorkspaceIdRequest::workspace_id, json::Read::required)
                              .debug_as("workspace_id")};
    }
};

// Inherits the id and wire_members and hides only the wire name, so a member added to the base
// appears in this request too.
struct CreateWorkspaceRequest : WorkspaceIdRequest {
    static constexpr std::string_view wire_name = "CreateWorkspaceRequest";
};

// Holds the current id first and the wanted id second; both are strings, so swapping them would
// still compile.
struct RenameWorkspaceRequest {
    std::string workspace_id;
    std::string new_workspace_id;

    static constexpr std::string_view wire_name = "RenameWorkspaceRequest";
    static constexpr auto wire_members() {
        namespace json = vozira_shared::json;
        using T = RenameWorkspaceRequest;
        return std::tuple{json::member("workspaceId", &T::workspace_id, json::Read::required).debug_as("workspace_id"),
                          json::member("newWorkspaceId", &T::new_workspace_id, json::Read::required)
                              .debug_as("new_workspace_id")};
    }
};

}  // namespace vozira_kelvo::domain::workspace_dm
