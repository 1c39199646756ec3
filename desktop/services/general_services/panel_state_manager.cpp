/*
 * Keeps each panel's look and data as one snapshot in a cache per workspace, and fills that cache
 * from the workspace's file and writes it back. Both kinds of update pass through save, which
 * drops those for another workspace, and then upsert_panel_snapshot, which applies the change
 * inside the cache's update. A snapshot left with neither look nor data is deleted and its key
 * becomes a tombstone, which blocks later updates until, for example, the workspace is loaded
 * again or the window is removed. A flush runs inside the cache's write_with.
 */
#include "desktop/services/general_services/panel_state_manager.hpp"

#include <set>

#include "desktop/infra/persistence/general_repo/workspace_repos.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::general_services {

namespace dtos = infra::persistence::dtos;

namespace {

constexpr vozira_shared::utils::Logger panel_cache_log{"vozira_kelvo::services::general_services::panel_state_manager"};

}  // namespace

// For window main, panel chart and no layout key this gives main::chart, with both colons kept.
// The label has to come first, because remove_window_from_cache finds a window's tombstones by
// that prefix.
std::string panel_snapshot_key(const std::string& label, const std::optional<std::string>& dockview_key,
                               const std::string& panel_id) {
    return label + ":" + dockview_key.value_or("") + ":" + panel_id;
}

template <class Update>
void PanelStateManager::save(const Update& dto, std::string_view what, const Change& change) {
    // Read once, so that the check and the store below use the same workspace even if the active
    // one changes in between.
    const auto active = active_.get().id;
    if (dto.workspace_id != active) {
        panel_cache_log.info("[PanelStateCache] ignored stale " + std::string(what) + " update for panel '" +
                             dto.panel_id + "' from workspace '" + dto.workspace_id + "' while '" + active +
                             "' is active");
        return;
    }
    upsert_panel_snapshot(active, dto.label, dto.dockview_key, dto.panel_id, dto.component_name, change);
}

Result<std::monostate, ApiError> PanelStateManager::update_panel_ui_state_in_cache(const wdm::PanelStateUiUpdateDto& dto) {
    save(dto, "UI", [&](dtos::PanelStatePayload& state) {
        // A clear wins over a state sent along with it; with neither, the look stays as it was.
        // The data is not touched, so a panel that still has data survives the clearing of its
        // look.
        if (dto.clear) state.ui.reset();
        else if (dto.state) state.ui = *dto.state;
    });
    return std::monostate{};
}

Result<std::monostate, ApiError> PanelStateManager::update_panel_data_state_in_cache(
    const wdm::PanelStateDataUpdateDto& dto) {
    save(dto, "data", [&](dtos::PanelStatePayload& state) {
        if (dto.clear) state.data.reset();
        else if (dto.state) state.data = *dto.state;
    });
    return std::monostate{};
}

Result<std::monostate, ApiError> PanelStateManager::update_panel_data_state(const wdm::PanelStateDataUpdateDto& dto) {
    auto saved = update_panel_data_state_in_cache(dto);
    std::string record;
    // The cache is already updated here, so a record that cannot be turned into text just changes
    // the console line and the save's result still stands.
    try {
        record = vozira_shared::json::write_text(dto, 2);
    } catch (const std::exception&) {
        record = "<invalid json>";
    }
    console_ << "[PanelStateAPI] 💾💾💾💾💾💾💾💾💾💾💾💾 Updated panel data state in cache: " << record << std::endl;
    return saved;
}

void PanelStateManager::upsert_panel_snapshot(const std::string& workspace_id, const std::string& label,
                                              const std::optional<std::string>& dockview_key,
                                              const std::string& panel_id,
                                              const std::optional<std::string>& component_name, const Change& change) {
    const auto key = panel_snapshot_key(label, dockview_key, panel_id);
    // Set inside the callback and read after it, so that the log line is written once the cache
    // update has ended.
    bool tombstoned = false;
    cache_.update(workspace_id, [&](state::PanelStates& workspace) {
        auto entry = workspace.snapshots.find(key);
        if (entry == workspace.snapshots.end()) {
            // A save that arrives late from a deleted panel must not bring it back; without this
            // check the code below would create its snapshot anew.
            if (workspace.tombstones.contains(key)) {
                tombstoned = true;
                return;
            }
            // Until an update names a component, the panel id stands in for the name.
            entry = workspace.snapshots
                        .emplace(key, dtos::PanelSnapshot{label, dockview_key.value_or(""), panel_id,
                                                          component_name.value_or(panel_id), {}})
                        .first;
        }
        if (component_name) entry->second.component_name = *component_name;
        change(entry->second.panel_state);
        // One remaining half is enough to keep the panel. Erasing the key from the tombstones
        // keeps the rule that a key is either a snapshot or a tombstone, not both.
        if (entry->second.panel_state.ui || entry->second.panel_state.data) {
            workspace.tombstones.erase(key);
            return;
        }
        // A clear for a panel that was not cached ends here too: its snapshot is created above,
        // stays empty and is replaced by a tombstone.
        workspace.snapshots.erase(entry);
        workspace.tombstones.insert(key);
    });
    if (tombstoned) panel_cache_log.trace("[PanelStateCache] ⛔ Ignoring update for tombstoned snapshot " + key);
}

