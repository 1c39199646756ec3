// Pricing: validation in its order, the model's degenerate and closed forms, the intrinsic
// floor, the flags and the presentation scales.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "option-pricing-math/src/engine/pricing_engine.hpp"
#include "option-pricing-math/src/models/black76.hpp"
#include "tests/option_pricing_math/request_fixture.hpp"

namespace {

using namespace option_math_test;
using math::PricingEngine;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Gives accepted requests a text of their own, so a case that wrongly passes shows up as "ok"
// against the expected message and error() is read only on a failure.
template <class T>
std::string message_of(const math::PricingResult<T>& result) {
    return result.ok() ? "ok" : std::string(result.error().message);
}

// One row of the validation table; message belongs to the first check that must fail, even when a
// later field is bad as well.
struct BadInput {
    std::string name;
    double underlying, strike, rate;
    std::int64_t expiry_ms;
    std::string message;
};

// Two rows carry two faults each: an underlying of 0 with a strike of -1 must report the
// underlying, and an infinite strike with an infinite rate must report the strike. Swapping those
// checks would change the message.
TEST(PricingEngine, RejectsBadInputInTheOrderOfItsChecks) {
    const std::vector<BadInput> cases{
        {"zero underlying before a bad strike", 0, -1, 0, year_act365_ms, "underlying must be positive"},
        {"negative underlying", -5, 100, 0, year_act365_ms, "underlying must be positive"},
        {"infinite underlying", inf, 100, 0, year_act365_ms, "underlying must be positive"},
        {"NaN underlying", nan, 100, 0, year_act365_ms, "underlying must be positive"},
        {"zero strike", 100, 0, 0, year_act365_ms, "strike must be positive"},
        {"NaN strike", 100, nan, 0, year_act365_ms, "strike must be positive"},
        {"infinite strike before a bad rate", 100, inf, inf, year_act365_ms, "strike must be positive"},
        {"infinite rate", 100, 100, inf, year_act365_ms, "rate and dividend must be finite"},
        {"expiry 1 ms before asof", 100, 100, 0, -1, "expiry must be on or after asof"},
    };
    for (const auto& c : cases) {
        auto r = request(math::OptionKind::Call, c.strike, c.underlying, c.expiry_ms);
        r.market.rate = c.rate;
        EXPECT_EQ(message_of(PricingEngine::price_with_scales(r, {1, 1})), c.message) << c.name;
        // The market price of 1.0 and the guess are acceptable in themselves, so the request's own
        // fault must be reported, with the same text as for pricing.
        EXPECT_EQ(message_of(PricingEngine::implied_vol(r, 1.0, 0.4)), c.message) << c.name;
        EXPECT_EQ(PricingEngine::price_internal(r).error().kind, math::PricingErrorKind::InvalidInput) << c.name;
    }
    // The dividend yield shares its message with the rate but needs its own case, since the table
    // only varies the rate.
    auto carry = request();
    carry.market.dividend_yield = -inf;
    EXPECT_EQ(PricingEngine::price_internal(carry).error().message, "rate and dividend must be finite");
}

TEST(PricingEngine, AcceptsSubnormalAndExtremeInputsWithoutCrashing) {
    // Subnormal numbers pass the checks; the smallest takes the gamma formula to 0/0.
    auto tiny = PricingEngine::price_internal(request(math::OptionKind::Call, 100, 1e-310));
    ASSERT_TRUE(tiny.ok());
    EXPECT_EQ(tiny->price, 0.0);
    const double subnormal = std::numeric_limits<double>::denorm_min();
    // 4.9e-324 times a volatility of 0.3 rounds to zero, which is how gamma's divisor vanishes.
    // One NaN among the Greeks is enough to turn the whole result into an error.
    auto smallest = PricingEngine::price_internal(request(math::OptionKind::Call, 100, subnormal));
    EXPECT_EQ(smallest.error(), (math::PricingError{math::PricingErrorKind::Numerical, "non-finite output"}));
    auto tiny_strike = PricingEngine::price_internal(request(math::OptionKind::Put, subnormal, 100));
    ASSERT_TRUE(tiny_strike.ok());
    EXPECT_GE(tiny_strike->price, 0.0);
    // Products with such an underlying may overflow, so either outcome is accepted; what must not
    // happen is an ok result holding a price that is not finite.
    for (double huge : {1e308, std::numeric_limits<double>::max()}) {
        auto r = PricingEngine::price_internal(request(math::OptionKind::Call, 1, huge));
        if (r.ok()) EXPECT_TRUE(std::isfinite(r->price));
        else EXPECT_EQ(r.error().message, "non-finite output");
    }
    // Times at the two ends of the 64-bit range: the year fraction is taken without overflow.
    auto far = request();
    // The span is 2^64 - 1 ms, about 585 million years, which a signed 64-bit subtraction cannot
    // hold.
    far.market.asof_epoch_ms = std::numeric_limits<std::int64_t>::min();
    far.market.expiry_epoch_ms = std::numeric_limits<std::int64_t>::max();
    auto priced = PricingEngine::price_internal(far);
    ASSERT_TRUE(priced.ok());
    // With no rates and so long a life, N(d1) tends to 1 and N(d2) to 0, so the call is worth the
    // underlying itself.
    EXPECT_NEAR(priced->price, 100.0, 1e-6);
}

// At the money the delta is split evenly, 0.5 for the call and -0.5 for the put; elsewhere it is
// the full step or zero. The result counts as converged with no iterations.
TEST(PricingEngine, AnExpiryAtTheValuationTimePricesTheUndiscountedIntrinsicValue) {
    struct Case {
        math::OptionKind kind;
        double strike, price, delta;
    };
    for (auto c : {Case{math::OptionKind::Call, 90, 10, 1}, Case{math::OptionKind::Call, 110, 0, 0},
                   Case{math::OptionKind::Call, 100, 0, 0.5}, Case{math::OptionKind::Put, 110, 10, -1},
                   Case{math::OptionKind::Put, 100, 0, -0.5}}) {
        auto r = request(c.kind, c.strike, 100, 0);
        r.market.rate = 0.05;  // no discounting at t = 0
        auto out = PricingEngine::price_with_scales(r, {1, 1});
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(out->price, c.price) << c.strike;
        EXPECT_EQ(out->greeks, (math::Greeks{c.delta, 0, 0, 0, 0})) << c.strike;
        EXPECT_EQ(out->diagnostics, (math::Diagnostics{math::LOW_VEGA | math::NEAR_EXP, 0, true}));
    }
}

// The flags only gate what is reported: the price is the same as with Greeks, while Greeks and
// diagnostics keep their default values.
TEST(PricingEngine, FlagsZeroGivesThePriceAloneWithUnscaledUnits) {
    auto out = PricingEngine::price_internal(request(math::OptionKind::Call, 100, 100, year_act365_ms, 0.3, 0));
    ASSERT_TRUE(out.ok());
    EXPECT_NEAR(out->price, 11.9235419, 1e-6);
    EXPECT_EQ(out->greeks, math::Greeks{});
    EXPECT_EQ(out->greek_units, (math::GreekUnits{math::ThetaUnit::PerYear, math::VegaUnit::Per1Vol}));
    EXPECT_EQ(out->diagnostics, math::Diagnostics{});
    EXPECT_EQ(out->used_vol, 0.3);
}

// The forward is 100 e^0.05 = 105.127, so the put is worth (120 - 105.127) e^-0.05 = 14.148. A
// negative volatility takes the same path as zero instead of being rejected, and LOW_VEGA is the
// only flag.
TEST(PricingEngine, AVolatilityOfZeroOrBelowPricesAtIntrinsicWithLowVega) {
    for (double vol : {0.0, -0.2}) {
        auto r = request(math::OptionKind::Put, 120, 100, year_act365_ms, vol);
        r.market.rate = 0.05;
        auto out = PricingEngine::price_internal(r);
        ASSERT_TRUE(out.ok());
        EXPECT_NEAR(out->price, 120 * std::exp(-0.05) - 100, 1e-12);  // on the forward, discounted
        EXPECT_DOUBLE_EQ(out->greeks.delta, -1.0);
        EXPECT_EQ(out->greeks.vega, 0.0);
        EXPECT_EQ(out->diagnostics.warning_flags, math::LOW_VEGA);
    }
    // A NaN volatility is not caught by the input checks; it runs through the model and is stopped
    // at the output, hence Numerical rather than InvalidInput.
    auto not_a_number = PricingEngine::price_internal(request(math::OptionKind::Call, 100, 100, year_act365_ms, nan));
    EXPECT_EQ(not_a_number.error(), (math::PricingError{math::PricingErrorKind::Numerical, "non-finite output"}));
}

TEST(PricingEngine, TheModelIsTheGeneralisedFormWithTheSpotHeldRho) {
    // Put-call parity holds for the formulas (N(x) + N(-x) = 1 away from 0), and rho is
    // K t e^(-rt) N(d2), not the futures rho -t V.
    const double s = 105, k = 100, r = 0.05, q = 0.02, sigma = 0.25, t = 0.75;
    auto call = math::black76_price_greeks(math::OptionKind::Call, s, k, r, q, sigma, t);
    auto put = math::black76_price_greeks(math::OptionKind::Put, s, k, r, q, sigma, t);
    // Worked through: 105 e^-0.015 - 100 e^-0.0375 = 103.437 - 96.319 = 7.117. The error of the
    // approximate N cancels between the two sides, which is why the tolerance can be this tight.
    EXPECT_NEAR(call.price - put.price, s * std::exp(-q * t) - k * std::exp(-r * t), 1e-12);
    EXPECT_NEAR(call.delta - put.delta, std::exp(-q * t), 1e-15);
    // Gamma and vega do not depend on the side, so call and put must agree.
    EXPECT_DOUBLE_EQ(call.gamma, put.gamma);
    EXPECT_DOUBLE_EQ(call.vega, put.vega);
    EXPECT_NEAR(call.rho - put.rho, k * t * std::exp(-r * t), 1e-12);
    // The sign tells the two definitions apart: -t V would be negative for a call with a positive
    // price.
    EXPECT_GT(call.rho, 0);
    // A&S erf: N(0) is 0.5000000005, so an at-the-money forward's delta is not exactly 0.5.
    EXPECT_NEAR(math::normal_cdf(0), 0.5000000005, 1e-16);
    // Negative zero must take the same branch as zero, or the small error at 0 would fall on the
    // other side of one half.
    EXPECT_EQ(math::normal_cdf(-0.0), math::normal_cdf(0.0));
}

TEST(PricingEngine, AModelPriceBelowIntrinsicIsFlooredWithItsDelta) {
    // Deep in the money, the approximate erf takes the model price below the intrinsic value.
    auto r = request(math::OptionKind::Call, 20, 100, year_act365_ms, 0.2);
    // The model and the intrinsic value are computed apart from the engine, so the test can show
    // that the floor really applies. The intrinsic value is 100 - 20 = 80, and d1 is about 8.1, so
    // the true time value is far smaller than the error of the approximation.
    const auto model = math::black76_price_greeks(math::OptionKind::Call, 100, 20, 0, 0, 0.2, 1);
    const auto intrinsic = math::intrinsic_price_delta(math::OptionKind::Call, 100, 20, 0, 0, 1);
    ASSERT_LT(model.price + 2.220446049250313e-16, intrinsic.price) << "the fixture must reach the floor";
    auto out = PricingEngine::price_internal(r);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->price, intrinsic.price);
    // Once floored, the model's other Greeks no longer describe the price, so only the intrinsic
    // delta remains.
    EXPECT_EQ(out->greeks, (math::Greeks{intrinsic.delta, 0, 0, 0, 0}));
    EXPECT_EQ(out->diagnostics.warning_flags, math::LOW_VEGA | math::INTRINSIC);
    // Without the Greeks flag the floor must not let its delta through either.
    r.flags = math::PRICE_FLAG_DIAGNOSTICS;
    EXPECT_EQ(PricingEngine::price_internal(r)->greeks.delta, 0.0);
}

