// The implied-volatility search: its input checks, the near-expiry short cut, the starting
// point, and each phase (Newton, Brent, bisection) driven by models made to need it.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "option-pricing-math/src/engine/pricing_engine.hpp"
#include "option-pricing-math/src/iv/solver.hpp"
#include "tests/option_pricing_math/request_fixture.hpp"

namespace {

using namespace option_math_test;
using math::PricingEngine;

double price_at(double vol, math::OptionKind kind = math::OptionKind::Call, double strike = 100) {
    return PricingEngine::price_internal(request(kind, strike, 100, year_act365_ms, vol))->price;
}

TEST(ImpliedVol, FindsTheAtTheMoneyVolatilityAgainInTheNewtonPhase) {
    auto out = PricingEngine::implied_vol(request(), price_at(0.3), 0.4);
    ASSERT_TRUE(out.ok());
    EXPECT_NEAR(out->iv, 0.3, 1e-6);
    EXPECT_EQ(out->diagnostics.warning_flags, 0u);
    EXPECT_TRUE(out->diagnostics.converged);
    const auto in = math::ModelInputs::make(math::OptionKind::Call, 100, 100, 0, 0, 1);
    math::SearchPhases phases;
    auto again = math::solve_implied_vol(
        in, price_at(0.3), 0.4, [&in](double sigma) { return math::black76_at(in, sigma); }, &phases);
    EXPECT_EQ(again->iv, out->iv);
    EXPECT_GT(phases.newton, 0u);
    EXPECT_EQ(phases.brent + phases.halvings, 0u) << "found in the Newton phase";
    EXPECT_EQ(out->diagnostics.iterations, phases.newton);
}

TEST(ImpliedVol, AGuessOutsideTheRangeIsClampedAndFlagged) {
    for (double guess : {7.0, 0.0, -1.0}) {
        auto out = PricingEngine::implied_vol(request(), price_at(0.3), guess);
        ASSERT_TRUE(out.ok()) << guess;
        EXPECT_NE(out->diagnostics.warning_flags & math::VOL_CLAMP, 0u) << guess;
        EXPECT_TRUE(out->diagnostics.converged) << guess;
        EXPECT_NEAR(out->iv, 0.3, 1e-5) << guess;
    }
    auto unguessed = PricingEngine::implied_vol(request(), price_at(0.3), std::nullopt);
    ASSERT_TRUE(unguessed.ok());
    EXPECT_EQ(unguessed->diagnostics.warning_flags, 0u);
    EXPECT_NEAR(unguessed->iv, 0.3, 1e-5);
    // Not a number: flagged, and started as without a guess (not from NaN, into the bisection).
    auto not_a_number = PricingEngine::implied_vol(request(), price_at(0.3), std::nan(""));
    ASSERT_TRUE(not_a_number.ok());
    EXPECT_EQ(not_a_number->diagnostics.warning_flags, math::VOL_CLAMP);
    EXPECT_EQ(not_a_number->iv, unguessed->iv);
    EXPECT_EQ(not_a_number->diagnostics.iterations, unguessed->diagnostics.iterations);
}

TEST(ImpliedVol, RecoversVolatilitiesAcrossStrikesAndSides) {
    for (auto kind : {math::OptionKind::Call, math::OptionKind::Put})
        for (double strike : {70.0, 95.0, 100.0, 130.0})
            for (double vol : {0.1, 0.5, 1.5}) {
                const double p = price_at(vol, kind, strike);
                auto out = PricingEngine::implied_vol(request(kind, strike), p, 0.4);
                ASSERT_TRUE(out.ok()) << strike << " " << vol;
                EXPECT_TRUE(out->diagnostics.converged);
                // Within the price tolerance, so within tol / vega of the volatility.
                EXPECT_LT(std::fabs(price_at(out->iv, kind, strike) - p), 1e-6 * std::max(p, 1.0));
            }
}

TEST(ImpliedVol, NearExpiryReturnsTheFloorAtOnce) {
    auto out = PricingEngine::implied_vol(request(math::OptionKind::Call, 100, 100, 0), 5.0, 0.4);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->iv, 0.000001);
    EXPECT_EQ(out->diagnostics, (math::Diagnostics{math::NEAR_EXP | math::INTRINSIC, 0, false}));
}

