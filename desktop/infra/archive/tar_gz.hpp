#pragma once
// Unpacking a release archive (a gzip-compressed tar file) into a fresh folder. Only what a
// program tree holds is accepted: folders, regular files and links that stay inside the
// folder. An absolute name, a ".." part, a link leading out, a hard link, a device or a
// pipe refuses the whole archive, and so does a truncated or corrupt one; what was
// unpacked before the refusal is left for the caller to remove.

#include <filesystem>
#include <string>
#include <variant>

#include "shared/utils/result.hpp"

namespace vozira_kelvo::infra::archive {

// Unpacks `archive` into `folder`, which must exist and be empty; the refusal's text names
// the entry and what is wrong with it.
vozira_shared::Result<std::monostate, std::string> extract_tar_gz(const std::filesystem::path& archive,
                                                                   const std::filesystem::path& folder);

}  // namespace vozira_kelvo::infra::archive
