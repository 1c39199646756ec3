/*
 * Carries workspaces through listing, creating, renaming, deleting, resetting and switching,
 * across folders on disk, the metadata file, the state in memory and the open windows. Work on a
 * single workspace first syncs the metadata with the disk, then checks the id, then changes
 * folders and metadata. A switch saves the old workspace, loads the target, refills the caches and
 * only then closes and opens windows. Switches, resets and the autosave share one turn, while
 * renames keep the autosave out with a mutex. Saving goes by the active id, so the old workspace
 * has to be saved before that id moves.
 */
#include "desktop/services/window_services/workspace_manager.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "desktop/infra/persistence/app_paths.hpp"
#include "desktop/infra/persistence/general_repo/workspace_repos.hpp"
#include "desktop/services/window_services/workspace_persistence.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"
#include "shared/utils/private_files.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::services::window_services {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace persistence = infra::persistence;
namespace dtos = persistence::dtos;
namespace wdm = domain::workspace_dm;
using vozira_shared::json::debug_text;

namespace {

constexpr vozira_shared::utils::Logger workspace_log{"vozira_kelvo::services::window_services::workspace_manager"};

// Refusals and disk failures raised here share this one code; only the message tells them apart.
ApiError workspace_error(std::string message) { return ApiError::from_code("WN0001").with_msg(std::move(message)); }

std::string in_quotes(const std::string& id) { return "'" + id + "'"; }

bool exists_at(const fs::path& p) {
    // The link itself is examined, so a dangling symbolic link counts as present. So does a path
    // whose status cannot be read, because only a definite "not found" gives false: callers then
    // refuse or try to remove it instead of taking the name as free.
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// Deletes whatever is at `p`; the operating system's error text on failure.
std::optional<std::string> remove_everything(const fs::path& p) {
    std::error_code ec;
    // A path that is already gone is no error for remove_all. A symbolic link is removed as a
    // link, without touching what it points to.
    fs::remove_all(p, ec);
    if (ec) return ec.message();
    return std::nullopt;
}

std::string debug_optional(const std::optional<std::string>& id) {
    return id ? "Some(\"" + *id + "\")" : "None";
}

// The ids of meta.json that may name a folder; others are dropped with a warning.
std::vector<std::string> usable_ids(const std::vector<std::string>& ids) {
    std::vector<std::string> kept;
    for (const auto& id : ids) {
        if (auto problem = persistence::folder_name_problem(id, persistence::FolderKind::workspace))
            workspace_log.warn("⚠️ [workspace] Dropping workspace id " + in_quotes(id) + " from metadata: " + *problem);
        else kept.push_back(id);
    }
    return kept;
}

std::optional<std::string> usable_last_active(const std::optional<std::string>& id) {
    // The single id goes through the same filter as the list, so an unusable last active id is
    // logged too and becomes "none" instead of failing the load.
    if (!id || usable_ids({*id}).empty()) return std::nullopt;
    return id;
}

// Copies one workspace file into the new folder under the new id; a missing file is skipped.
template <class Record>
Done stage_file(const fs::path& from_folder, const fs::path& to_folder, const std::string& new_id) {
    auto loaded = persistence::load_from_file<Record>(from_folder / Record::file_name);
    if (!loaded) return std::move(loaded).error();
    if (!*loaded) return std::monostate{};
    auto record = std::move(**loaded);
    // The id is stored inside the record as well as in the folder's name, so a plain copy from "a"
    // to "b" would still say "a" inside.
    record.workspace_id = new_id;
    return persistence::persist_to_file(to_folder / Record::file_name, record);
}

// Writes `make()` to the workspace's file of type Record unless that file exists.
template <class Record, class Make>
Done seed_file(const app::AppPaths& paths, const std::optional<std::string>& user, const std::string& id, Make make) {
    auto repo = persistence::open_workspace_repo<Record>(paths, user, id);
    if (!repo) return std::move(repo).error();
    // The file is loaded and not just looked for: when loading fails, that error is returned and
    // the default does not overwrite what is there. `make` runs only when there is no file, so its
    // cost and its timestamp arise only for a file that is really written.
    auto present = repo->load();
    if (!present) return std::move(present).error();
    if (*present) return std::monostate{};
    return repo->persist(make());
}

}  // namespace

Result<fs::path, ApiError> WorkspaceManager::workspaces_folder() const {
    return persistence::user_scoped_path(paths_, user(), "workspaces");
}

Result<fs::path, ApiError> WorkspaceManager::workspace_folder(const std::string& id) const {
    // The check has to come before the join: in std::filesystem an absolute right-hand side
    // replaces the left one, and paths from this method are handed to recursive deletes.
    if (auto checked = persistence::check_workspace_id(id); !checked) return std::move(checked).error();
    auto root = workspaces_folder();
    if (!root) return std::move(root).error();
    return *root / id;
}

// Brings the metadata in memory, the metadata file and the folders on disk into agreement. A
// failed load is only logged and still counts as success: the caller goes on with the list already
// in memory. Failures while reconciling or committing are returned, so create, rename, delete and
// reset stop on those.
Done WorkspaceManager::load_meta() {
    auto repo = persistence::open_workspace_meta_repo(paths_, user());
    auto file = repo ? repo->load() : Result<std::optional<dtos::WorkspaceMetaFile>, ApiError>(repo.error());
    if (!file) {
        workspace_log.warn("⚠️ [workspace] Failed to load metadata: " + debug_text(file.error()));
        return std::monostate{};
    }
    const bool seeded = !*file;
    auto domain = seeded ? wdm::default_meta_domain()
                         : wdm::normalize_meta_domain({usable_ids((*file)->available), usable_last_active((*file)->last_active)});
    auto reconciled = reconcile_meta_with_disk(std::move(domain));
    if (!reconciled) return std::move(reconciled).error();
    // Committed even when nothing differs, so that a seeded default, dropped ids and folders found
    // on disk reach both the file and the memory before a caller reads the list. Even a plain
    // listing therefore writes the metadata file.
    if (auto committed = commit_meta_state(*reconciled); !committed) return committed;
    if (seeded) workspace_log.warn("[workspace] No workspace metadata found, seeding default.");
    else
        workspace_log.info("[workspace] Loaded metadata (" + std::to_string(reconciled->available.size()) +
                           " available, last active: " + debug_optional(meta_.get_last_active()) + ")");
    return std::monostate{};
}

// Folders can add ids to the list, but a missing folder takes none away here. With "a" and "b"
// listed and folders "b", "c" (holding a file) and "d" (empty) on disk, "c" is added, folder "d"
// is deleted, and "a" stays listed without a folder.
Result<WorkspaceMetaDomain, ApiError> WorkspaceManager::reconcile_meta_with_disk(WorkspaceMetaDomain domain) {
    domain = wdm::normalize_meta_domain(std::move(domain));
    auto root = workspaces_folder();
    if (!root) return std::move(root).error();
    std::error_code ec;
    // Before anything was saved for this user there is no root folder and nothing to compare, so
    // the list stands as it is.
    if (!fs::is_directory(*root, ec)) return domain;
    const auto shown = root->string();
    fs::directory_iterator entries(*root, ec);
    if (ec) return workspace_error("Failed to enumerate workspace root '" + shown + "': " + ec.message());
    std::vector<std::string> found;
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec) return workspace_error("Failed to inspect workspace entry under '" + shown + "': " + ec.message());
        const auto& entry = *entries;
        const auto name = entry.path().filename().string();
        // The backup folder sits among the workspaces and must not be listed as one of them.
        if (!entry.is_directory(ec) || name == persistence::backup_folder_name) continue;
        // A folder whose name cannot be a workspace id is left alone: it is neither listed nor
        // deleted, even when empty.
        if (persistence::folder_name_problem(name, persistence::FolderKind::workspace)) continue;
        auto empty = is_workspace_dir_effectively_empty(entry.path());
        if (!empty) return std::move(empty).error();
        if (!*empty) {
            found.push_back(name);
            continue;
        }
        if (auto failure = remove_everything(entry.path()))
            return workspace_error("Failed to remove empty orphan workspace directory '" + entry.path().string() +
                                   "': " + *failure);
    }
    for (const auto& name : found) domain.add_workspace(name);
    return wdm::normalize_meta_domain(std::move(domain));
}

