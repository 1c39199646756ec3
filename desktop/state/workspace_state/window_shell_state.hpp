#pragma once
// The window-shell cache: the latest sidebar and menu snapshot of every window, per workspace.

#include "desktop/infra/persistence/dtos/workspace_state_files.hpp"
#include "desktop/state/workspace_state/workspace_cache.hpp"

namespace vozira_kelvo::state {

class WindowShellState : public WorkspaceCache<infra::persistence::dtos::LayoutShellSnapshot> {};

}  // namespace vozira_kelvo::state
