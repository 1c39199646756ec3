#pragma once
// The page-state caches per workspace. The pages' saves land here; a flush writes the active
// workspace's file (a switch, logout or exit, and the autosave a few seconds after a change).
// Closed windows keep their entries; a workspace's entry is replaced whole by a load.

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "desktop/state/locked.hpp"

namespace vozira_kelvo::state {

// One value per workspace id, behind one lock.
template <class Value>
class PerWorkspace {
public:
    // A copy of one workspace's value (none cached: empty).
    Value of(const std::string& workspace_id) const {
        return cache_.read([&](const Cache& cache) {
            auto workspace = cache.find(workspace_id);
            return workspace == cache.end() ? Value{} : workspace->second;
        });
    }
    // Changes one workspace's value, made empty first when it has none; the cache is
    // unsaved from now on and the change listener hears of it.
    void update(const std::string& workspace_id, const std::function<void(Value&)>& change) {
        cache_.update([&](Cache& cache) { change(cache[workspace_id]); });
        unsaved_.store(true);
        if (on_change_) on_change_();
    }
    // Set once while the program is put together, before any change.
    void set_change_listener(std::function<void()> listener) { on_change_ = std::move(listener); }

    // Whether a change came since the cache was last written (or emptied).
    bool unsaved() const { return unsaved_.load(); }
    // Runs `write`, a write of the cache giving a result: the changes so far count as saved
    // from its start (a change during it is saved by the next), again as unsaved when it fails.
    template <class Write>
    auto write_with(Write write) {
        unsaved_.store(false);
        auto written = write();
        if (!written) unsaved_.store(true);
        return written;
    }
    void replace_workspace(const std::string& workspace_id, Value value) {
        cache_.update([&](Cache& cache) { cache[workspace_id] = std::move(value); });
    }
    void drop_workspace(const std::string& workspace_id) {
        cache_.update([&](Cache& cache) { cache.erase(workspace_id); });
    }
    // Files the value of `from` under `to` (the rename of the active workspace).
    void rename_workspace(const std::string& from, const std::string& to) {
        cache_.update([&](Cache& cache) {
            auto entry = cache.extract(from);
            if (!entry.empty()) cache.insert_or_assign(to, std::move(entry.mapped()));
        });
    }
    void clear() {
        cache_.set({});
        unsaved_.store(false);
    }

protected:
    using Cache = std::map<std::string, Value>;  // by workspace id
    template <class F>
    auto read(F view) const {
        return cache_.read(view);
    }

private:
    Locked<Cache> cache_;
    std::atomic<bool> unsaved_{false};
    std::function<void()> on_change_;
};

// One entry per window label in each workspace.
template <class Entry>
class WorkspaceCache : public PerWorkspace<std::map<std::string, Entry>> {
public:
    using Windows = std::map<std::string, Entry>;  // by window label

    std::optional<Entry> get(const std::string& workspace_id, const std::string& label) const {
        return this->read([&](const auto& cache) -> std::optional<Entry> {
            auto workspace = cache.find(workspace_id);
            if (workspace == cache.end()) return std::nullopt;
            auto window = workspace->second.find(label);
            if (window == workspace->second.end()) return std::nullopt;
            return window->second;
        });
    }
    // Changes the window's entry, made empty first when the window has none.
    void update(const std::string& workspace_id, const std::string& label, const std::function<void(Entry&)>& change) {
        PerWorkspace<Windows>::update(workspace_id, [&](Windows& windows) { change(windows[label]); });
    }
    Windows windows_of(const std::string& workspace_id) const { return this->of(workspace_id); }
};

}  // namespace vozira_kelvo::state
