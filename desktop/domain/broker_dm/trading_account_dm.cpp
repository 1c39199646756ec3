/*
 * Cleans account id lists in a single pass, with a hash set to spot repeats beside the ordered
 * result.
 */
#include "desktop/domain/broker_dm/trading_account_dm.hpp"

#include <unordered_set>

#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::domain::broker_dm {

std::vector<std::string> dedupe_accounts(const std::vector<std::string>& accounts) {
    std::vector<std::string> kept;
    std::unordered_set<std::string_view> seen;
    kept.reserve(accounts.size());
    for (const auto& account : accounts) {
        const auto trimmed = vozira_shared::utils::trim_white_space(account);
        // Comparison follows trimming and respects case: " A1", "A1 ", "", "a1" gives "A1", "a1".
        if (trimmed.empty() || !seen.insert(trimmed).second) continue;
        kept.emplace_back(trimmed);
    }
    return kept;
}

}  // namespace vozira_kelvo::domain::broker_dm
