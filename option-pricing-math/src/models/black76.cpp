/*
 * Prices one option from raw inputs by building its volatility-free ModelInputs and passing them
 * with sigma to black76_at.
 */
#include "option-pricing-math/src/models/black76.hpp"

namespace vozira_options_engine_math {

ModelValues black76_price_greeks(OptionKind kind, double underlying, double strike, double rate, double carry,
                                 double sigma, double t) {
    return black76_at(ModelInputs::make(kind, underlying, strike, rate, carry, t), sigma);
}

}  // namespace vozira_options_engine_math