Done WorkspaceManager::commit_meta_state(const WorkspaceMetaDomain& domain) {
    auto repo = persistence::open_workspace_meta_repo(paths_, user());
    if (!repo) return std::move(repo).error();
    // The file is written before the memory changes. If the save fails, `meta_` keeps the former
    // list and the caller can report the error without undoing anything in memory.
    if (auto saved = repo->persist_with_backup({domain.last_active, domain.available}); !saved) return saved;
    meta_.set(domain);
    return std::monostate{};
}

Done WorkspaceManager::persist_last_active(const std::string& id) {
    // The change is made on a copy, so a failed commit leaves the former last active id in memory.
    auto domain = wdm::normalize_meta_domain(meta_.get());
    domain.last_active = id;
    return commit_meta_state(domain);
}

Result<std::string, ApiError> WorkspaceManager::normalize_workspace_id(std::string_view text) {
    // Trimming comes first, so "  notes " is checked and used as "notes", and text of nothing but
    // white space gets the "required" error instead of a complaint about its characters.
    const std::string id(vozira_shared::utils::trim_white_space(text));
    if (id.empty()) return workspace_error("Workspace id is required");
    if (auto checked = persistence::check_workspace_id(id); !checked) return std::move(checked).error();
    return id;
}

bool WorkspaceManager::is_listed_or_active(const std::string& id) const {
    const auto listed = meta_.get_available();
    // The active workspace counts even when the metadata does not list it, which can happen when
    // the metadata failed to load. Its id can then still be renamed or reset, and cannot be
    // created a second time.
    return std::find(listed.begin(), listed.end(), id) != listed.end() || active_.get().id == id;
}

