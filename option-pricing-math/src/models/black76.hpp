#pragma once
// The closed-form price and greeks of the generalised Black-Scholes model (Black-76 on a
// futures price when the carry equals the rate).

#include "option-pricing-math/src/models/common.hpp"

namespace vozira_options_engine_math {

struct ModelValues {
    double price = 0;
    double delta = 0;
    double gamma = 0;
    double vega = 0;   // per 1.0 of volatility
    double theta = 0;  // per year
    double rho = 0;    // K t e^(-rt) N(d2): the rate moves with the spot held fixed
};

// Within 0.00001 of a year of expiry, or with a total volatility sigma sqrt(t) of at most
// 1e-8 (a volatility of 0 or below included), the option is worth its intrinsic value.
inline bool degenerate(double sigma, double t) { return t <= 0.00001 || sigma * std::sqrt(t) <= 0.00000001; }

ModelValues black76_at(const ModelInputs& in, double sigma);
ModelValues black76_price_greeks(OptionKind kind, double underlying, double strike, double rate, double carry,
                                 double sigma, double t);

}  // namespace vozira_options_engine_math
