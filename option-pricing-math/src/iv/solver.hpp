#pragma once
// The implied-volatility search on [0.000001, 5.0]: bounds check, a safeguarded Newton
// phase, Brent's zero-in on what Newton left bracketed, and a bisection fallback.
//
// The search takes the model as `evaluate(sigma) -> ModelValues` so that a benchmark can
// count the evaluations one search costs; the module's own search is implied_vol_black76.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "option-pricing-math/src/engine/pricing_engine.hpp"
#include "option-pricing-math/src/models/black76.hpp"

namespace vozira_options_engine_math {

inline constexpr double iv_min = 0.000001;
inline constexpr double iv_max = 5.0;
inline constexpr double near_expiry_years = 0.00001;

// The steps each phase of one search took: what the iteration count adds up, for the
// tests and benchmarks that look at which phase found the answer.
struct SearchPhases {
    std::uint32_t newton = 0;
    std::uint32_t brent = 0;
    std::uint32_t halvings = 0;
};

namespace iv_search {

inline constexpr int newton_cap = 100;
inline constexpr int brent_cap = 100;
inline constexpr int halvings = 64;
inline constexpr std::uint32_t iteration_cap = 65535;
inline constexpr double two_pi = 6.283185307179586;
inline constexpr double two_epsilon = 4.440892098500626e-16;
inline constexpr double epsilon = 2.220446049250313e-16;

// A volatility with its f = price(sigma) - P.
struct Point {
    double sigma;
    double f;
};

inline bool same_sign(double a, double b) { return std::signbit(a) == std::signbit(b); }

// The search's running state: the flags, the steps and the best answer so far.
struct Progress {
    std::uint32_t flags = 0;
    SearchPhases steps;
    Point answer{};
    bool converged = false;