Done WorkspaceManager::ensure_workspace_exists(const std::string& id) const {
    if (!is_listed_or_active(id)) return workspace_error("Workspace " + in_quotes(id) + " does not exist");
    return std::monostate{};
}

Done WorkspaceManager::ensure_workspace_available(const std::string& id) const {
    if (is_listed_or_active(id)) return workspace_error("Workspace " + in_quotes(id) + " already exists");
    return std::monostate{};
}

Done WorkspaceManager::ensure_workspace_is_not_default(const std::string& id, std::string_view action) {
    if (id == wdm::default_workspace_id)
        return workspace_error("Cannot " + std::string(action) + " the default workspace");
    return std::monostate{};
}

Result<bool, ApiError> WorkspaceManager::is_workspace_dir_effectively_empty(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) return workspace_error("Failed to inspect workspace directory '" + folder.string() + "': " + ec.message());
    // Only a folder without a single entry is empty. The look goes one level deep, so a hidden
    // file or an empty subfolder is enough to keep the folder from being cleaned away.
    return entries == fs::directory_iterator();
}

// Success does not mean that the folder is gone: one with content is left untouched and reported
// the same way as a missing one. Callers that need the name free must therefore look again with
// exists_at afterwards, as create and the rename staging do.
Done WorkspaceManager::cleanup_empty_workspace_dir_if_present_for_path(const fs::path& folder) {
    if (!exists_at(folder)) return std::monostate{};
    auto empty = is_workspace_dir_effectively_empty(folder);
    if (!empty) return std::move(empty).error();
    if (!*empty) return std::monostate{};
    if (auto failure = remove_everything(folder))
        return workspace_error("Failed to clean empty workspace directory '" + folder.string() + "': " + *failure);
    return std::monostate{};
}

// Loading also makes the workspace the active one: it sets the active id and name and records the
// id as last active, so it must not be used for a mere look at a file. A workspace without a file
// is not an error; its default files are written on the spot, which is also how a reset workspace
// gets its content back.
Result<dtos::WorkspaceFile, ApiError> WorkspaceManager::load_from_repo(std::optional<std::string> requested) {
    const auto id = requested.value_or(std::string(wdm::default_workspace_id));
    auto repo = persistence::open_workspace_repo<dtos::WorkspaceFile>(paths_, user(), id);
    if (!repo) return std::move(repo).error();
    auto loaded = repo->load();
    if (!loaded) return std::move(loaded).error();
    dtos::WorkspaceFile file;
    if (!*loaded) {
        workspace_log.warn("[workspace] No workspace file found for " + in_quotes(id) + ", using empty default.");
        file = build_default_workspace_file(id);
        // Seeding comes before the active state is touched, so when the files cannot be written
        // the former workspace stays active.
        if (auto seeded = seed_workspace_files(id); !seeded) return std::move(seeded).error();
        active_.set({id, std::string(wdm::default_workspace_name)});
        // The id has to be in `meta_` before the last active id is recorded below, because that
        // step commits a copy of what `meta_` holds.
        meta_.add_workspace(id);
    } else {
        file = std::move(**loaded);
        // The folder names the workspace: a file copied from another folder must not send
        // the later saves there. The next save corrects the file.
        if (file.workspace_id != id)
            workspace_log.warn("⚠️ [workspace] Workspace file in folder " + in_quotes(id) + " names workspace " +
                               in_quotes(file.workspace_id) + "; keeping " + in_quotes(id) + ".");
        file.workspace_id = id;
        active_.set({id, file.name});
        workspace_log.info("[workspace] Loaded workspace: " + id);
    }
    if (auto recorded = persist_last_active(id); !recorded) return std::move(recorded).error();
    return file;
}

Done WorkspaceManager::persist_to_repo() {
    // Id and name are taken in one copy, so the file opened, the record written and the last
    // active id all speak of the same workspace.
    const auto active = active_.get();
    auto windows = windows_.records();
    if (!windows) return std::move(windows).error();
    auto repo = persistence::open_workspace_repo<dtos::WorkspaceFile>(paths_, user(), active.id);
    if (!repo) return std::move(repo).error();
    const dtos::WorkspaceFile file{active.id, active.name, std::move(windows).value(), dtos::Timestamps::now()};
    if (auto saved = repo->persist_with_backup(file); !saved) return saved;
    workspace_log.info("[workspace] Persisted workspace " + in_quotes(active.id) + ".");
    // Recorded only after the workspace file is saved, so a failed save does not touch the
    // metadata.
    return persist_last_active(active.id);
}

// Must run while the workspace being left is still active, since the saves go to the active id's
// files. The first failure ends the chain, and the callers then give up the switch or rename
// before anything is replaced.
Done WorkspaceManager::persist_runtime_state_for_switch() {
    if (auto layouts = caches_.dock_layouts.persist_all_from_cache(); !layouts) return layouts;
    if (auto panels = caches_.panels.persist_all_from_cache(); !panels) return panels;
    if (auto shells = caches_.shells.persist_all_from_cache(); !shells) return shells;
    return persist_to_repo();
}

