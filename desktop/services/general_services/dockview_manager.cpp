/*
 * Keeps the windows' dock layouts in a cache per workspace and moves them to and from that
 * workspace's file. Updates reach the cache when they name the active workspace, and reads try the
 * cache before the file. A flush runs inside the cache's write_with and lays the cached keys over
 * the stored ones for the windows open at that moment. Loading and filling are separate steps:
 * load_from_repo leaves the cache alone, and its result has to be passed to
 * hydrate_cache_from_file.
 */
#include "desktop/services/general_services/dockview_manager.hpp"

#include <set>

#include "desktop/infra/persistence/general_repo/workspace_repos.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::general_services {

namespace dtos = infra::persistence::dtos;

namespace {

constexpr vozira_shared::utils::Logger dockview_log{"vozira_kelvo::services::general_services::dockview_manager"};

// Labels in debug form: each quoted, separated by ", ", within `open` and `close`.
template <class Labels>
std::string debug_labels(const Labels& labels, char open, char close) {
    std::string text(1, open);
    for (const auto& label : labels) {
        // The text starts as the opening bracket alone, so a length above one means that a label
        // is already in and a separator is due.
        if (text.size() > 1) text += ", ";
        text += "\"" + label + "\"";
    }
    return text + close;
}

}  // namespace

std::optional<wdm::DockviewSingleLayoutDto> single_layout_from_cache(const state::DockLayouts* layouts,
                                                                     const std::string& key) {
    if (!layouts) return std::nullopt;
    auto found = layouts->find(key);
    if (found == layouts->end()) return std::nullopt;
    return wdm::DockviewSingleLayoutDto{{key, found->second}};
}

std::optional<wdm::DockviewSingleLayoutDto> find_layout_for_request(const state::DockviewState::Windows& cached,
                                                                    const std::optional<DockviewFile>& file,
                                                                    const wdm::DockviewLayoutStateRequest& req) {
    // A window that is cached without this key still falls through to the file, so a stored layout
    // is found even when just other keys of the window have been cached.
    if (auto window = cached.find(req.window_label); window != cached.end())
        if (auto layout = single_layout_from_cache(&window->second, req.layout_key)) return layout;
    if (!file) return std::nullopt;
    auto stored = file->dockview_layouts.find(req.window_label);
    if (stored == file->dockview_layouts.end()) return std::nullopt;
    return single_layout_from_cache(&stored->second.layouts, req.layout_key);
}

Result<std::monostate, ApiError> DockviewManager::update_layout_in_cache(const wdm::DockviewLayoutDto& dto) {
    const auto active = active_.get().id;
    // A window can still send its layouts after the workspace was switched. Such an update is
    // dropped, and the sender gets success, not an error.
    if (dto.workspace_id != active) {
        dockview_log.info("[DockviewCache] ignored stale layout update for window '" + dto.label +
                          "' from workspace '" + dto.workspace_id + "' while '" + active + "' is active");
        return std::monostate{};
    }
    if (!dto.dockview_layouts) {
        cache_.update(dto.workspace_id, dto.label, [](state::DockLayouts&) {});
        dockview_log.info("[DockviewCache] ⚠️ Received empty layout update for '" + dto.label + "'; no changes applied.");
        return std::monostate{};
    }
    std::optional<state::LayoutSaveMark> mark;
    // A save can be put in order only when it carries both its page and its sequence number; with
    // either one missing it is stored without a mark.
    if (dto.page_id && dto.save_seq) mark = state::LayoutSaveMark{*dto.page_id, *dto.save_seq};
    // The keys returned are those left as they were because a later save of them is stored. They
    // are logged, and the call still succeeds.
    const auto kept = cache_.store_layouts(dto.workspace_id, dto.label, *dto.dockview_layouts, mark);
    if (!kept.empty())
        dockview_log.info("[DockviewCache] ignored older layout save " + std::to_string(*dto.save_seq) + " for window '" +
                          dto.label + "', keys " + debug_labels(kept, '[', ']') + ": a later save is stored");
    return std::monostate{};
}

