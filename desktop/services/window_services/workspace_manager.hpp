#pragma once
// WorkspaceManager: a user's named workspaces on disk and in the two workspace states. It
// keeps meta.json in step with the workspace folders, loads and saves the active
// workspace's window list, seeds new workspaces, serves the catalogue (list, create,
// rename, delete), and switches and resets the running workspace with its caches and
// windows. Every metadata change writes meta.json before the state changes.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/app/app_handle.hpp"
#include "desktop/app/one_at_a_time.hpp"
#include "desktop/domain/workspace_dm/workspace_dtos.hpp"
#include "desktop/domain/workspace_dm/workspace_meta_dm.hpp"
#include "desktop/infra/persistence/dtos/workspace_files.hpp"
#include "desktop/services/general_services/dockview_manager.hpp"
#include "desktop/services/general_services/panel_state_manager.hpp"
#include "desktop/services/window_services/open_windows.hpp"
#include "desktop/services/window_services/window_shell_manager.hpp"
#include "desktop/state/app_runtime.hpp"
#include "desktop/state/session_state.hpp"
#include "desktop/state/workspace_state/workspace_meta_state.hpp"
#include "desktop/state/workspace_state/workspace_state.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::services::window_services {

using Done = Result<std::monostate, ApiError>;
using domain::workspace_dm::WorkspaceMetaDomain;
using domain::workspace_dm::WorkspaceSummaryDto;

// The caches of the pages' state that follow the active workspace.
struct WorkspaceCaches {
    general_services::DockviewManager& dock_layouts;
    general_services::PanelStateManager& panels;
    WindowShellManager& shells;

    // Every workspace's entries gone: nothing one trader arranged reaches the next.
    void clear_all() {
        dock_layouts.clear_cache();
        panels.clear_cache();
        shells.empty_cache();
    }
};

// Whether the main window is open and not closing. Only then may the caches be written
// outside a switch: the main window's close writes them itself, and a write after its
// pop-outs have closed would drop their layouts from the files.
bool main_window_works(OpenWindows& windows, const state::AppRuntime& runtime);

class WorkspaceManager {
public:
    // A workspace made active, with the files its windows start from.
    struct LoadedWorkspace {
        infra::persistence::dtos::WorkspaceFile workspace;
        std::optional<infra::persistence::dtos::AllWindowsDockviewLayoutFile> layouts;
        std::optional<infra::persistence::dtos::PanelsStateFile> panels;
        std::optional<infra::persistence::dtos::AllWindowsWindowShellLayoutFile> shells;
    };

    WorkspaceManager(state::WorkspaceState& active, state::WorkspaceMetaState& meta, const state::SessionState& session,
                     const app::AppPaths& paths, OpenWindows& windows, state::AppRuntime& runtime,
                     WorkspaceCaches caches)
        : active_(active),
          meta_(meta),
          session_(session),
          paths_(paths),
          windows_(windows),
          runtime_(runtime),
          caches_(caches) {}

    // Reads meta.json (or seeds it), reconciles it with the folders and writes it back. A
    // file that cannot be read is only logged and changes nothing.
    Done load_meta();
    Result<WorkspaceMetaDomain, ApiError> reconcile_meta_with_disk(WorkspaceMetaDomain domain);

    // Writes meta.json from `domain`, then makes it the state.
    Done commit_meta_state(const WorkspaceMetaDomain& domain);
    Done persist_last_active(const std::string& id);

    // The trimmed id, refused when empty or not usable as a folder name.
    static Result<std::string, ApiError> normalize_workspace_id(std::string_view text);
    Done ensure_workspace_exists(const std::string& id) const;
    Done ensure_workspace_available(const std::string& id) const;
    static Done ensure_workspace_is_not_default(const std::string& id, std::string_view action);
    static Result<bool, ApiError> is_workspace_dir_effectively_empty(const std::filesystem::path& folder);
    static Done cleanup_empty_workspace_dir_if_present_for_path(const std::filesystem::path& folder);

    // Makes the workspace (default "default") active, seeding it when it has no window
    // list, and records it as last active.
    Result<infra::persistence::dtos::WorkspaceFile, ApiError> load_from_repo(std::optional<std::string> id);
    // Writes the open windows into the active workspace's workspace.json.
    Done persist_to_repo();
    // Writes the default workspace.json, dockview.json and window_shell.json where missing.
    Done seed_workspace_files(const std::string& id);
    infra::persistence::dtos::WorkspaceFile build_default_workspace_file(const std::string& id);

    // After a failed reset of all workspaces: the workspaces folder as it was before, from
    // the copy taken first (none taken: the partial folder is only removed).
    static Done restore_reset_all_backup(const std::filesystem::path& workspaces, const std::filesystem::path& backup);