// The main window must be open and not on its way out. Without it, or while it closes, the
// autosave has no stable runtime state to write.
bool main_window_works(OpenWindows& windows, const state::AppRuntime& runtime) {
    const auto open = windows.labels();
    return std::find(open.begin(), open.end(), "main") != open.end() && !runtime.is_closing("main");
}

// False means that nothing was tried because a switch, reset or rename is under way; the call
// never waits for one. True means the round is over, even if nothing needed saving or a save
// failed, as failures are only logged.
bool WorkspaceManager::save_unsaved_caches() {
    const auto turn = runtime_changes_.try_take();
    // Both guards are held until the method returns, so neither the active id nor the workspace's
    // folder can be moved by a switch or rename halfway through the three saves.
    const std::unique_lock rename(renaming_, std::try_to_lock);
    if (!turn || !rename) return false;
    if (!main_window_works(windows_, runtime_)) return true;
    // Each cache is saved on its own: a failure of the dock layouts does not keep the panels and
    // window shells from being written. This differs from the save before a switch, which stops at
    // the first error.
    const auto save = [](auto& cache, std::string_view what) {
        if (!cache.unsaved()) return;
        if (auto saved = cache.persist_all_from_cache(); !saved)
            workspace_log.error("[workspace] ❌ Autosave of the " + std::string(what) + " failed: " +
                                debug_text(saved.error()));
    };
    save(caches_.dock_layouts, "dock layouts");
    save(caches_.panels, "panel states");
    save(caches_.shells, "window shells");
    return true;
}

// Files that exist are kept, so a call on a half-filled folder only completes it. No panel state
// file is written here; loading a workspace copes with its absence by clearing the panel cache.
Done WorkspaceManager::seed_workspace_files(const std::string& id) {
    const auto user_name = user();
    if (auto done = seed_file<dtos::WorkspaceFile>(paths_, user_name, id, [&] { return build_default_workspace_file(id); });
        !done)
        return done;
    if (auto done = seed_file<dtos::AllWindowsDockviewLayoutFile>(paths_, user_name, id,
                                                                  [&] { return default_dockview_file(id); });
        !done)
        return done;
    return seed_file<dtos::AllWindowsWindowShellLayoutFile>(paths_, user_name, id,
                                                            [&] { return default_window_shell_file(id); });
}

dtos::WorkspaceFile WorkspaceManager::build_default_workspace_file(const std::string& id) {
    // The live main window's record is preferred, so a new workspace starts with the main window
    // as it stands now. The gaps are then filled: a record with title "Home" and a blank url keeps
    // "Home" and gets "/main". An empty title counts as present and is kept; only a missing one is
    // replaced.
    auto live = windows_.record("main");
    auto window = live ? std::move(live).value() : default_window_file();
    if (!window.title) window.title = "main";
    if (!window.url || vozira_shared::utils::trim_white_space(*window.url).empty()) window.url = "/main";
    return {id, std::string(wdm::default_workspace_name), {std::move(window)}, dtos::Timestamps::now()};
}

Done WorkspaceManager::restore_reset_all_backup(const fs::path& workspaces, const fs::path& backup) {
    // The half-made new folder has to go first, because a folder cannot be renamed onto one that
    // has content.
    if (exists_at(workspaces))
        if (auto failure = remove_everything(workspaces))
            return workspace_error("Failed to clean partially reset workspace root '" + workspaces.string() +
                                   "': " + *failure);
    // No backup means there was no workspaces folder when the reset began, so removing the new one
    // has already restored the earlier state.
    if (!exists_at(backup)) return std::monostate{};
    std::error_code ec;
    fs::rename(backup, workspaces, ec);
    if (ec) return workspace_error("Failed to restore workspace reset backup '" + backup.string() + "': " + ec.message());
    return std::monostate{};
}

Result<std::vector<WorkspaceSummaryDto>, ApiError> WorkspaceManager::list() {
    // A listing should still answer when the disk cannot be synced, so the failure is logged and
    // the list in memory is used.
    if (auto synced = load_meta(); !synced)
        workspace_log.warn("[workspace] Failed to sync metadata before list: " + debug_text(synced.error()));
    const auto active = active_.get().id;
    auto ids = meta_.get_available();
    // The default and the active workspace are shown even when the metadata lacks them. They may
    // now appear twice: with "a" and "b" listed and "b" active, "b" is in the list two times.
    // Sorting puts equal ids side by side, which std::unique needs to drop the repeats.
    ids.emplace_back(wdm::default_workspace_id);
    ids.push_back(active);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<WorkspaceSummaryDto> summaries;
    for (auto& id : ids) summaries.push_back({id, id == active});
    return summaries;
}

