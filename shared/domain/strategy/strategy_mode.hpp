#pragma once
// Strategy-contract management exists only in the Zelk mode; its commands ask this first.

#include <string_view>

namespace vozira_shared::domain::strategy {

// True when the mode identifier or the mode type is "zelk" in any ASCII case, whole text.
bool is_zelk_strategy_mode(std::string_view mode_id, std::string_view mode_type);

}  // namespace vozira_shared::domain::strategy
