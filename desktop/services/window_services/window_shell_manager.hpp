#pragma once
// WindowShellManager: the pages' window-shell snapshots in the cache, and the active
// workspace's window_shell.json filled from and written back from that cache.

#include <optional>
#include <ostream>
#include <variant>

#include "desktop/app/app_handle.hpp"
#include "desktop/domain/workspace_dm/window_shell_dtos.hpp"
#include "desktop/infra/persistence/dtos/workspace_state_files.hpp"
#include "desktop/state/session_state.hpp"
#include "desktop/state/workspace_state/window_shell_state.hpp"
#include "desktop/state/workspace_state/workspace_state.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::services::window_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;
namespace wdm = domain::workspace_dm;

class WindowShellManager {
public:
    // `console` takes the read line, which goes beside the log rather than through it.
    WindowShellManager(state::WindowShellState& cache, const state::WorkspaceState& active,
                       const state::SessionState& session, const app::AppPaths& paths, std::ostream& console)
        : cache_(cache), active_(active), session_(session), paths_(paths), console_(console) {}

    // The window's snapshot in the active workspace; the file is not consulted.
    std::optional<infra::persistence::dtos::LayoutShellSnapshot> get_shell_from_cache(const std::string& label) const;
    // The command's answer, printed to the console first.
    Result<std::optional<wdm::WindowShellSnapshotDto>, ApiError> get_current_window_shell_state(
        const wdm::WindowLabelRequest& req) const;
    // Stores the snapshot unless it was sent for another workspace than the active one.
    Result<std::monostate, ApiError> update_shell_in_cache(const wdm::UpdateWindowShellStateReq& req);

    // The active workspace's window_shell.json, none when there is none.
    Result<std::optional<infra::persistence::dtos::AllWindowsWindowShellLayoutFile>, ApiError> load_from_repo() const;
    // Replaces the file's workspace in the cache, keyed by the file's own workspace id.
    void hydrate_cache_from_file(const infra::persistence::dtos::AllWindowsWindowShellLayoutFile& file);
    // Replaces the active workspace's file with its cached windows; nothing cached, nothing written.
    Result<std::monostate, ApiError> persist_all_from_cache() const;
    // Whether the cache changed since it was last written.
    bool unsaved() const { return cache_.unsaved(); }
    void empty_cache() { cache_.clear(); }
    // After the active workspace was renamed: its cached windows follow it to the new id.
    void rename_workspace(const std::string& from, const std::string& to) { cache_.rename_workspace(from, to); }

private:
    Result<std::monostate, ApiError> write_file_from_cache() const;
    state::WindowShellState& cache_;
    const state::WorkspaceState& active_;
    const state::SessionState& session_;
    const app::AppPaths& paths_;
    std::ostream& console_;
};

}  // namespace vozira_kelvo::services::window_services