Result<WorkspaceSummaryDto, ApiError> WorkspaceManager::create(const std::string& text) {
    if (auto synced = load_meta(); !synced) return std::move(synced).error();
    auto id = normalize_workspace_id(text);
    if (!id) return std::move(id).error();
    if (is_listed_or_active(*id)) return workspace_error("Workspace " + in_quotes(*id) + " already exists");
    auto folder = workspace_folder(*id);
    if (!folder) return std::move(folder).error();
    // An empty leftover folder does not block the name. One with content does, and the check below
    // catches it even when the metadata did not list it.
    if (auto cleaned = cleanup_empty_workspace_dir_if_present_for_path(*folder); !cleaned)
        return std::move(cleaned).error();
    if (exists_at(*folder)) return workspace_error("Workspace " + in_quotes(*id) + " already exists on disk");
    if (auto created = commit_created_workspace(*id); !created) {
        // Deleting the folder is allowed here because the check above found nothing under this
        // name: whatever is in it now was written by this attempt.
        cleanup_staged_workspace_dir(*id);
        return std::move(created).error();
    }
    return WorkspaceSummaryDto{*id, false};
}

Done WorkspaceManager::commit_created_workspace(const std::string& id) {
    // Files first, metadata second: the id is listed only once its files are in place, and a
    // failure in either step is cleaned up by create.
    if (auto seeded = seed_workspace_files(id); !seeded) return seeded;
    return commit_meta_state(wdm::build_created_meta_domain(meta_.get(), id));
}

Result<WorkspaceSummaryDto, ApiError> WorkspaceManager::rename(const std::string& old_text,
                                                               const std::string& new_text) {
    // Held to the end, so the autosave, which only tries this lock, skips its round instead of
    // writing into a folder that is being copied or removed.
    const std::lock_guard renaming(renaming_);
    if (auto synced = load_meta(); !synced) return std::move(synced).error();
    auto old_id = normalize_workspace_id(old_text);
    if (!old_id) return std::move(old_id).error();
    auto new_id = normalize_workspace_id(new_text);
    if (!new_id) return std::move(new_id).error();
    if (auto exists = ensure_workspace_exists(*old_id); !exists) return std::move(exists).error();
    if (auto guarded = ensure_workspace_is_not_default(*old_id, "rename"); !guarded) return std::move(guarded).error();
    const bool was_active = active_.get().id == *old_id;
    // Renaming to the same id succeeds without touching anything. It has to be answered before the
    // availability check, which would refuse the id as already taken by itself.
    if (*new_id == *old_id) return WorkspaceSummaryDto{*new_id, was_active};
    if (auto guarded = ensure_workspace_is_not_default(*new_id, "rename to"); !guarded)
        return std::move(guarded).error();
    if (auto free = ensure_workspace_available(*new_id); !free) return std::move(free).error();
    // The copies are made from the files on disk, so what the caches and windows of the active
    // workspace hold must be written first or the new folder would get old content.
    if (was_active)
        if (auto saved = persist_runtime_state_for_switch(); !saved) return std::move(saved).error();
    if (auto staged = stage_renamed_workspace_files(*old_id, *new_id); !staged) return std::move(staged).error();
    // This commit is the turning point. Before it the old folder is untouched and a failure only
    // costs the new copy; after it the new id is the valid one, so trouble with removing the old
    // folder is merely logged.
    if (auto renamed = commit_meta_state(wdm::build_renamed_meta_domain(meta_.get(), *old_id, *new_id)); !renamed) {
        cleanup_staged_workspace_dir(*new_id);
        return std::move(renamed).error();
    }
    if (auto removed = remove_workspace_dir(*old_id); !removed)
        workspace_log.warn("[workspace] Failed to remove old workspace directory " + in_quotes(*old_id) +
                           " after rename: " + debug_text(removed.error()));
    if (was_active) {
        // The caches are keyed by workspace id and read with the active id, so both have to move.
        // After a rename from "a" to "b", entries left under "a" would no longer be found.
        active_.set_id(*new_id);
        caches_.dock_layouts.rename_workspace(*old_id, *new_id);
        caches_.panels.rename_workspace(*old_id, *new_id);
        caches_.shells.rename_workspace(*old_id, *new_id);
    }
    return WorkspaceSummaryDto{*new_id, was_active};
}

Done WorkspaceManager::stage_renamed_workspace_files(const std::string& old_id, const std::string& new_id) {
    auto from = workspace_folder(old_id);
    if (!from) return std::move(from).error();
    auto to = workspace_folder(new_id);
    if (!to) return std::move(to).error();
    // A listed workspace may have no folder yet. There is nothing to copy then, and the rename
    // goes on with the metadata alone.
    if (!exists_at(*from)) return std::monostate{};
    if (auto cleaned = cleanup_empty_workspace_dir_if_present_for_path(*to); !cleaned) return cleaned;
    if (exists_at(*to)) return workspace_error("Workspace " + in_quotes(new_id) + " already exists on disk");
    std::error_code ec;
    fs::create_directories(*to, ec);
    if (ec)
        return workspace_error("Failed to prepare workspace " + in_quotes(new_id) +
                               " rename staging directory: " + ec.message());
    // Each copy runs only if the one before succeeded. Just these four kinds of file are carried
    // over, and the old folder is deleted after the rename, so a new kind of workspace file has to
    // be added to this chain or it is lost.
    Done staged = stage_file<dtos::WorkspaceFile>(*from, *to, new_id);
    if (staged) staged = stage_file<dtos::AllWindowsDockviewLayoutFile>(*from, *to, new_id);
    if (staged) staged = stage_file<dtos::PanelsStateFile>(*from, *to, new_id);
    if (staged) staged = stage_file<dtos::AllWindowsWindowShellLayoutFile>(*from, *to, new_id);
    // The partial folder is removed so that a second attempt does not find the name taken. The
    // outcome of the removal is ignored, because the caller needs the copy error.
    if (!staged) (void)remove_everything(*to);
    return staged;
}

