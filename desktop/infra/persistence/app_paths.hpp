#pragma once
// Where the program's state files lie: the settings at the root of the per-user
// configuration folder, everything else in a folder per user below it, the workspaces in a
// folder per workspace below that. A user name or workspace id becomes one folder name only
// after `check_folder_name` lets it pass, so nothing a page sends can lead out of its folder.
// Nothing here creates a folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app/app_handle.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::infra::persistence {

using vozira_shared::Result;
using vozira_shared::error::ApiError;
using std::filesystem::path;

// The folder of the user who is not signed in.
inline constexpr std::string_view guest_user = "guest";
// The name of every backup folder, which a workspace therefore may not take.
inline constexpr std::string_view backup_folder_name = "backup";

// The text a name is refused with, or nothing when it may become one folder name: not
// empty, not "." or "..", no "/", "\\", NUL or other control character, and, for a
// workspace id, not "backup".
enum class FolderKind { user, workspace };
std::optional<std::string> folder_name_problem(std::string_view name, FolderKind kind);

// The per-user configuration folder of this program; the program cannot run without one,
// so a missing one ends it with "❌ App config dir not found".
path config_root(const app::AppPaths& paths);

// root / file name.
path global_scoped_path(const app::AppPaths& paths, std::string_view file_name);

// root / user name trimmed of white space / relative path; a name refused as a folder name
// fails with PV0002.
Result<path, ApiError> user_scoped_path_for_username(const app::AppPaths& paths, std::string_view username,
                                                     const path& relative);

// As above for the signed-in user's name, or "guest" when no one is signed in.
Result<path, ApiError> user_scoped_path(const app::AppPaths& paths, const std::optional<std::string>& signed_in,
                                        const path& relative);

// The user's "workspaces" / workspace id (unchanged) / file name; a refused id fails with WN0001.
Result<path, ApiError> workspace_scoped_path(const app::AppPaths& paths, const std::optional<std::string>& signed_in,
                                             std::string_view workspace_id, std::string_view file_name);

}  // namespace vozira_kelvo::infra::persistence
