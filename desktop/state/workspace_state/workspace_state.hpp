#pragma once
// The workspace the program shows now: its id decides which workspace folder the state
// caches save into and which workspace's saves they accept.

#include <string>

#include "desktop/domain/workspace_dm/workspace_meta_dm.hpp"
#include "desktop/state/locked.hpp"

namespace vozira_kelvo::state {

struct ActiveWorkspace {
    std::string id{domain::workspace_dm::default_workspace_id};
    std::string name{domain::workspace_dm::default_workspace_name};

    friend bool operator==(const ActiveWorkspace&, const ActiveWorkspace&) = default;
};

class WorkspaceState {
public:
    ActiveWorkspace get() const { return active_.get(); }
    void set(ActiveWorkspace active) { active_.set(std::move(active)); }
    // Changes the id in place, keeping the name (the rename of the active workspace).
    void set_id(std::string id) { active_.update([&](ActiveWorkspace& a) { a.id = std::move(id); }); }

private:
    Locked<ActiveWorkspace> active_;
};

}  // namespace vozira_kelvo::state
