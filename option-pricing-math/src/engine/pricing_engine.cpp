/*
 * Prices an option with the Black-76 model, or finds the volatility that a market price implies.
 * Both ways check the request first and only then turn it into ModelInputs, since the year
 * fraction needs an expiry that does not lie before the asof time. A model price below the
 * intrinsic value is replaced by it, and the warnings gathered on the way reach the caller only
 * when diagnostics are asked for. Errors come back as values in the result.
 */
#include "option-pricing-math/src/engine/pricing_engine.hpp"

#include <array>
#include <cmath>

#include "option-pricing-math/src/iv/solver.hpp"
#include "option-pricing-math/src/models/black76.hpp"

namespace vozira_options_engine_math {

namespace {

constexpr double price_epsilon = 2.220446049250313e-16;
constexpr double low_vega = 0.00000001;
constexpr double unit_match = 0.000001;

PricingError invalid(std::string_view message) { return {PricingErrorKind::InvalidInput, message}; }

// isfinite is needed beside the comparison, which infinity would pass.
bool positive(double v) { return std::isfinite(v) && v > 0; }

// The steps of a pricing are always inlined: as calls, passing their results through
// memory, they cost about a tenth of the pricing.

// The request's inputs checked in a fixed order (the underlying before the strike).
[[gnu::always_inline]] inline std::optional<PricingError> invalid_input(const PriceRequest& request) {
    const MarketSnapshot& m = request.market;
    if (!positive(m.underlying)) return invalid("underlying must be positive");
    if (!positive(request.option.strike)) return invalid("strike must be positive");
    if (!std::isfinite(m.rate) || !std::isfinite(m.dividend_yield)) return invalid("rate and dividend must be finite");
    // Equal times pass and give a year fraction of 0. The check also keeps the unsigned difference
    // in model_inputs from wrapping round to a huge span.
    if (m.expiry_epoch_ms < m.asof_epoch_ms) return invalid("expiry must be on or after asof");
    return std::nullopt;
}

// A checked request's inputs with its year fraction.
[[gnu::always_inline]] inline ModelInputs model_inputs(const PriceRequest& request) {
    const MarketSnapshot& m = request.market;
    // Unsigned: the difference of two far-apart times does not overflow.
    const auto span_ms = static_cast<std::uint64_t>(m.expiry_epoch_ms) - static_cast<std::uint64_t>(m.asof_epoch_ms);
    const double t = static_cast<double>(span_ms) / year_ms(m.day_count);
    return ModelInputs::make(request.option.kind, m.underlying, request.option.strike, m.rate, m.dividend_yield, t);
}

bool finite(const ModelValues& v) {
    return std::isfinite(v.price) && std::isfinite(v.delta) && std::isfinite(v.gamma) && std::isfinite(v.vega) &&
           std::isfinite(v.theta) && std::isfinite(v.rho);
}

}  // namespace

std::string_view kind_name(PricingErrorKind kind) {
    return kind == PricingErrorKind::InvalidInput ? "InvalidInput" : "Numerical";
}

std::vector<std::string_view> warning_labels_from_flags(std::uint32_t flags) {
    static constexpr std::array<std::string_view, 7> labels{"LOW_VEGA", "NEAR_EXP",  "VOL_CLAMP", "MAX_ITER",
                                                             "INTRINSIC", "SURFACE", "STALE"};
    std::vector<std::string_view> out;
    // Bit n stands for label n: flags 5 (bits 0 and 2) gives LOW_VEGA and VOL_CLAMP. Bits from 7
    // up are passed over.
    for (std::size_t bit = 0; bit < labels.size(); ++bit)
        if (flags & (1u << bit)) out.push_back(labels[bit]);
    return out;
}

namespace {

// price_internal into `out`, which both pricing entries return without a second copy.
[[gnu::always_inline]] inline std::optional<PricingError> price_unscaled(const PriceRequest& request,
                                                                         PriceResponse& out) {
    if (auto error = invalid_input(request)) return error;
    const ModelInputs in = model_inputs(request);
    const ModelValues model = black76_at(in, request.vol);
    // Tested before the comparisons below: a NaN price would fail the intrinsic test and be
    // returned as the model's price.
    if (!finite(model)) return PricingError{PricingErrorKind::Numerical, "non-finite output"};

    const bool greeks = request.flags & PRICE_FLAG_GREEKS;
    std::uint32_t warnings = 0;
    if (std::fabs(model.vega) < low_vega) warnings |= LOW_VEGA;
    if (in.t <= near_expiry_years) warnings |= NEAR_EXP;

    out.used_vol = request.vol;
    const PriceDelta intrinsic = intrinsic_at(in);
    // A model price of 4.99 against an intrinsic value of 5 gives 5 and the INTRINSIC warning; a
    // shortfall within the epsilon still counts as the model's own price.
    if (model.price + price_epsilon < intrinsic.price) {
        out.price = intrinsic.price;
        // Only delta is set on this branch; gamma, vega, theta and rho keep the values a new
        // PriceResponse starts with.
        out.greeks.delta = greeks ? intrinsic.delta : 0.0;
        warnings |= INTRINSIC;
    } else {
        out.price = model.price;
        // The A&S erf can take gamma and vega a hair below zero far from the money.
        if (greeks)
            out.greeks = {model.delta, std::max(model.gamma, 0.0), std::max(model.vega, 0.0), model.theta, model.rho};
    }
    if (request.flags & PRICE_FLAG_DIAGNOSTICS) out.diagnostics = {warnings, 0, true};
    return std::nullopt;
}

}  // namespace

PricingResult<PriceResponse> PricingEngine::price_internal(const PriceRequest& request) {
    PriceResponse out;
    if (auto error = price_unscaled(request, out)) return *error;
    return out;
}

PricingResult<PriceResponse> PricingEngine::price_with_scales(const PriceRequest& request, const GreekScales& scales) {
    PriceResponse out;
    if (auto error = price_unscaled(request, out)) return *error;
    // A vega of 25 with divisor 100 becomes 0.25, for one percentage point of volatility; a theta
    // of -73 with 365 days becomes -0.2 a day.
    out.greeks.vega /= scales.vega_divisor;
    out.greeks.theta /= scales.theta_days_per_year;
    const double days = scales.theta_days_per_year;
    // The days are a double, so they are matched within unit_match and not for equality; a value
    // near neither 252 nor 365 is labelled PerYear.
    out.greek_units.theta = std::fabs(days - 252) < unit_match   ? ThetaUnit::PerDay252
                            : std::fabs(days - 365) < unit_match ? ThetaUnit::PerDay365
                                                                 : ThetaUnit::PerYear;
    out.greek_units.vega = std::fabs(scales.vega_divisor - 100) < unit_match ? VegaUnit::Per1Pct : VegaUnit::Per1Vol;
    return out;
}

PricingResult<IvSolution> PricingEngine::implied_vol(const PriceRequest& request, double market_price,
                                                     std::optional<double> initial_guess) {
    // The volatility in the request is neither checked nor used on this path; the solver gets
    // initial_guess instead.
    if (auto error = invalid_input(request)) return *error;
    const ModelInputs in = model_inputs(request);
    auto solution =
        implied_vol_black76(in.kind, initial_guess, in.underlying, in.strike, in.rate, in.carry, in.t, market_price);
    // A solver error passes through unchanged; on success, diagnostics nobody asked for are reset.
    if (solution && !(request.flags & PRICE_FLAG_DIAGNOSTICS)) solution->diagnostics = {};
    return solution;
}

}  // namespace vozira_options_engine_math
