/*
 * Computes the next workspace list from the present one without touching storage. The create,
 * rename and delete builders take the domain by value, bring it to normal form first, then apply
 * one change and return it, so the caller's copy stays as it was unless moved in.
 */
#include "desktop/domain/workspace_dm/workspace_meta_dm.hpp"

#include <algorithm>

namespace vozira_kelvo::domain::workspace_dm {

namespace {

void sort_unique(std::vector<std::string>& ids) {
    std::sort(ids.begin(), ids.end());
    // std::unique drops only neighbouring repeats, so the sort has to come first.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

bool is_listed(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

void WorkspaceMetaDomain::add_workspace(const std::string& id) {
    if (!is_listed(available, id)) available.push_back(id);
}

WorkspaceMetaDomain default_meta_domain() {
    return {{std::string(default_workspace_id)}, std::string(default_workspace_id)};
}

WorkspaceMetaDomain normalize_meta_domain(WorkspaceMetaDomain domain) {
    // Added without a lookup, since the next step removes the repeat: [b, default] becomes [b,
    // default, default], then [b, default] again.
    domain.available.emplace_back(default_workspace_id);
    sort_unique(domain.available);
    if (!domain.last_active) domain.last_active = std::string(default_workspace_id);
    return domain;
}

WorkspaceMetaDomain build_created_meta_domain(WorkspaceMetaDomain domain, const std::string& id) {
    domain = normalize_meta_domain(std::move(domain));
    // An id already listed is harmless here, because sorting again removes the second copy.
    domain.available.push_back(id);
    sort_unique(domain.available);
    return domain;
}

WorkspaceMetaDomain build_renamed_meta_domain(WorkspaceMetaDomain domain, const std::string& from,
                                              const std::string& to) {
    domain = normalize_meta_domain(std::move(domain));
    if (is_listed(domain.available, from)) std::replace(domain.available.begin(), domain.available.end(), from, to);
    else domain.add_workspace(to);
    // Normalizing has already filled last_active, so this compares two real ids.
    if (domain.last_active == from) domain.last_active = to;
    return domain;
}

WorkspaceMetaDomain build_deleted_meta_domain(WorkspaceMetaDomain domain, const std::string& id) {
    domain = normalize_meta_domain(std::move(domain));
    // Removes each match and does nothing when the id is not listed.
    std::erase(domain.available, id);
    if (domain.last_active == id) domain.last_active = std::string(default_workspace_id);
    return domain;
}

}  // namespace vozira_kelvo::domain::workspace_dm
