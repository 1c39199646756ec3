#pragma once
// The user's workspace list and last active workspace as last read from or written to
// meta.json; empty until the first metadata load.

#include <optional>
#include <string>
#include <vector>

#include "desktop/domain/workspace_dm/workspace_meta_dm.hpp"
#include "desktop/state/locked.hpp"

namespace vozira_kelvo::state {

class WorkspaceMetaState {
public:
    using Domain = domain::workspace_dm::WorkspaceMetaDomain;

    Domain get() const { return domain_.get(); }
    void set(Domain domain) { domain_.set(std::move(domain)); }
    std::vector<std::string> get_available() const {
        return domain_.read([](const Domain& d) { return d.available; });
    }
    std::optional<std::string> get_last_active() const {
        return domain_.read([](const Domain& d) { return d.last_active; });
    }
    // Memory only: the next metadata commit writes it.
    void add_workspace(const std::string& id) { domain_.update([&](Domain& d) { d.add_workspace(id); }); }

private:
    Locked<Domain> domain_;
};

}  // namespace vozira_kelvo::state