// A unit is named only when the divisor matches within a small tolerance: 252.0000005 is still
// PerDay252, but 365.000002 is not PerDay365. The division happens in any case, so 360 gives theta
// over 360 under the name PerYear.
TEST(PricingEngine, ScalesDivideVegaAndThetaAndNameTheirUnits) {
    struct Case {
        double days, divisor;
        math::GreekUnits units;
    };
    const auto base = PricingEngine::price_internal(request());
    for (auto c : {Case{252, 100, {math::ThetaUnit::PerDay252, math::VegaUnit::Per1Pct}},
                   Case{365, 100, {math::ThetaUnit::PerDay365, math::VegaUnit::Per1Pct}},
                   Case{360, 1, {math::ThetaUnit::PerYear, math::VegaUnit::Per1Vol}},
                   Case{252.0000005, 99.9999995, {math::ThetaUnit::PerDay252, math::VegaUnit::Per1Pct}},
                   Case{365.000002, 100.000002, {math::ThetaUnit::PerYear, math::VegaUnit::Per1Vol}}}) {
        auto out = PricingEngine::price_with_scales(request(), {c.days, c.divisor});
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(out->greek_units, c.units) << c.days;
        // Exact equality holds because both sides divide the same unscaled value once.
        EXPECT_EQ(out->greeks.theta, base->greeks.theta / c.days);
        EXPECT_EQ(out->greeks.vega, base->greeks.vega / c.divisor);
        EXPECT_EQ(out->greeks.delta, base->greeks.delta);
        EXPECT_EQ(out->greeks.rho, base->greeks.rho);
    }
    // Zero divisors are accepted: a positive vega over 0 is infinity in IEEE arithmetic, and the
    // result still counts as ok.
    auto zero = PricingEngine::price_with_scales(request(), {0, 0});
    ASSERT_TRUE(zero.ok());
    EXPECT_TRUE(std::isinf(zero->greeks.vega));
}

// 127 sets all seven named bits. Bits without a name are skipped without disturbing the rest, so
// 18 with the upper 24 bits set still yields just the labels for 2 and 16.
TEST(WarningLabels, FollowTheBitsInRisingOrder) {
    using Labels = std::vector<std::string_view>;
    EXPECT_EQ(math::warning_labels_from_flags(127),
              (Labels{"LOW_VEGA", "NEAR_EXP", "VOL_CLAMP", "MAX_ITER", "INTRINSIC", "SURFACE", "STALE"}));
    EXPECT_EQ(math::warning_labels_from_flags(128), Labels{});
    EXPECT_EQ(math::warning_labels_from_flags(0), Labels{});
    EXPECT_EQ(math::warning_labels_from_flags(18 | 0xFFFFFF00u), (Labels{"NEAR_EXP", "INTRINSIC"}));
}

}  // namespace
