#pragma once
// A page-state cache per workspace: one entry per window label in each workspace. The
// pages' saves land here; only an explicit flush writes a workspace's file. Closed windows
// keep their entries; a workspace's windows are replaced whole by a hydrate.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "desktop/state/locked.hpp"

namespace vozira_kelvo::state {

template <class Entry>
class WorkspaceCache {
public:
    using Windows = std::map<std::string, Entry>;  // by window label

    std::optional<Entry> get(const std::string& workspace_id, const std::string& label) const {
        return cache_.read([&](const Cache& cache) -> std::optional<Entry> {
            auto workspace = cache.find(workspace_id);
            if (workspace == cache.end()) return std::nullopt;
            auto window = workspace->second.find(label);
            if (window == workspace->second.end()) return std::nullopt;
            return window->second;
        });
    }
    // Changes the window's entry, made empty first when the window has none.
    void update(const std::string& workspace_id, const std::string& label, const std::function<void(Entry&)>& change) {
        cache_.update([&](Cache& cache) { change(cache[workspace_id][label]); });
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
            if (!entry.empty()) cache.insert_or_assign(to, std::move(entry.mapped()));
        });
    }
    void clear() { cache_.set({}); }

private:
    using Cache = std::map<std::string, Windows>;  // by workspace id
    Locked<Cache> cache_;
};

}  // namespace vozira_kelvo::state
