/*
 * Binds the Black-76 model to the shared volatility search: the volatility-free inputs are built
 * once, and each trial sigma reuses them through a lambda.
 */
#include "option-pricing-math/src/iv/solver.hpp"

namespace vozira_options_engine_math {

PricingResult<IvSolution> implied_vol_black76(OptionKind kind, std::optional<double> initial_guess, double underlying,
                                              double strike, double rate, double carry, double t, double market_price) {
    const auto in = ModelInputs::make(kind, underlying, strike, rate, carry, t);
    return solve_implied_vol(in, market_price, initial_guess, [&in](double sigma) { return black76_at(in, sigma); });
}

}  // namespace vozira_options_engine_math
