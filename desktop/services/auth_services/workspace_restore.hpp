#pragma once
// The last step of every sign-in: the signed-in user's last workspace loaded into the
// page-state caches, its windows reopened bottom to top, each with a bootstrap carrying
// its dock layouts, panel states and window-shell layout (or a single "main" window when
// the workspace has none), and the login window closed.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "desktop/app/app_handle.hpp"
#include "desktop/domain/workspace_dm/window_dtos.hpp"
#include "desktop/infra/persistence/dtos/workspace_files.hpp"
#include "desktop/infra/persistence/dtos/workspace_state_files.hpp"
#include "shared/error/error_handler.hpp"

namespace vozira_kelvo::services::auth_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;
namespace dtos = infra::persistence::dtos;

// What the restore loaded: the workspace and its optional per-window files.
struct WorkspaceRestore {
    std::string workspace_id;
    dtos::WorkspaceFile workspace;
    std::optional<dtos::AllWindowsDockviewLayoutFile> dock_layouts;
    std::optional<dtos::AllWindowsWindowShellLayoutFile> shell_layouts;
    std::optional<dtos::PanelsStateFile> panels;
};

// The last active workspace (else "default") made active and loaded, and its dock layouts,
// window-shell layouts and panel states put into their caches; the first failure ends it.
Result<WorkspaceRestore, ApiError> hydrate_workspace_restore_caches(app::AppHandle& app, const std::string& username);

// The bootstrap of the restored window `label`: its layouts and panel states where the
// files have them.
domain::workspace_dm::WindowContext restored_window_bootstrap(const WorkspaceRestore& restore,
                                                              const std::string& label);

// The restore, then the login window closed; each window opened is shown by the start-up
// fallback should its page not have done so. Windows opened before a failure stay open.
// Without a window layer the restore ends once the caches are filled.
boost::asio::awaitable<Result<std::monostate, ApiError>> finalize_post_login(app::AppHandle& app,
                                                                           const std::string& username);

}  // namespace vozira_kelvo::services::auth_services