    std::uint16_t iterations() const {
        return static_cast<std::uint16_t>(std::min(steps.newton + steps.brent + steps.halvings, iteration_cap));
    }
};

inline double starting_point(std::optional<double> guess, double time_value, double forward, double t,
                             std::uint32_t& flags) {
    // A guess that is not a number lies in no range: it is flagged as clamped and the search
    // starts where it starts without one, rather than from NaN.
    if (guess && std::isnan(*guess)) {
        flags |= VOL_CLAMP;
        guess.reset();
    }
    if (guess) {
        if (*guess < iv_min || *guess > iv_max) flags |= VOL_CLAMP;
        return *guess < iv_min ? iv_min : *guess > iv_max ? iv_max : *guess;
    }
    if (time_value == 0) return iv_min;
    return std::clamp(std::sqrt(two_pi / t) * time_value / std::max(forward, 1e-12), iv_min, iv_max);
}

// Brent's zero-in on [lo, hi] (f of opposite signs) as this system defines it: when
// |f(c)| < |f(b)| the points rotate a <- b, b <- c, c <- the former a, not the textbook's
// c <- the former b. After that rotation b and c can coincide, and the search then creeps
// by tol1 a step until its cap, leaving the answer to the bisection: slower than the
// textbook, but the iteration counts the desktop shows depend on it.
template <class F>
void brent(F&& f, Point lo, Point hi, double tol, Progress& progress) {
    if (std::fabs(lo.f) < tol || std::fabs(hi.f) < tol) {
        progress.answer = std::fabs(lo.f) < tol ? lo : hi;
        progress.converged = true;
        return;
    }
    Point a = lo, b = hi, c = lo;
    double d = hi.sigma - lo.sigma, e = d;
    for (int evaluations = 0;;) {
        if ((b.f > 0 && c.f > 0) || (b.f < 0 && c.f < 0)) {
            c = a;
            d = e = b.sigma - a.sigma;
        }
        if (std::fabs(c.f) < std::fabs(b.f)) {
            const Point former_a = a;
            a = b;
            b = c;
            c = former_a;
        }
        ++progress.steps.brent;
        if (std::fabs(b.f) < tol) {
            progress.answer = b;
            progress.converged = true;
            return;
        }
        const double tol1 = two_epsilon * std::fabs(b.sigma) + 0.5 * tol;
        const double xm = 0.5 * (c.sigma - b.sigma);
        if (std::fabs(e) >= tol1 && std::fabs(a.f) > std::fabs(b.f)) {
            const double s = b.f / a.f;
            double p, q;
            if (std::fabs(a.sigma - c.sigma) < epsilon) {
                p = 2.0 * xm * s;
                q = 1.0 - s;
            } else {
                const double u = a.f / c.f, v = b.f / c.f;
                p = s * (2.0 * xm * u * (u - v) - (b.sigma - a.sigma) * (v - 1.0));
                q = (u - 1.0) * (v - 1.0) * (s - 1.0);
            }
            if (p > 0) q = -q;
            else p = -p;
            if (2.0 * p < std::min(3.0 * xm * q - std::fabs(tol1 * q), std::fabs(e * q))) {
                e = d;
                d = p / q;
            } else {
                d = e = xm;
            }
        } else {
            d = e = xm;
        }
        a = b;
        const double next = b.sigma + (std::fabs(d) > tol1 ? d : xm > 0 ? tol1 : -tol1);
        b = {next, f(next)};
        if (++evaluations == brent_cap) {
            progress.answer = b;  // not converged, even when this last f is within tol
            return;
        }
    }
}

// 64 halvings of [iv_min, iv_max]; the answer changes only when a midpoint converges.
template <class F>
void bisect(F&& f, Point lo, double tol, Progress& progress) {
    double low = lo.sigma, high = iv_max, f_low = lo.f;
    for (int i = 0; i < halvings; ++i) {
        ++progress.steps.halvings;
        const double mid = (low + high) / 2.0;
        const double f_mid = f(mid);
        if (std::fabs(f_mid) < tol) {
            progress.answer = {mid, f_mid};
            progress.converged = true;
            return;
        }
        if (same_sign(f_mid, f_low)) {
            low = mid;
            f_low = f_mid;
        } else {
            high = mid;
        }
    }
}

}  // namespace iv_search

// The search for a market price P of the option whose volatility-free inputs are `in`;
// `phases`, when given, receives the steps of each phase of a search that gives an answer.
template <class Evaluate>
PricingResult<IvSolution> solve_implied_vol(const ModelInputs& in, double market_price,
                                            std::optional<double> initial_guess, Evaluate&& evaluate,
                                            SearchPhases* phases = nullptr) {
    using namespace iv_search;
    const double p = market_price;
    if (!(p > 0)) return PricingError{PricingErrorKind::InvalidInput, "market price must be positive"};
    if (in.t <= near_expiry_years) return IvSolution{iv_min, {NEAR_EXP | INTRINSIC, 0, false}};

    // The put's intrinsic value is discounted like the call's, as the pricing's floor is.
    const double intrinsic = intrinsic_at(in).price;
    // A price tolerance, relative above 1 and absolute below: it also serves Brent as a step.
    const double tol = 0.000001 * std::max({std::fabs(p), std::fabs(intrinsic), 1.0});
    if (p + tol < intrinsic) return PricingError{PricingErrorKind::InvalidInput, "market price below intrinsic"};
    const double price_floor = evaluate(iv_min).price, price_ceiling = evaluate(iv_max).price;
    // An infinite price is above every bound, though its infinite tolerance compares as NaN.
    if (!std::isfinite(p) || p + tol < price_floor || p - tol > price_ceiling)
        return PricingError{PricingErrorKind::InvalidInput, "market price out of bounds"};
    // The ends are kept with their f: the bracket and the bisection start from them again.
    const Point floor{iv_min, price_floor - p}, ceiling{iv_max, price_ceiling - p};
    auto f = [&](double sigma) { return evaluate(sigma).price - p; };

    Progress progress;
    double sigma = starting_point(initial_guess, std::max(p - intrinsic, 0.0), in.forward, in.t, progress.flags);
    const double vega_floor = 0.0001 * std::max(std::sqrt(in.t), 0.0001);
    Point lo = floor, hi = ceiling;
    for (int i = 0; i < newton_cap; ++i) {
        ++progress.steps.newton;
        const ModelValues m = evaluate(sigma);
        const Point at{sigma, m.price - p};
        if (std::fabs(at.f) < tol) {
            progress.answer = at;
            progress.converged = true;
            break;
        }
        (at.f > 0 ? hi : lo) = at;
        if (std::fabs(m.vega) < vega_floor) {
            progress.flags |= LOW_VEGA;
            break;
        }
        sigma -= at.f / m.vega;
        if (!(lo.sigma < sigma && sigma < hi.sigma)) break;
    }
    if (!progress.converged) {
        if (same_sign(lo.f, hi.f)) {
            lo = floor;
            hi = ceiling;
            if (same_sign(lo.f, hi.f)) return PricingError{PricingErrorKind::Numerical, "could not bracket root"};
        }
        brent(f, lo, hi, tol, progress);
    }
    if (!progress.converged) {
        if (same_sign(floor.f, ceiling.f))
            return PricingError{PricingErrorKind::Numerical, "could not bracket root (bisection)"};
        bisect(f, floor, tol, progress);
        progress.converged = progress.converged || std::fabs(progress.answer.f) < tol;
        if (!progress.converged) progress.flags |= MAX_ITER;
    }
    if (phases) *phases = progress.steps;
    if (!std::isfinite(progress.answer.sigma)) return PricingError{PricingErrorKind::Numerical, "non-finite iv"};
    return IvSolution{std::clamp(progress.answer.sigma, iv_min, iv_max),
                      {progress.flags, progress.iterations(), progress.converged}};
}

PricingResult<IvSolution> implied_vol_black76(OptionKind kind, std::optional<double> initial_guess, double underlying,
                                              double strike, double rate, double carry, double t, double market_price);

}  // namespace vozira_options_engine_math