Done WorkspaceManager::remove_workspace_dir(const std::string& id) {
    auto folder = workspace_folder(id);
    if (!folder) return std::move(folder).error();
    if (!exists_at(*folder)) return std::monostate{};
    if (auto failure = remove_everything(*folder))
        return workspace_error("Failed to remove workspace " + in_quotes(id) + ": " + *failure);
    return std::monostate{};
}

void WorkspaceManager::cleanup_staged_workspace_dir(const std::string& id) {
    // Runs after something else has failed, so its own failure is only logged and the caller
    // returns the first error.
    if (auto removed = remove_workspace_dir(id); !removed)
        workspace_log.warn("[workspace] Failed to clean staged workspace " + in_quotes(id) +
                           " after rename error: " + debug_text(removed.error()));
}

Done WorkspaceManager::delete_workspace(const std::string& text) {
    if (auto synced = load_meta(); !synced) return synced;
    auto id = normalize_workspace_id(text);
    if (!id) return std::move(id).error();
    if (auto exists = ensure_workspace_exists(*id); !exists) return exists;
    if (auto guarded = ensure_workspace_is_not_default(*id, "delete"); !guarded) return guarded;
    // The open windows and caches belong to the active workspace, and a later save would bring its
    // folder back, so it has to be left first.
    if (active_.get().id == *id) return workspace_error("Cannot delete the active workspace. Switch first.");
    auto folder = workspace_folder(*id);
    if (!folder) return std::move(folder).error();
    // The folder goes before the list entry. In the other order, a failed delete would leave a
    // folder with content that the next metadata sync adds to the list again; this way the id
    // simply stays listed.
    if (exists_at(*folder))
        if (auto failure = remove_everything(*folder))
            return workspace_error("Failed to delete workspace " + in_quotes(*id) + ": " + *failure);
    return commit_meta_state(wdm::build_deleted_meta_domain(meta_.get(), *id));
}

asio::awaitable<Result<WorkspaceSummaryDto, ApiError>> WorkspaceManager::switch_runtime(std::string target) {
    // The turn lives in the coroutine's frame and is held across the suspensions below until the
    // switch ends, so another switch, a reset or the autosave cannot step in between. `target` is
    // taken by value for the same reason: it must outlast the caller's string.
    auto turn = co_await runtime_changes_.take();
    auto go_on = leave_for(target);
    if (!go_on) co_return std::move(go_on).error();
    if (!*go_on) co_return WorkspaceSummaryDto{target, true};
    co_return co_await apply_runtime_workspace(target);
}

// The part of a switch that runs without suspending. The answer is true when the target has been
// loaded and its windows are still to be applied, and false when it was active already, in which
// case nothing is saved or reopened.
Result<bool, ApiError> WorkspaceManager::leave_for(const std::string& target) {
    if (auto synced = load_meta(); !synced) return std::move(synced).error();
    // Taken as sent (no trimming), but never as a path: refused before anything is written.
    if (auto checked = persistence::check_workspace_id(target); !checked) return std::move(checked).error();
    if (active_.get().id == target) return false;
    // Saving has to come before loading the target, because the load moves the active id and the
    // old workspace's state would then be written under the new one.
    if (auto flushed = persist_runtime_state_for_switch(); !flushed) return std::move(flushed).error();
    if (auto loaded = load_from_repo(target); !loaded) return std::move(loaded).error();
    workspace_log.info("[workspace] Switched to workspace " + in_quotes(target));
    return true;
}

// Brings caches and windows in line with a workspace; switch and both resets end here. `id` is a
// reference, so callers must await the result while their string is alive, as they do by keeping
// it in their own frame.
asio::awaitable<Result<WorkspaceSummaryDto, ApiError>> WorkspaceManager::apply_runtime_workspace(const std::string& id) {
    auto loaded = load_runtime_workspace(id);
    if (!loaded) co_return std::move(loaded).error();
    if (auto synced = co_await sync_runtime_windows(*loaded); !synced)
        co_return std::move(synced).error();
    co_return WorkspaceSummaryDto{id, true};
}

