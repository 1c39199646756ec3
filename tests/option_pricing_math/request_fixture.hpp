#pragma once
// A pricing request for the option math's tests: an at-the-money call, one year, no rates.

#include <cstdint>

#include "option-pricing-math/src/engine/pricing_engine.hpp"

namespace option_math_test {

namespace math = vozira_options_engine_math;

inline constexpr std::int64_t year_act365_ms = 31'536'000'000;

inline math::PriceRequest request(math::OptionKind kind = math::OptionKind::Call, double strike = 100,
                                  double underlying = 100, std::int64_t expiry_ms = year_act365_ms, double vol = 0.3,
                                  std::uint32_t flags = math::PRICE_FLAG_GREEKS | math::PRICE_FLAG_DIAGNOSTICS) {
    return {math::PricingModel::Black76,
            {kind, strike},
            {underlying, 0, 0, 0, expiry_ms, math::DayCount::Act365F},
            vol,
            flags};
}

}  // namespace option_math_test
