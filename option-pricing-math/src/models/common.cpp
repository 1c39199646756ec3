/*
 * Gives an option's intrinsic price and delta from raw inputs, through the same ModelInputs that
 * the model pricing uses.
 */
#include "option-pricing-math/src/models/common.hpp"

namespace vozira_options_engine_math {

PriceDelta intrinsic_price_delta(OptionKind kind, double underlying, double strike, double rate, double carry, double t) {
    return intrinsic_at(ModelInputs::make(kind, underlying, strike, rate, carry, t));
}

}  // namespace vozira_options_engine_math