    // What releases a window's market-data sources at the worker; a switch awaits it for
    // every window leaving the running workspace and for the main window, whose page reloads.
    using WindowSourceRelease = std::function<boost::asio::awaitable<void>(std::string label)>;
    void set_window_source_release(WindowSourceRelease release) { release_sources_ = std::move(release); }

    // The catalogue commands.
    Result<std::vector<WorkspaceSummaryDto>, ApiError> list();
    Result<WorkspaceSummaryDto, ApiError> create(const std::string& text);
    // Renaming the active workspace writes its cached page state first and moves the
    // cache to the new id, so the reloaded pages find what they showed.
    Result<WorkspaceSummaryDto, ApiError> rename(const std::string& old_text, const std::string& new_text);
    Done delete_workspace(const std::string& text);

    // Writes the active workspace and its caches, makes `target` (taken as sent) active,
    // reloads the caches from its files and brings the windows in line with it.
    boost::asio::awaitable<Result<WorkspaceSummaryDto, ApiError>> switch_runtime(std::string target);
    // The active workspace's dock layouts, panels, shells and windows, written in that order.
    Done persist_runtime_state_for_switch();
    // The autosave's write: each cache changed since it was last written, for the active
    // workspace, while the main window works. False, with nothing written, while a switch,
    // reset or rename runs (each writes the caches itself and moves them).
    bool save_unsaved_caches();
    // Makes `id` active, reloads the three caches from its files, closes the windows it
    // does not have and opens the ones it has.
    // `id` must outlive the task (the caller awaits it).
    boost::asio::awaitable<Result<WorkspaceSummaryDto, ApiError>> apply_runtime_workspace(const std::string& id);
    // Deletes the workspace's files; the active one starts again from the defaults at once.
    boost::asio::awaitable<Result<WorkspaceSummaryDto, ApiError>> reset_runtime(std::string text);
    // Replaces every workspace of the user by a fresh "default", which becomes active; the
    // old folder comes back when the new one cannot be written.
    boost::asio::awaitable<Result<WorkspaceSummaryDto, ApiError>> reset_all_runtime();

private:
    std::optional<std::string> user() const { return session_.username(); }
    Result<std::filesystem::path, ApiError> workspaces_folder() const;
    Result<std::filesystem::path, ApiError> workspace_folder(const std::string& id) const;
    Done commit_created_workspace(const std::string& id);
    // Makes `id` active and fills the three caches from its files.
    Result<LoadedWorkspace, ApiError> load_runtime_workspace(const std::string& id);
    boost::asio::awaitable<Done> sync_runtime_windows(const LoadedWorkspace& loaded);
    // A window the target has and the screen has not, with its page bootstrap.
    struct Opening {
        infra::persistence::dtos::WindowFile window;
        domain::workspace_dm::WindowContext context;
    };
    // The open windows the target lacks.
    std::vector<std::string> windows_not_in(const LoadedWorkspace& loaded) const;
    // Closes the windows leaving; the target's windows to open, in stored order.
    std::vector<Opening> close_windows(const std::vector<std::string>& leaving, const LoadedWorkspace& loaded);
    // The switch's file work: the old workspace written, the target made active; false
    // when the target is active already and nothing was done.
    Result<bool, ApiError> leave_for(const std::string& target);
    // A reset's file work: the workspace's folder deleted and the id listed again.
    Result<WorkspaceSummaryDto, ApiError> reset_files(const std::string& text);
    // The reset of all on disk: a fresh workspaces folder with fresh metadata.
    Done replace_all_workspaces();
    // What the windows leaving the running workspace held (their cached panels and their
    // market-data sources), and the sources of the main window: its page reloads, and the
    // reload voids the old page's calls, so nothing else would release them. Done before
    // the switch answers, so the reloaded page subscribes afresh.
    boost::asio::awaitable<void> clear_runtime_window_state(const std::vector<std::string>& leaving);
    Done ensure_workspace_present_in_metadata(const std::string& id, std::optional<std::string> last_active);
    Done stage_renamed_workspace_files(const std::string& old_id, const std::string& new_id);
    Done remove_workspace_dir(const std::string& id);
    void cleanup_staged_workspace_dir(const std::string& id);
    bool is_listed_or_active(const std::string& id) const;

    state::WorkspaceState& active_;
    state::WorkspaceMetaState& meta_;
    const state::SessionState& session_;
    const app::AppPaths& paths_;
    OpenWindows& windows_;
    state::AppRuntime& runtime_;
    WorkspaceCaches caches_;
    WindowSourceRelease release_sources_;
    // One switch or reset at a time: two would interleave their cache loads and windows.
    app::OneAtATime runtime_changes_;
    // Held by a rename, which moves the active workspace's folder under the autosave.
    std::mutex renaming_;
};

}  // namespace vozira_kelvo::services::window_services
