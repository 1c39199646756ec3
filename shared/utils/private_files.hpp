#pragma once
// The program's own folders and state files, kept to this user: folders are created 0700
// and refused when another user owns them or others may write to them; a file is replaced
// whole through a fresh temporary file beside it, so that an interrupted save leaves the
// former file intact and a link planted in its place is replaced, never followed.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "shared/utils/result.hpp"

namespace vozira_shared::utils {

// Creates whichever of `folder` and its parents are missing, each with mode 0700 whatever
// the umask; folders that exist are left as they are.
Result<std::monostate, std::string> create_missing_private_folders(const std::filesystem::path& folder);

// Creates `folder` and its missing parents with mode 0700, then checks the folder itself:
// a folder (a link to one counts), owned by this user, not writable by group or others.
// The failure's text names the folder and what is wrong with it.
Result<std::monostate, std::string> ensure_private_folder(const std::filesystem::path& folder);

// Writes `text` to a new file beside `file` (O_EXCL | O_NOFOLLOW, `mode`), syncs it and
// renames it over `file`; the failure's text when any step fails, with nothing left behind.
Result<std::monostate, std::string> write_file_atomically(const std::filesystem::path& file, std::string_view text,
                                                          mode_t mode = 0600);

}  // namespace vozira_shared::utils
