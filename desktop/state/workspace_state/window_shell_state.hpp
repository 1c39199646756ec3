#pragma once
// The window-shell cache: the latest sidebar and menu snapshot of every window, per
// workspace. The pages' saves land here; only an explicit flush writes a workspace's file.

#include <map>
#include <optional>
#include <string>

#include "desktop/infra/persistence/dtos/workspace_state_files.hpp"
#include "desktop/state/locked.hpp"

namespace vozira_kelvo::state {

class WindowShellState {
public:
    using Snapshot = infra::persistence::dtos::LayoutShellSnapshot;
    using Windows = std::map<std::string, Snapshot>;  // by window label

    std::optional<Snapshot> get(const std::string& workspace_id, const std::string& label) const {
        return cache_.read([&](const Cache& cache) -> std::optional<Snapshot> {
            auto workspace = cache.find(workspace_id);
            if (workspace == cache.end()) return std::nullopt;
            auto window = workspace->second.find(label);
            if (window == workspace->second.end()) return std::nullopt;
            return window->second;
        });
    }
    void put(const std::string& workspace_id, const std::string& label, const Snapshot& snapshot) {
        cache_.update([&](Cache& cache) { cache[workspace_id][label] = snapshot; });
    }
    // A copy of one workspace's windows (none cached: empty).
    Windows windows_of(const std::string& workspace_id) const {
        return cache_.read([&](const Cache& cache) {
            auto workspace = cache.find(workspace_id);
            return workspace == cache.end() ? Windows{} : workspace->second;
        });
    }
    void replace_workspace(const std::string& workspace_id, Windows windows) {
        cache_.update([&](Cache& cache) { cache[workspace_id] = std::move(windows); });
    }
    // Files the windows of `from` under `to` (the rename of the active workspace).
    void rename_workspace(const std::string& from, const std::string& to) {
        cache_.update([&](Cache& cache) {
            auto entry = cache.extract(from);
            if (entry.empty()) return;
            cache.insert_or_assign(to, std::move(entry.mapped()));
        });
    }
    void clear() { cache_.set({}); }

private:
    using Cache = std::map<std::string, Windows>;  // by workspace id
    Locked<Cache> cache_;
};

}  // namespace vozira_kelvo::state
