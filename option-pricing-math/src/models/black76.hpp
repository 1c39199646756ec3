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
inline bool degenerate(double sigma, double t, double sqrt_t) { return t <= 0.00001 || sigma * sqrt_t <= 0.00000001; }

// Always inline: the pricing and every step of a search evaluate it, and as a call it cost
// measurably more than the formulas around it.
[[gnu::always_inline]] inline ModelValues black76_at(const ModelInputs& in, double sigma) {
    if (degenerate(sigma, in.t, in.sqrt_t)) {
        auto [price, delta] = intrinsic_at(in);
        return {price, delta, 0, 0, 0, 0};
    }
    const double s = in.underlying, k = in.strike, t = in.t;
    const double dq = in.carry_discount, dr = in.rate_discount;
    const double sqrt_t = in.sqrt_t;
    const double total_vol = sigma * sqrt_t;
    const double d1 = (std::log(s / k) + t * (in.rate - in.carry + sigma * sigma / 2.0)) / total_vol;
    const double d2 = d1 - total_vol;
    const double x1 = d1 / sqrt_2, x2 = d2 / sqrt_2;
    const double e1 = erf_as(x1), e2 = erf_as(x2);
    const double pdf = normal_pdf(d1);
    const double decay = s * dq * pdf * sigma / (2.0 * sqrt_t);
    ModelValues v;
    v.gamma = dq * pdf / (s * total_vol);
    v.vega = s * dq * pdf * sqrt_t;
    if (in.kind == OptionKind::Call) {
        const double n1 = 0.5 * (1.0 + e1), n2 = 0.5 * (1.0 + e2);
        v.price = s * dq * n1 - k * dr * n2;
        v.delta = dq * n1;
        v.theta = in.carry * s * dq * n1 - decay - in.rate * k * dr * n2;
        v.rho = k * t * dr * n2;
    } else {
        const double n1 = 0.5 * (1.0 + erf_of_negated(x1, e1)), n2 = 0.5 * (1.0 + erf_of_negated(x2, e2));
        v.price = k * dr * n2 - s * dq * n1;
        v.delta = -dq * n1;
        v.theta = in.rate * k * dr * n2 - decay - in.carry * s * dq * n1;
        v.rho = -k * t * dr * n2;
    }
    return v;
}

ModelValues black76_price_greeks(OptionKind kind, double underlying, double strike, double rate, double carry,
                                 double sigma, double t);

}  // namespace vozira_options_engine_math
