/*
 * Tells whether a mode is the Zelk one from its id or its type, either match being enough.
 */
#include "shared/domain/strategy/strategy_mode.hpp"

#include "shared/utils/ascii.hpp"

namespace vozira_shared::domain::strategy {

bool is_zelk_strategy_mode(std::string_view mode_id, std::string_view mode_type) {
    return utils::equals_ignoring_ascii_case(mode_id, "zelk") || utils::equals_ignoring_ascii_case(mode_type, "zelk");
}

}  // namespace vozira_shared::domain::strategy
