#pragma once
// DockviewManager: the docking screens' layouts in the cache, and the active workspace's
// dockview.json filled from the cache and merged back key by key for the open windows.

#include <optional>
#include <variant>

#include "desktop/app/app_handle.hpp"
#include "desktop/domain/workspace_dm/dockview_dtos.hpp"
#include "desktop/infra/persistence/dtos/workspace_state_files.hpp"
#include "desktop/services/window_services/open_windows.hpp"
#include "desktop/state/session_state.hpp"
#include "desktop/state/workspace_state/dockview_state.hpp"
#include "desktop/state/workspace_state/workspace_state.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::services::general_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;
namespace wdm = domain::workspace_dm;
using DockviewFile = infra::persistence::dtos::AllWindowsDockviewLayoutFile;

// The one layout `key` of `layouts`, or none.
std::optional<wdm::DockviewSingleLayoutDto> single_layout_from_cache(const state::DockLayouts* layouts,
                                                                     const std::string& key);
// The cached layout of the window and key, else the file's, else none.
std::optional<wdm::DockviewSingleLayoutDto> find_layout_for_request(const state::DockviewState::Windows& cached,
                                                                    const std::optional<DockviewFile>& file,
                                                                    const wdm::DockviewLayoutStateRequest& req);

class DockviewManager {
public:
    DockviewManager(state::DockviewState& cache, const state::WorkspaceState& active,
                    const state::SessionState& session, const app::AppPaths& paths,
                    window_services::OpenWindows& windows)
        : cache_(cache), active_(active), session_(session), paths_(paths), windows_(windows) {}

    // Stores the window's layouts key by key, unless sent for another workspace than the active one.
    Result<std::monostate, ApiError> update_layout_in_cache(const wdm::DockviewLayoutDto& dto);
    // The cached layout, else the file's; fails when the file cannot be read.
    Result<std::optional<wdm::DockviewSingleLayoutDto>, ApiError> get_layout_from_cache(
        const wdm::DockviewLayoutStateRequest& req) const;

    Result<std::optional<DockviewFile>, ApiError> load_from_repo() const;
    // Replaces the file's workspace in the cache, keyed by the file's own workspace id.
    void hydrate_cache_from_file(const DockviewFile& file);
    void clear_cache() { cache_.clear(); }
    // Merges the open windows' cached layouts into the active workspace's file; closed
    // windows leave the file. Nothing cached, nothing written.
    Result<std::monostate, ApiError> persist_all_from_cache() const;
    // Whether the cache changed since it was last written.
    bool unsaved() const { return cache_.unsaved(); }
    // After the active workspace was renamed: its cached layouts follow it to the new id.
    void rename_workspace(const std::string& from, const std::string& to) { cache_.rename_workspace(from, to); }

private:
    Result<std::monostate, ApiError> write_file_from_cache() const;
    state::DockviewState& cache_;
    const state::WorkspaceState& active_;
    const state::SessionState& session_;
    const app::AppPaths& paths_;
    window_services::OpenWindows& windows_;
};

}  // namespace vozira_kelvo::services::general_services