std::optional<wdm::PanelSnapshotMapDto> PanelStateManager::get_panel_state_from_cache(const std::string& label) const {
    wdm::PanelSnapshotMapDto window;
    // Windows are matched by the label stored in the snapshot, not by the key's prefix, and the
    // answer keeps the full cache keys.
    for (const auto& [key, snapshot] : cache_.of(active_.get().id).snapshots)
        if (snapshot.window_label == label) window.emplace(key, wdm::PanelSnapshotDto::from(snapshot));
    if (window.empty()) return std::nullopt;
    return window;
}

Result<std::optional<wdm::PanelSnapshotMapDto>, ApiError> PanelStateManager::get_current_window_panel_state(
    const wdm::WindowLabelRequest& req) const {
    return get_panel_state_from_cache(req.window_label);
}

Result<std::optional<PanelsFile>, ApiError> PanelStateManager::load_from_repo() {
    const auto active = active_.get().id;
    auto repo = infra::persistence::open_workspace_repo<PanelsFile>(paths_, session_.username(), active);
    if (!repo) return std::move(repo).error();
    auto loaded = repo->load();
    // Returning before the cache is touched keeps the cached panels and tombstones when the file
    // cannot be read.
    if (!loaded) return std::move(loaded).error();
    // Filed under the active id whatever the file's own id says: the folder names the workspace.
    if (*loaded) cache_.replace_workspace(active, {(*loaded)->panel_snapshots, {}});
    else cache_.drop_workspace(active);
    return loaded;
}

Result<std::monostate, ApiError> PanelStateManager::persist_all_from_cache() const {
    return cache_.write_with([this] { return write_file_from_cache(); });
}

Result<std::monostate, ApiError> PanelStateManager::write_file_from_cache() const {
    // Where to write is fixed first: a flush that waits on the windows must not follow a
    // sign-out into another user's folder.
    const auto user = session_.username();
    const auto active = active_.get().id;
    const auto cached = cache_.of(active).snapshots;
    if (cached.empty()) {
        panel_cache_log.info("[PanelStateCache] 💽 Cache empty — skipping flush.");
        return std::monostate{};
    }
    const auto live_labels = windows_.labels();
    const std::set<std::string> live(live_labels.begin(), live_labels.end());
    decltype(state::PanelStates::snapshots) kept;
    // With no window open the filter below would match nothing and the flush would be skipped, so
    // the whole cache is written instead.
    if (live.empty()) {
        panel_cache_log.info("[PanelStateCache] 🧯 No live windows detected during persist — writing full cache (" +
                             std::to_string(cached.size()) + " snapshots).");
        kept = cached;
    } else {
        for (const auto& [key, snapshot] : cached)
            if (live.contains(snapshot.window_label)) kept.emplace(key, snapshot);
    }
    if (kept.empty()) {
        panel_cache_log.info("[PanelStateCache] ⚠️ No live windows matched cached panel state — skipping persist.");
        return std::monostate{};
    }
    auto repo = infra::persistence::open_workspace_repo<PanelsFile>(paths_, user, active);
    if (!repo) return std::move(repo).error();
    auto loaded = repo->load();
    if (!loaded) return std::move(loaded).error();
    auto file = loaded->value_or(PanelsFile{active, {}, dtos::Timestamps::now()});
    // Panels the cache no longer holds were deleted, or their window was forgotten.
    std::erase_if(file.panel_snapshots, [&](const auto& entry) { return !cached.contains(entry.first); });
    // Example: the file holds a, b and c, the cache holds a and b, and just a's window is open. c
    // was erased above, a is overwritten, and b keeps its stored version because it is still
    // cached.
    for (auto& [key, snapshot] : kept) file.panel_snapshots.insert_or_assign(key, std::move(snapshot));
    file.timestamps = dtos::Timestamps::now();
    if (auto saved = repo->persist(file); !saved) return saved;
    panel_cache_log.info("[PanelStateCache] 💾 Panels state persisted for workspace " + active);
    return std::monostate{};
}

void PanelStateManager::remove_window_from_cache(const std::string& label) {
    std::size_t snapshots = 0;
    std::size_t tombstones = 0;
    cache_.update(active_.get().id, [&](state::PanelStates& workspace) {
        snapshots = std::erase_if(workspace.snapshots,
                                  [&](const auto& entry) { return entry.second.window_label == label; });
        // Tombstones are bare keys, so the window is recognised by prefix. The colon matters:
        // label main matches main::chart but not main2::chart.
        tombstones = std::erase_if(workspace.tombstones, [&](const std::string& key) {
            return key == label || key.starts_with(label + ":");
        });
    });
    if (snapshots || tombstones)
        panel_cache_log.info("[PanelStateCache] 🧹 Cleared " + std::to_string(snapshots) + " panel snapshots and " +
                             std::to_string(tombstones) + " tombstones for window '" + label + "'");
    else panel_cache_log.debug("[PanelStateCache] No cached panel snapshots found for window '" + label + "'");
}

}  // namespace vozira_kelvo::services::general_services
