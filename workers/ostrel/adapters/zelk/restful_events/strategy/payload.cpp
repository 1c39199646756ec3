/*
 * Converts wire-model strategy contracts into the back-end's form, where only the minimum active
 * volume changes its type.
 */
#include "workers/ostrel/adapters/zelk/restful_events/strategy/payload.hpp"

#include <cmath>
#include <limits>

namespace ostrel::adapters::zelk::restful_events::strategy {

// NaN is handled first because clamping would let it through, and the clamp comes before the cast
// because converting an out-of-range double is undefined. So -2.7 gives -2 and 3e9 gives
// 2147483647.
std::int32_t min_active_vol_code(double volume) {
    if (std::isnan(volume)) return 0;
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::trunc(std::clamp(volume, low, high)));
}

ZelkStrategyContractPayload to_zelk_payload(const StrategyContract& contract) {
    return ZelkStrategyContractPayload{contract.contract_name, contract.contract_date, contract.price_formula,
                                       contract.tick_size,     min_active_vol_code(contract.min_active_vol),
                                       contract.max_vol,       contract.leg_contracts};
}

}  // namespace ostrel::adapters::zelk::restful_events::strategy
