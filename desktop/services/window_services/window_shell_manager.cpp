/*
 * Moves window-shell snapshots between an in-memory cache, the pages that ask for or send them,
 * and one file per workspace. Reads and updates are matched against the active workspace's id,
 * which is looked up afresh on each call, so they follow a switch without being told of it.
 * Loading and hydrating are separate steps: a loaded file reaches the cache only when the caller
 * hands it over for hydration. Saving goes the other way and rebuilds the whole file from the
 * cached windows.
 */
#include "desktop/services/window_services/window_shell_manager.hpp"

#include "desktop/infra/persistence/general_repo/workspace_repos.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::window_services {

namespace dtos = infra::persistence::dtos;

namespace {

constexpr vozira_shared::utils::Logger shell_cache_log{"vozira_kelvo::services::window_services::window_shell_manager"};

}  // namespace

std::optional<infra::persistence::dtos::LayoutShellSnapshot> WindowShellManager::get_shell_from_cache(
    const std::string& label) const {
    const auto active = active_.get().id;
    return cache_.get(active, label);
}

Result<std::optional<wdm::WindowShellSnapshotDto>, ApiError> WindowShellManager::get_current_window_shell_state(
    const wdm::WindowLabelRequest& req) const {
    std::optional<wdm::WindowShellSnapshotDto> answer;
    if (auto snapshot = get_shell_from_cache(req.window_label))
        answer = wdm::WindowShellSnapshotDto{*snapshot};
    console_ << "[WindowShellCache] 🪟 Retrieved snapshot for window " << req.window_label << ": "
             << vozira_shared::json::debug_text(answer) << std::endl;
    return answer;
}

Result<std::monostate, ApiError> WindowShellManager::update_shell_in_cache(const wdm::UpdateWindowShellStateReq& req) {
    const auto active = active_.get().id;
    // A snapshot from a page of workspace "a" that arrives once "b" is active is dropped. The page
    // still gets a success answer, since a late update during a switch is expected and not an
    // error.
    if (req.workspace_id != active) {
        shell_cache_log.info("[WindowShellCache] ignored stale shell update for window '" + req.window_label +
                             "' from workspace '" + req.workspace_id + "' while '" + active + "' is active");
        return std::monostate{};
    }
    cache_.update(req.workspace_id, req.window_label, [&](auto& snapshot) { snapshot = req.snapshot; });
    return std::monostate{};
}

Result<std::optional<dtos::AllWindowsWindowShellLayoutFile>, ApiError> WindowShellManager::load_from_repo() const {
    auto repo = infra::persistence::open_workspace_repo<dtos::AllWindowsWindowShellLayoutFile>(
        paths_, session_.username(), active_.get().id);
    if (!repo) return std::move(repo).error();
    return repo->load();
}

void WindowShellManager::hydrate_cache_from_file(const dtos::AllWindowsWindowShellLayoutFile& file) {
    // The map is built in full before it goes in as the workspace's new content, so labels cached
    // earlier but absent from the file are not merged in.
    state::WindowShellState::Windows windows;
    for (const auto& [label, layout] : file.window_shell_layouts) windows.emplace(label, layout.snapshot);
    cache_.replace_workspace(file.workspace_id, std::move(windows));
}

Result<std::monostate, ApiError> WindowShellManager::persist_all_from_cache() const {
    return cache_.write_with([this] { return write_file_from_cache(); });
}

Result<std::monostate, ApiError> WindowShellManager::write_file_from_cache() const {
    const auto user = session_.username();
    const auto active = active_.get().id;
    const auto windows = cache_.windows_of(active);
    // An empty cache is not read as "this workspace has no windows": writing it out would replace
    // a stored file with an empty one.
    if (windows.empty()) {
        shell_cache_log.info("[WindowShellCache] 💽 Cache empty — skipping flush.");
        return std::monostate{};
    }
    auto repo =
        infra::persistence::open_workspace_repo<dtos::AllWindowsWindowShellLayoutFile>(paths_, user, active);
    if (!repo) return std::move(repo).error();
    dtos::AllWindowsWindowShellLayoutFile file{active, {}, dtos::Timestamps::now()};
    for (const auto& [label, snapshot] : windows) file.window_shell_layouts.emplace(label, dtos::WindowShellLayout{label, snapshot});
    return repo->persist(file);
}

}  // namespace vozira_kelvo::services::window_services