Result<std::optional<wdm::DockviewSingleLayoutDto>, ApiError> DockviewManager::get_layout_from_cache(
    const wdm::DockviewLayoutStateRequest& req) const {
    const auto cached = cache_.windows_of(active_.get().id);
    // The file is read even when the cache has the layout, so an unreadable file fails the request
    // in either case.
    auto file = load_from_repo();
    if (!file) return std::move(file).error();
    return find_layout_for_request(cached, *file, req);
}

Result<std::optional<DockviewFile>, ApiError> DockviewManager::load_from_repo() const {
    auto repo = infra::persistence::open_workspace_repo<DockviewFile>(paths_, session_.username(), active_.get().id);
    if (!repo) return std::move(repo).error();
    return repo->load();
}

void DockviewManager::hydrate_cache_from_file(const DockviewFile& file) {
    state::DockviewState::Windows windows;
    std::vector<std::string> labels;
    for (const auto& [label, layout] : file.dockview_layouts) {
        windows.emplace(label, layout.layouts);
        labels.push_back(label);
    }
    // The workspace's entry is replaced as a whole, so layouts cached earlier and absent from the
    // file are lost.
    cache_.replace_workspace(file.workspace_id, std::move(windows));
    dockview_log.info("[DockviewCache] hydrated from file for workspace '" + file.workspace_id +
                      "', windows: " + debug_labels(labels, '[', ']'));
}

Result<std::monostate, ApiError> DockviewManager::persist_all_from_cache() const {
    return cache_.write_with([this] { return write_file_from_cache(); });
}

Result<std::monostate, ApiError> DockviewManager::write_file_from_cache() const {
    // Where to write is fixed first: a flush that waits on the windows must not follow a
    // sign-out into another user's folder.
    const auto user = session_.username();
    const auto active = active_.get().id;
    // A copy taken before the windows are asked for: layouts that arrive later are not part of
    // this write.
    const auto cached = cache_.windows_of(active);
    if (cached.empty()) {
        dockview_log.info("[DockviewCache] 💽 Cache empty — skipping flush.");
        return std::monostate{};
    }
    const auto live_labels = windows_.labels();
    const std::set<std::string> live(live_labels.begin(), live_labels.end());
    dockview_log.info("[DockviewCache] 🪟 Live windows detected: " + debug_labels(live, '{', '}'));
    auto repo = infra::persistence::open_workspace_repo<DockviewFile>(paths_, user, active);
    if (!repo) return std::move(repo).error();
    auto loaded = repo->load();
    if (!loaded) return std::move(loaded).error();
    auto file = loaded->value_or(DockviewFile{active, {}, dtos::Timestamps::now()});
    std::map<std::string, dtos::DockviewLayout> merged;
    // Example: the file has window main with keys a and b, and window side; the cache has main
    // with b and c; just main is open. The result is main with a from the file and b and c from
    // the cache, while side is dropped.
    for (const auto& label : live) {
        state::DockLayouts layouts;
        if (auto stored = file.dockview_layouts.find(label); stored != file.dockview_layouts.end())
            layouts = stored->second.layouts;
        // The cached layout wins over the stored one under the same key. No key is removed here,
        // so one that the cache lacks keeps its stored layout.
        if (auto window = cached.find(label); window != cached.end())
            for (const auto& [key, layout] : window->second) layouts.insert_or_assign(key, layout);
        // An open window with no layouts in the file or the cache gets no entry.
        if (!layouts.empty()) merged.emplace(label, dtos::DockviewLayout{label, std::move(layouts)});
    }
    file.dockview_layouts = std::move(merged);
    file.timestamps = dtos::Timestamps::now();
    if (auto saved = repo->persist(file); !saved) return saved;
    dockview_log.info("[DockviewCache] ✅ Persisted workspace '" + active + "' with " +
                      std::to_string(file.dockview_layouts.size()) + " windows (fine-grained key merge).");
    return std::monostate{};
}

}  // namespace vozira_kelvo::services::general_services