Result<WorkspaceManager::LoadedWorkspace, ApiError> WorkspaceManager::load_runtime_workspace(const std::string& id) {
    // This sets the active id, and it has to come first: the loads below take no id and read the
    // files of whichever workspace is active.
    auto workspace = load_from_repo(id);
    if (!workspace) return std::move(workspace).error();
    auto layouts = caches_.dock_layouts.load_from_repo();
    if (!layouts) return std::move(layouts).error();
    // The folder names the workspace, whatever id a file inside it carries.
    if (*layouts) {
        (*layouts)->workspace_id = id;
        caches_.dock_layouts.hydrate_cache_from_file(**layouts);
    } else {
        // Without a file the cache is cleared, so layouts from before the switch do not show up in
        // the new workspace.
        caches_.dock_layouts.clear_cache();
    }
    auto panels = caches_.panels.load_from_repo();
    if (!panels) return std::move(panels).error();
    if (!*panels) caches_.panels.clear_cache();
    auto shells = caches_.shells.load_from_repo();
    if (!shells) return std::move(shells).error();
    if (*shells) {
        (*shells)->workspace_id = id;
        caches_.shells.hydrate_cache_from_file(**shells);
    } else {
        caches_.shells.empty_cache();
    }
    return LoadedWorkspace{std::move(workspace).value(), std::move(layouts).value(), std::move(panels).value(),
                           std::move(shells).value()};
}

