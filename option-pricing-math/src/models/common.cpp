#include "option-pricing-math/src/models/common.hpp"

#include <algorithm>

namespace vozira_options_engine_math {

PriceDelta intrinsic_at(const ModelInputs& in) {
    const double f = in.forward, k = in.strike, dq = in.carry_discount;
    if (in.kind == OptionKind::Call) {
        const double delta = f > k ? dq : f < k ? 0.0 : 0.5 * dq;
        return {in.rate_discount * std::max(f - k, 0.0), delta};
    }
    const double delta = f < k ? -dq : f > k ? 0.0 : -0.5 * dq;
    return {in.rate_discount * std::max(k - f, 0.0), delta};
}

PriceDelta intrinsic_price_delta(OptionKind kind, double underlying, double strike, double rate, double carry, double t) {
    return intrinsic_at(ModelInputs::make(kind, underlying, strike, rate, carry, t));
}

}  // namespace vozira_options_engine_math
