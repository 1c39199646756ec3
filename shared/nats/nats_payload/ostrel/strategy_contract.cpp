#include "shared/nats/nats_payload/ostrel/strategy_contract.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "shared/utils/white_space.hpp"

namespace vozira_shared::nats::nats_payload::ostrel {

namespace {

// Blank is nothing but Unicode white space; the text itself is sent as it is.
bool blank(std::string_view text) { return utils::trim_white_space(text).empty(); }

bool finite_above_zero(double v) { return std::isfinite(v) && v > 0; }

// The smallest support multiplier a leg may have besides -1: its lots multiplier rounded
// up, held to the 32-bit range.
std::int32_t least_support(double lots_multiplier) {
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    double up = std::ceil(lots_multiplier);
    return up >= static_cast<double>(max) ? max : static_cast<std::int32_t>(up);
}

// The message of the first rule the leg breaks, in the order the rules are checked.
std::optional<std::string> leg_problem(const StrategyLegContract& leg) {
    if (blank(leg.exchange_name) || blank(leg.contract_name) || blank(leg.contract_date))
        return "each leg requires exchange_name, contract_name, contract_date";
    if (!finite_above_zero(leg.lots_multiplier)) return "each leg lots_multiplier must be greater than 0";
    std::int32_t least = least_support(leg.lots_multiplier);
    if (leg.support_multiplier != -1 && leg.support_multiplier < least)
        return "each leg support_multiplier must be -1 or greater than or equal to " + std::to_string(least);
    if (blank(leg.active_region)) return "each leg requires active_region";
    if (leg.min_move < 1) return "each leg min_move must be greater than or equal to 1";
    return std::nullopt;
}

std::optional<std::string> contract_problem(const StrategyContract& c) {
    if (blank(c.contract_name)) return "contract_name is required";
    if (blank(c.contract_date)) return "contract_date is required";
    if (blank(c.price_formula)) return "price_formula is required";
    if (!finite_above_zero(c.tick_size)) return "tick_size must be greater than 0";
    // The range comes first: a value below 1 with a fraction reports the range.
    if (!(c.min_active_vol >= 1) || std::isinf(c.min_active_vol))
        return "min_active_vol must be greater than or equal to 1";
    if (std::trunc(c.min_active_vol) != c.min_active_vol) return "min_active_vol must be a whole number";
    if (blank(c.max_vol)) return "max_vol is required";
    if (c.leg_contracts.empty()) return "at least one leg_contract is required";
    for (const auto& leg : c.leg_contracts)
        if (auto problem = leg_problem(leg)) return problem;
    return std::nullopt;
}

}  // namespace

Result<std::monostate, error::ApiError> StrategyContract::validate(error::ErrorCode error_code) const {
    if (auto problem = contract_problem(*this)) return error::ApiError::from_code(error_code).with_msg(*std::move(problem));
    return std::monostate{};
}

}  // namespace vozira_shared::nats::nats_payload::ostrel
