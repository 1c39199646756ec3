/*
 * Builds the paths of state files by joining folder names below the configuration root, without
 * touching the disk. Workspace paths go through the user path, which starts at the root, and names
 * supplied from outside are checked before they are joined. A refused name comes back as an error,
 * whereas a missing root aborts the program.
 */
#include "desktop/infra/persistence/app_paths.hpp"

#include <cstdlib>

#include "desktop/infra/persistence/persistence_log.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::infra::persistence {

std::optional<std::string> folder_name_problem(std::string_view name, FolderKind kind) {
    if (name.empty()) return "the name is empty";
    if (name == "." || name == "..") return "the name \"" + std::string(name) + "\" names no folder of its own";
    // The unsigned type matters: bytes of non-ASCII UTF-8 letters are 0x80 or higher and pass,
    // while as signed values they would be negative and fall below 0x20.
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return "the name holds a path separator or control character";
    if (kind == FolderKind::workspace && name == backup_folder_name) return "the name \"backup\" is reserved";
    return std::nullopt;
}

path config_root(const app::AppPaths& paths) {
    if (!paths.app_config_dir) {
        persistence_log.error("❌ App config dir not found: neither XDG_CONFIG_HOME nor a home folder is set");
        std::abort();
    }
    return *paths.app_config_dir;
}

path global_scoped_path(const app::AppPaths& paths, std::string_view file_name) {
    return config_root(paths) / file_name;
}

Result<path, ApiError> user_scoped_path_for_username(const app::AppPaths& paths, std::string_view username,
                                                     const path& relative) {
    // Trimming precedes the check, so " anna " gives the folder "anna" and a name of blanks is
    // refused as empty.
    const auto name = vozira_shared::utils::trim_white_space(username);
    if (auto problem = folder_name_problem(name, FolderKind::user))
        return vozira_shared::error::into_api_error("PV0002", "invalid user name: " + *problem);
    // Joining with an absolute path would discard the root and the user folder, so callers must
    // pass a relative one.
    return config_root(paths) / name / relative;
}

Result<path, ApiError> user_scoped_path(const app::AppPaths& paths, const std::optional<std::string>& signed_in,
                                        const path& relative) {
    return user_scoped_path_for_username(paths, signed_in ? std::string_view(*signed_in) : guest_user, relative);
}

Result<path, ApiError> workspace_scoped_path(const app::AppPaths& paths, const std::optional<std::string>& signed_in,
                                             std::string_view workspace_id, std::string_view file_name) {
    // The id is checked before the user name, so when both are bad the caller gets WN0001.
    if (auto problem = folder_name_problem(workspace_id, FolderKind::workspace)) {
        auto error = ApiError::from_code("WN0001").with_msg("Invalid workspace id: " + *problem);
        error.log();
        return error;
    }
    auto folder = user_scoped_path(paths, signed_in, "workspaces");
    if (!folder) return std::move(folder).error();
    return *folder / workspace_id / file_name;
}

}  // namespace vozira_kelvo::infra::persistence