TEST(ImpliedVol, RejectsPricesItCannotReach) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto itm = request(math::OptionKind::Put, 120);
    itm.market.rate = 0.05;  // the put's intrinsic value is discounted like the call's
    const double intrinsic = 120 * std::exp(-0.05) - 100;  // e^(-rt) (K - S e^(rt))
    struct Case {
        math::PriceRequest r;
        double price;
        const char* message;
    };
    for (const auto& c : {Case{request(), 0.0, "market price must be positive"},
                          Case{request(), -0.0, "market price must be positive"},
                          Case{request(), nan, "market price must be positive"},
                          Case{itm, intrinsic - 2.1e-5, "market price below intrinsic"},
                          Case{request(), price_at(5.0) + 2e-4, "market price out of bounds"},
                          Case{request(), std::numeric_limits<double>::infinity(), "market price out of bounds"}}) {
        auto out = PricingEngine::implied_vol(c.r, c.price, 0.4);
        ASSERT_FALSE(out.ok()) << c.message;
        EXPECT_EQ(out.error(), (math::PricingError{math::PricingErrorKind::InvalidInput, c.message}));
    }
    // Within the tolerance of the bounds, the search goes ahead.
    EXPECT_TRUE(PricingEngine::implied_vol(itm, intrinsic, 0.4).ok());
    EXPECT_TRUE(PricingEngine::implied_vol(request(), price_at(5.0), 0.4).ok());
}

TEST(ImpliedVol, WithoutTheDiagnosticsFlagTheDiagnosticsAreZero) {
    auto r = request(math::OptionKind::Call, 100, 100, year_act365_ms, 0.3, 0);
    auto out = PricingEngine::implied_vol(r, price_at(0.3), 7.0);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->diagnostics, math::Diagnostics{});
    EXPECT_NEAR(out->iv, 0.3, 1e-5);
}

// Models made to drive the search through its phases: a price that is a step in the
// volatility (no vega, never within the tolerance of P = 1 except where stated).
const auto inputs = math::ModelInputs::make(math::OptionKind::Call, 100, 100, 0, 0, 1);

template <class Price>
auto step_model(Price price) {
    return [price](double sigma) {
        math::ModelValues v;
        v.price = price(sigma);
        return v;
    };
}

TEST(IvSearch, AStepNoPhaseCanSolveEndsOnTheBrentEstimateWithMaxIter) {
    int evaluations = 0;
    double last_brent = 0;
    auto model = [&](double sigma) {
        ++evaluations;
        if (evaluations <= 103) last_brent = sigma;  // bounds, Newton, then Brent's 100
        math::ModelValues v;
        v.price = sigma < 1.0 ? 0.5 : 1.5;
        return v;
    };
    math::SearchPhases phases;
    auto out = math::solve_implied_vol(inputs, 1.0, 0.4, model, &phases);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->diagnostics.warning_flags, math::LOW_VEGA | math::MAX_ITER);
    EXPECT_FALSE(out->diagnostics.converged);
    EXPECT_EQ(out->diagnostics.iterations, 1 + 100 + 64);
    EXPECT_EQ((std::array{phases.newton, phases.brent, phases.halvings}), (std::array{1u, 100u, 64u}));
    EXPECT_EQ(evaluations, 2 + 1 + 100 + 64);
    EXPECT_EQ(out->iv, last_brent) << "the answer is Brent's estimate, not the last midpoint";
}

TEST(IvSearch, BrentSolvesWhatNewtonCannotStep) {
    // A steep line without vega: Newton stops at once, Brent (or the bisection after it)
    // converges.
    auto out = math::solve_implied_vol(inputs, 1.0, 0.4, step_model([](double s) { return 0.5 + (s - 0.2); }));
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out->diagnostics.converged);
    EXPECT_EQ(out->diagnostics.warning_flags, math::LOW_VEGA);
    EXPECT_NEAR(out->iv, 0.7, 1e-6);
    EXPECT_GE(out->diagnostics.iterations, 2);
}

TEST(IvSearch, ReportsTheBracketsItCannotFind) {
    const double tol = 0.000001;
    // f at the floor is within the tolerance but above zero, and so is every f above it:
    // neither Newton's ends nor the range's bracket a root.
    auto above = math::solve_implied_vol(inputs, 1.0, 0.4, step_model([&](double s) { return 1.0 + tol / 2 + (s - 0.000001); }));
    EXPECT_EQ(above.error(), (math::PricingError{math::PricingErrorKind::Numerical, "could not bracket root"}));
    // A dip below P between 0.3 and 0.5 brackets Newton's ends, but not the range's.
    auto dip = math::solve_implied_vol(inputs, 1.0, 0.4, step_model([&](double s) {
                                           return s < 0.3 ? 1.0 + tol / 2 : s <= 0.5 ? 0.5 : 1.5;
                                       }));
    EXPECT_EQ(dip.error(),
              (math::PricingError{math::PricingErrorKind::Numerical, "could not bracket root (bisection)"}));
    auto nan_model = math::solve_implied_vol(inputs, 1.0, 0.4, step_model([](double s) {
                                                 return s == 0.000001 ? 0.5 : s == 5.0 ? 1.5 : std::nan("");
                                             }));
    EXPECT_FALSE(nan_model.ok() && nan_model->diagnostics.converged);
}

}  // namespace
