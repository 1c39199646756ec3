#pragma once
// Workspaces and the window order. The window services fill them.

#include <string>

namespace vozira_kelvo::state {

struct WorkspaceState {
    std::string active_workspace_id = "default";
    std::string active_workspace_name = "Default Workspace";
};

struct WorkspaceMetaState {};  // no available workspaces, no last-active workspace
struct WindowOrderState {};    // no windows, nothing pending, empty focus queue

}  // namespace vozira_kelvo::state
