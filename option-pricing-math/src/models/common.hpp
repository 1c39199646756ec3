#pragma once
// What both the closed-form model and the intrinsic value rest on: the cumulative normal
// of the Abramowitz and Stegun erf, the normal density, and the inputs that do not depend
// on the volatility, with their discount factors computed once.

#include <algorithm>
#include <cmath>

#include "option-pricing-math/src/instruments/option.hpp"

namespace vozira_options_engine_math {

inline constexpr double sqrt_2 = 1.4142135623730951;
inline constexpr double inv_sqrt_2pi = 0.3989422804014327;

// The erf of Abramowitz and Stegun 7.1.26 (|error| <= 1.5e-7), kept rather than std::erf
// because every greek a trader sees is defined by it: N(0) is 0.5000000005, not 0.5.
inline double erf_as(double x) {
    const double z = std::fabs(x);
    const double k = 1.0 / (1.0 + 0.3275911 * z);
    const double poly =
        k * (0.254829592 + k * (-0.284496736 + k * (1.421413741 + k * (-1.453152027 + k * 1.061405429))));
    const double e = 1.0 - poly * std::exp(-z * z);
    return x < 0 ? -e : e;
}

// erf_as(-x) from e = erf_as(x) without a second exponential: the negated value, except at
// zero, whose sign the erf ignores.
inline double erf_of_negated(double x, double e) { return x == 0 ? e : -e; }

inline double normal_cdf(double x) { return 0.5 * (1.0 + erf_as(x / sqrt_2)); }
inline double normal_pdf(double x) { return inv_sqrt_2pi * std::exp(-x * x / 2.0); }

// The volatility-free inputs of one pricing or one search (S underlying, K strike, r rate,
// q carry, t year fraction), with sqrt(t), e^(-qt), e^(-rt) and the forward S e^((r-q)t).
struct ModelInputs {
    OptionKind kind;
    double underlying, strike, rate, carry, t, sqrt_t;
    double carry_discount, rate_discount, forward;

    // The forward's growth e^((r-q)t) is taken as e^(-qt) / e^(-rt), and a rate equal to the
    // carry (Black-76 proper, and the desktop's r = q = 0) shares its exponential: each
    // exponential saved is a tenth of a pricing.
    static ModelInputs make(OptionKind kind, double underlying, double strike, double rate, double carry, double t) {
        const double carry_discount = std::exp(-carry * t);
        const double rate_discount = rate == carry ? carry_discount : std::exp(-rate * t);
        return {kind,           underlying,    strike,
                rate,           carry,         t,
                std::sqrt(t),   carry_discount, rate_discount,
                rate == carry ? underlying : underlying * (carry_discount / rate_discount)};
    }
};

struct PriceDelta {
    double price = 0;
    double delta = 0;
};

// The discounted forward intrinsic value and its delta, whatever the volatility and time.
inline PriceDelta intrinsic_at(const ModelInputs& in) {
    const double f = in.forward, k = in.strike, dq = in.carry_discount;
    if (in.kind == OptionKind::Call) {
        const double delta = f > k ? dq : f < k ? 0.0 : 0.5 * dq;
        return {in.rate_discount * std::max(f - k, 0.0), delta};
    }
    const double delta = f < k ? -dq : f > k ? 0.0 : -0.5 * dq;
    return {in.rate_discount * std::max(k - f, 0.0), delta};
}
PriceDelta intrinsic_price_delta(OptionKind kind, double underlying, double strike, double rate, double carry, double t);

}  // namespace vozira_options_engine_math
