#pragma once
// The dock-layout cache: the latest layout of every window and layout key, per workspace.
// Layouts are the docking screens' own JSON, stored unchanged.

#include <map>
#include <string>

#include "desktop/state/workspace_state/workspace_cache.hpp"
#include "shared/json/value.hpp"

namespace vozira_kelvo::state {

using DockLayouts = std::map<std::string, vozira_shared::json::JsonValue>;  // by layout key

class DockviewState : public WorkspaceCache<DockLayouts> {};

}  // namespace vozira_kelvo::state