namespace {

// Windows that stay through every switch: the main window reloads its own page, and the
// login window belongs to no workspace.
bool stays_open(const std::string& label) { return label == "main" || label == "login"; }

std::optional<vozira_shared::json::JsonValue> as_json(const auto& value) {
    // A value that cannot be written as JSON becomes "none", so the window opens without that part
    // of its stored state instead of the whole switch failing.
    try {
        return vozira_shared::json::write_value(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The page bootstrap of a window the target opens: its stored layouts, panels and shell.
wdm::WindowContext bootstrap_for(const WorkspaceManager::LoadedWorkspace& loaded, const dtos::WindowFile& window) {
    // A part that has no file, or no entry for this window, stays unset in the context; the window
    // is opened all the same.
    wdm::WindowContext context;
    context.label = window.label;
    context.workspace_id = loaded.workspace.workspace_id;
    if (const auto& layouts = loaded.layouts)
        if (auto stored = layouts->dockview_layouts.find(window.label); stored != layouts->dockview_layouts.end())
            context.dockview_layouts = as_json(stored->second.layouts);
    if (loaded.panels) context.panel_state_map = panel_state_context_for_window(*loaded.panels, window.label);
    if (const auto& shells = loaded.shells)
        if (auto stored = shells->window_shell_layouts.find(window.label); stored != shells->window_shell_layouts.end())
            context.window_shell_layout = as_json(stored->second.snapshot);
    return context;
}

}  // namespace

// g++ 12 at -O1 pairs the coroutine frame's aligned allocation inside Boost.Asio with its
// sized delete and warns of a mismatch that is not there: the frame is freed by the
// allocator's own matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<Done> WorkspaceManager::sync_runtime_windows(const LoadedWorkspace& loaded) {
    // With main, "x" and "y" open and a target of main, "y" and "z", "x" is closed, "z" is opened
    // and "y" stays. The order matters: the leaving windows' panels and sources are released while
    // their labels are still known, then they are closed, and only then are new windows opened.
    const auto leaving = windows_not_in(loaded);
    co_await clear_runtime_window_state(leaving);
    const auto openings = close_windows(leaving, loaded);
    // The first window that fails to open ends the loop, and those after it are not tried. The
    // windows closed before are not brought back.
    for (const auto& [window, context] : openings)
        if (auto opened = co_await windows_.open_window(window, window.label, window.url, context); !opened)
            co_return opened;
    co_return std::monostate{};
}

asio::awaitable<void> WorkspaceManager::clear_runtime_window_state(const std::vector<std::string>& leaving) {
    for (const auto& label : leaving) caches_.panels.remove_window_from_cache(label);
    // The release hook is optional; without it only the panel entries are dropped.
    if (!release_sources_) co_return;
    for (const auto& label : leaving) co_await release_sources_(label);
    // The main window is never among the leaving ones, yet its page is reloaded on a switch, so
    // its sources are released here as well.
    const std::string main = "main";
    co_await release_sources_(main);
}
#pragma GCC diagnostic pop

std::vector<std::string> WorkspaceManager::windows_not_in(const LoadedWorkspace& loaded) const {
    std::set<std::string> targets;
    for (const auto& window : loaded.workspace.windows) targets.insert(window.label);
    std::vector<std::string> leaving;
    // The main and login windows are left out even when the target does not name them, so a
    // workspace file without them cannot close them.
    for (const auto& label : windows_.labels())
        if (!stays_open(label) && !targets.contains(label)) leaving.push_back(label);
    return leaving;
}

std::vector<WorkspaceManager::Opening> WorkspaceManager::close_windows(const std::vector<std::string>& leaving,
                                                                       const LoadedWorkspace& loaded) {
    for (const auto& label : leaving) {
        // Leave for one close is given before the close is requested. The result of the request is
        // ignored, so one window that cannot be closed does not hold up the rest.
        runtime_.allow_close_once(label);
        (void)windows_.request_close(label);
    }
    // The labels are read anew because time has passed since the leaving windows were worked out:
    // sources were awaited and closes requested. A target window is opened only if it is not there
    // at this moment.
    const auto open_labels = windows_.labels();
    const std::set<std::string> open(open_labels.begin(), open_labels.end());
    std::vector<Opening> openings;
    for (const auto& window : loaded.workspace.windows)
        if (window.label != "main" && !open.contains(window.label))
            openings.push_back({window, bootstrap_for(loaded, window)});
    return openings;
}

Done WorkspaceManager::ensure_workspace_present_in_metadata(const std::string& id,
                                                           std::optional<std::string> last_active) {
    auto domain = wdm::build_created_meta_domain(meta_.get(), id);
    // An id is passed only when the active workspace was reset; otherwise the last active id is
    // left to the metadata as built above.
    if (last_active) domain.last_active = std::move(last_active);
    return commit_meta_state(domain);
}

asio::awaitable<Result<WorkspaceSummaryDto, ApiError>> WorkspaceManager::reset_runtime(std::string text) {
    auto turn = co_await runtime_changes_.take();
    auto reset = reset_files(text);
    // An error goes straight back, and so does the reset of a workspace that is not active: no
    // window shows it, and its default files are written when it is next loaded.
    if (!reset || !reset->is_active) co_return reset;
    co_return co_await apply_runtime_workspace(reset->workspace_id);
}

Result<WorkspaceSummaryDto, ApiError> WorkspaceManager::reset_files(const std::string& text) {
    if (auto synced = load_meta(); !synced) return std::move(synced).error();
    auto id = normalize_workspace_id(text);
    if (!id) return std::move(id).error();
    if (auto exists = ensure_workspace_exists(*id); !exists) return std::move(exists).error();
    // Unlike delete, a reset accepts the default and the active workspace. The runtime state is
    // not saved first, since that would write back the very content being discarded.
    const bool was_active = active_.get().id == *id;
    auto folder = workspace_folder(*id);
    if (!folder) return std::move(folder).error();
    if (exists_at(*folder))
        if (auto failure = remove_everything(*folder))
            return workspace_error("Failed to reset workspace " + in_quotes(*id) + ": " + *failure);
    // The id must stay listed although its folder is gone. For the active workspace it is recorded
    // as last active too, so a restart comes back to it.
    if (auto listed = ensure_workspace_present_in_metadata(*id, was_active ? std::optional(*id) : std::nullopt);
        !listed)
        return std::move(listed).error();
    return WorkspaceSummaryDto{*id, was_active};
}

asio::awaitable<Result<WorkspaceSummaryDto, ApiError>> WorkspaceManager::reset_all_runtime() {
    // The turn covers both the exchange of the folders and the reload of the windows, so the
    // autosave cannot write the old caches into the fresh folder.
    auto turn = co_await runtime_changes_.take();
    if (auto replaced = replace_all_workspaces(); !replaced) co_return std::move(replaced).error();
    const std::string id(wdm::default_workspace_id);
    co_return co_await apply_runtime_workspace(id);
}

Done WorkspaceManager::replace_all_workspaces() {
    auto meta_repo = persistence::open_workspace_meta_repo(paths_, user());
    if (!meta_repo) return std::move(meta_repo).error();
    const fs::path root = meta_repo->file().parent_path();
    // The suffix is added to the folder's own name, so "data/ws" gets the backup
    // "data/ws.reset_backup": beside the root and not inside it, where it would be moved along
    // with what it is meant to keep.
    const fs::path backup = fs::path(root).concat(".reset_backup");
    // A backup left by an earlier reset would block the rename below, so it is cleared first,
    // while the current workspaces are still in place.
    if (exists_at(backup))
        if (auto failure = remove_everything(backup))
            return workspace_error("Failed to clear workspace reset backup '" + backup.string() + "': " + *failure);
    if (exists_at(root)) {
        std::error_code ec;
        // Renaming sets the old workspaces aside in one step, without copying. If it fails, the
        // root is still where it was and there is nothing to restore.
        fs::rename(root, backup, ec);
        if (ec) return workspace_error("Failed to stage workspace reset '" + root.string() + "': " + ec.message());
    }
    // Put the old workspaces back; should that fail too, they stay in the backup folder.
    auto restore = [&] { (void)restore_reset_all_backup(root, backup); };
    if (auto created = vozira_shared::utils::ensure_private_folder(root); !created) {
        restore();
        return workspace_error("Failed to recreate workspaces directory: " + created.error());
    }
    // The commit changes the memory only after its file is written, so on failure the old list in
    // memory matches the folders put back by the restore.
    if (auto committed = commit_meta_state(wdm::default_meta_domain()); !committed) {
        restore();
        return committed;
    }
    // The new state is already in force at this point, so a backup that cannot be deleted is
    // logged and does not fail the reset. The next reset tries again to clear it.
    if (exists_at(backup))
        if (auto failure = remove_everything(backup))
            workspace_log.warn("[workspace] Reset-all completed but failed to clean backup '" + backup.string() +
                               "': " + *failure);
    return std::monostate{};
}

}  // namespace vozira_kelvo::services::window_services
