#pragma once
// Which workspaces a user has and which one was used last, and the pure changes the
// workspace catalogue makes to that list before it is written to meta.json.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vozira_kelvo::domain::workspace_dm {

inline constexpr std::string_view default_workspace_id = "default";
inline constexpr std::string_view default_workspace_name = "Default Workspace";

struct WorkspaceMetaDomain {
    std::vector<std::string> available;  // in list order
    std::optional<std::string> last_active;

    // Appends `id` when it is not listed yet; no sorting.
    void add_workspace(const std::string& id);

    friend bool operator==(const WorkspaceMetaDomain&, const WorkspaceMetaDomain&) = default;
};

// ["default"], last active "default".
WorkspaceMetaDomain default_meta_domain();
// "default" listed, the list sorted byte-wise without repeats, last active "default" when absent.
WorkspaceMetaDomain normalize_meta_domain(WorkspaceMetaDomain domain);
// The normal form with `id` listed; last active unchanged.
WorkspaceMetaDomain build_created_meta_domain(WorkspaceMetaDomain domain, const std::string& id);
// The normal form with `from` replaced by `to` in place (appended when `from` was not
// listed), and last active following it. Not sorted again: `to` keeps `from`'s place.
WorkspaceMetaDomain build_renamed_meta_domain(WorkspaceMetaDomain domain, const std::string& from,
                                              const std::string& to);
// The normal form without `id`; last active "default" when it was `id`.
WorkspaceMetaDomain build_deleted_meta_domain(WorkspaceMetaDomain domain, const std::string& id);

}  // namespace vozira_kelvo::domain::workspace_dm
