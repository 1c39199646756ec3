#pragma once
// The panel-state cache: every panel's saved look and data, per workspace, and the keys of
// the panels deleted since their workspace was loaded (tombstones), whose late saves are
// ignored. A key is never a snapshot and a tombstone of one workspace at once.

#include <map>
#include <set>
#include <string>

#include "desktop/infra/persistence/dtos/workspace_state_files.hpp"
#include "desktop/state/workspace_state/workspace_cache.hpp"

namespace vozira_kelvo::state {

struct PanelStates {
    std::map<std::string, infra::persistence::dtos::PanelSnapshot> snapshots;  // by snapshot key
    std::set<std::string> tombstones;
};

class PanelStateCache : public PerWorkspace<PanelStates> {};

}  // namespace vozira_kelvo::state
