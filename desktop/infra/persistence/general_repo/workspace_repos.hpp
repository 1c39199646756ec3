#pragma once
// The repositories of a user's workspace files, each built for one call. Building one
// creates its folder (owner-only), so a later save fails only on the write itself.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/infra/persistence/app_paths.hpp"
#include "desktop/infra/persistence/dtos/workspace_files.hpp"
#include "desktop/infra/persistence/dtos/workspace_state_files.hpp"
#include "desktop/infra/persistence/persistence.hpp"
#include "shared/utils/private_files.hpp"

namespace vozira_kelvo::infra::persistence {

using WorkspaceMetaRepo = JsonFileRepo<dtos::WorkspaceMetaFile>;
using WorkspaceRepo = JsonFileRepo<dtos::WorkspaceFile>;
using DockviewLayoutRepo = JsonFileRepo<dtos::AllWindowsDockviewLayoutFile>;
using PanelsStateRepo = JsonFileRepo<dtos::PanelsStateFile>;
using WindowShellLayoutRepo = JsonFileRepo<dtos::AllWindowsWindowShellLayoutFile>;

// The repository of the user's workspaces/meta.json.
inline Result<WorkspaceMetaRepo, ApiError> open_workspace_meta_repo(const app::AppPaths& paths,
                                                                     const std::optional<std::string>& signed_in) {
    auto folder = user_scoped_path(paths, signed_in, "workspaces");
    if (!folder) return std::move(folder).error();
    (void)vozira_shared::utils::ensure_private_folder(*folder);
    return WorkspaceMetaRepo(*folder / dtos::WorkspaceMetaFile::file_name);
}

// The repository of a workspace's file of record type Record (WN0001 for a refused id).
template <class Record>
Result<JsonFileRepo<Record>, ApiError> open_workspace_repo(const app::AppPaths& paths,
                                                           const std::optional<std::string>& signed_in,
                                                           std::string_view workspace_id) {
    auto file = workspace_scoped_path(paths, signed_in, workspace_id, Record::file_name);
    if (!file) return std::move(file).error();
    (void)vozira_shared::utils::ensure_private_folder(file->parent_path());
    return JsonFileRepo<Record>(*file);
}

}  // namespace vozira_kelvo::infra::persistence
