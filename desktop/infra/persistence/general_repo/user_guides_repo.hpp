#pragma once
// The user guides (Markdown files) that lie beside the program, read afresh on each call so
// that guides added after a build show up. Guides meant for staff declare their audience in
// their first 20 lines and are left out.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app/app_handle.hpp"

namespace vozira_kelvo::infra::persistence {

// Names a guide folder that comes before all others when set to a non-blank value.
inline constexpr const char* user_guides_root_variable = "VOZIRA_USER_GUIDES_ROOT";

// Full path of each guide (invalid UTF-8 replaced) to its text, ordered bytewise.
using GuideFiles = std::map<std::string, std::string>;

// Whether one of the first 20 lines declares an internal, operators, support, QA or
// engineering audience (English markers in any ASCII letter case, or Chinese markers).
bool is_internal_user_guide(std::string_view text);

// The folders that may hold guides, in the order they are read: the variable's folder,
// the working folder's docs/user-guides, then the program folder's docs/user-guides and
// the two bundle Resources folders above it.
std::vector<std::filesystem::path> user_guide_folders(const app::AppPaths& paths);

class UserGuidesRepo {
public:
    // Adds the guides of `folder` and every folder below it (links followed while they stay
    // inside `folder`, each folder walked once, so a link back up ends): files ending ".md"
    // except TEMPLATE.md, read whole as UTF-8, leaving out internal ones and files that
    // cannot be read.
    static void collect_markdown_files(const std::filesystem::path& folder, GuideFiles& guides);
};

// The guides of every existing candidate folder, merged; never fails.
GuideFiles list_user_guides(const app::AppPaths& paths);

}  // namespace vozira_kelvo::infra::persistence
