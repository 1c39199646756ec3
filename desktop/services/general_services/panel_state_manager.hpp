#pragma once
// PanelStateManager: the panels' saved looks and data in the cache, and the active
// workspace's panels.json filled from the cache and written back from it, key by key.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "desktop/app/app_handle.hpp"
#include "desktop/domain/workspace_dm/panel_state_dtos.hpp"
#include "desktop/domain/workspace_dm/window_shell_dtos.hpp"
#include "desktop/infra/persistence/dtos/workspace_state_files.hpp"
#include "desktop/services/window_services/open_windows.hpp"
#include "desktop/state/session_state.hpp"
#include "desktop/state/workspace_state/panel_state_cache.hpp"
#include "desktop/state/workspace_state/workspace_state.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::services::general_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;
namespace wdm = domain::workspace_dm;
using PanelsFile = infra::persistence::dtos::PanelsStateFile;

// "window:layout key:panel id", the layout key left empty when the panel has none.
std::string panel_snapshot_key(const std::string& label, const std::optional<std::string>& dockview_key,
                               const std::string& panel_id);

class PanelStateManager {
public:
    // `console` takes the data save's line, which goes beside the log rather than through it.
    PanelStateManager(state::PanelStateCache& cache, const state::WorkspaceState& active,
                      const state::SessionState& session, const app::AppPaths& paths,
                      window_services::OpenWindows& windows, std::ostream& console)
        : cache_(cache), active_(active), session_(session), paths_(paths), windows_(windows), console_(console) {}

    // Each stores the panel's look or data unless sent for another workspace than the
    // active one or for a panel deleted since its workspace was loaded.
    Result<std::monostate, ApiError> update_panel_ui_state_in_cache(const wdm::PanelStateUiUpdateDto& dto);
    Result<std::monostate, ApiError> update_panel_data_state_in_cache(const wdm::PanelStateDataUpdateDto& dto);
    // The data save's command: the save, then the line with the whole record received.
    Result<std::monostate, ApiError> update_panel_data_state(const wdm::PanelStateDataUpdateDto& dto);

    // The window's panels in the active workspace, none when it has none.
    std::optional<wdm::PanelSnapshotMapDto> get_panel_state_from_cache(const std::string& label) const;
    Result<std::optional<wdm::PanelSnapshotMapDto>, ApiError> get_current_window_panel_state(
        const wdm::WindowLabelRequest& req) const;

    // The active workspace's panels.json, which also replaces that workspace's cache entry
    // (no file: the entry goes) and forgets its tombstones.
    Result<std::optional<PanelsFile>, ApiError> load_from_repo();
    // Writes the open windows' cached panels into the active workspace's file; panels no
    // longer cached leave it. Nothing cached, nothing written.
    Result<std::monostate, ApiError> persist_all_from_cache() const;
    // Whether the cache changed since it was last written.
    bool unsaved() const { return cache_.unsaved(); }
    // Forgets the window's panels and tombstones in the active workspace (a closed window).
    void remove_window_from_cache(const std::string& label);
    void clear_cache() { cache_.clear(); }
    // After the active workspace was renamed: its cached panels follow it to the new id.
    void rename_workspace(const std::string& from, const std::string& to) { cache_.rename_workspace(from, to); }

private:
    Result<std::monostate, ApiError> write_file_from_cache() const;
    using Change = std::function<void(infra::persistence::dtos::PanelStatePayload&)>;
    template <class Update>
    void save(const Update& dto, std::string_view what, const Change& change);
    void upsert_panel_snapshot(const std::string& workspace_id, const std::string& label,
                               const std::optional<std::string>& dockview_key, const std::string& panel_id,
                               const std::optional<std::string>& component_name, const Change& change);

    state::PanelStateCache& cache_;
    const state::WorkspaceState& active_;
    const state::SessionState& session_;
    const app::AppPaths& paths_;
    window_services::OpenWindows& windows_;
    std::ostream& console_;
};

}  // namespace vozira_kelvo::services::general_services
