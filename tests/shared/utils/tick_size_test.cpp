/*
 * Checks the snapping of prices to a grid of ticks and the text made from a snapped price. A table
 * fixes known results and refusals and is run a second time to compare the call for one price with
 * the call for several. Two more tests hold the same function against an exact reference, one on
 * generated cases and one on prices chosen near the edges of its float shortcut. Results are
 * mostly compared by their bits, since == takes 0.0 and -0.0 as equal and a NaN as different from
 * itself.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <limits>
#include <optional>
#include <vector>

#include "shared/utils/tick_size.hpp"
#include "tests/support/exact_snap.hpp"

namespace {

using vozira_shared::utils::snap_to_tick_size;
using vozira_shared::utils::snap_to_tick_size_or_nan;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// An empty snapped value means that the price and tick must be refused.
struct SnapCase {
    double price;
    double tick;
    std::optional<double> snapped;
    friend void PrintTo(const SnapCase& c, std::ostream* os) { *os << c.price << " on " << c.tick; }
};

class SnapToTickSize : public testing::TestWithParam<SnapCase> {};

TEST_P(SnapToTickSize, SnapsInExactDecimalArithmetic) {
    const auto& c = GetParam();
    auto snapped = snap_to_tick_size(c.price, c.tick);
    // Stops the test on a difference, so that below this line either both values exist or neither
    // does.
    ASSERT_EQ(snapped.has_value(), c.snapped.has_value()) << c.price << " on " << c.tick;
    if (!snapped) return;
    EXPECT_EQ(*snapped, *c.snapped) << c.price << " on " << c.tick;
    // The comparison above cannot tell 0.0 from -0.0. For example, -0.02 on 0.05 is -0.4 ticks and
    // must give 0.0 without a sign.
    EXPECT_EQ(std::signbit(*snapped), std::signbit(*c.snapped)) << "sign of " << *snapped;
}

TEST_P(SnapToTickSize, SnapsAlikeOneAtATimeAndSeveralOnOneTick) {
    const auto& c = GetParam();
    // The price under test stands beside its negative and an ordinary price, so a refused price
    // must not disturb the results of its neighbours.
    double prices[] = {c.price, 100.26, -c.price};
    // These have to be computed first, because the call below overwrites the prices in place.
    const double one_at_a_time[] = {snap_to_tick_size_or_nan(prices[0], c.tick),
                                    snap_to_tick_size_or_nan(prices[1], c.tick),
                                    snap_to_tick_size_or_nan(prices[2], c.tick)};
    vozira_shared::utils::snap_each_to_tick_size_or_nan(prices, c.tick);
    // Comparing bits lets a refused price, which is NaN in both arrays, count as equal.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(prices[i]), std::bit_cast<std::uint64_t>(one_at_a_time[i])) << i;
}

// Halves go away from zero: 7 on 2 is 3.5 ticks, which becomes 4 ticks or 8. Numbers count as the
// decimals they are written as: 1.005 on 0.01 is 100.5 ticks and gives 1.01, although the double
// for 1.005 lies slightly below it. A tick that is zero, negative or not finite is refused, and so
// is a price that is not finite.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapToTickSize,
    testing::Values(
        SnapCase{100.15, 0.05, 100.15}, SnapCase{100.17, 0.05, 100.15},
        // 2003.5 ticks: rounds away from zero, where float arithmetic sees 2003.4999.
        SnapCase{100.175, 0.05, 100.2}, SnapCase{-100.175, 0.05, -100.2}, SnapCase{0.02, 0.05, 0.0},
        SnapCase{-0.02, 0.05, 0.0}, SnapCase{7, 2, 8}, SnapCase{-7, 2, -8}, SnapCase{3500.25, 0.5, 3500.5},
        SnapCase{-0.25, 0.5, -0.5}, SnapCase{0.3, 0.1, 0.3}, SnapCase{1.005, 0.01, 1.01},
        SnapCase{10.125, 0.25, 10.25}, SnapCase{1.23456, 0.0001, 1.2346}, SnapCase{0, 0.25, 0},
        SnapCase{-0.0, 0.25, 0}, SnapCase{1e20, 1, 1e20}, SnapCase{123456.789, 1e-9, 123456.789},
        SnapCase{1.0, 0.0, std::nullopt}, SnapCase{1.0, -0.5, std::nullopt}, SnapCase{nan, 0.5, std::nullopt},
        SnapCase{1.0, inf, std::nullopt}, SnapCase{inf, 0.5, std::nullopt}, SnapCase{1.0, nan, std::nullopt},
        // Beyond the decimal range: a tick too fine for 28 places, a price too large, a quotient too large.
        SnapCase{1.0, 1e-30, std::nullopt}, SnapCase{1e30, 1, std::nullopt}, SnapCase{1e20, 1e-10, std::nullopt},
        SnapCase{std::numeric_limits<double>::max(), 0.5, std::nullopt}));

}  // namespace

namespace {

// The fast decimal arithmetic against the slow exact reference, on prices near and off
// their grid, exact halves, negative prices, extreme floats and arbitrary ticks.
TEST(SnapAgainstReference, MatchesTheExactReferenceBitForBit) {
    // Every mismatch is counted but only the first five are described, so a broad failure does not
    // flood the report.
    std::size_t mismatches = 0;
    for (const auto& c : exact_snap::make_snap_cases(100000, 20261214)) {
        auto ours = vozira_shared::utils::snap_to_tick_size(c.price, c.tick);
        auto exact = exact_snap::reference_snap(c.price, c.tick);
        // A value on one side and a refusal on the other is a mismatch too.
        bool same = ours && exact ? std::bit_cast<std::uint64_t>(*ours) == std::bit_cast<std::uint64_t>(*exact)
                                  : !ours && !exact;
        if (!same && ++mismatches <= 5)
            ADD_FAILURE() << "price " << c.price << " tick " << c.tick << ": ours "
                          << (ours ? std::to_string(*ours) : "none") << ", reference "
                          << (exact ? std::to_string(*exact) : "none");
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace

namespace {

// Two refusals are the same; two values are the same only with equal bits, so 0.0 and -0.0 differ.
bool same_snap(std::optional<double> a, std::optional<double> b) {
    return a && b ? std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b) : !a && !b;
}

// Most prices are counted in ticks from their float quotient; only quotients near a half
// are left to exact arithmetic. Prices a few units of the last place around halves, whole
// ticks and the limits of that shortcut must still snap exactly.
TEST(SnapAgainstReference, PricesAtTheEdgeOfTheFloatQuotient) {
    // Ticks such as 0.25, 0.03125 and 7 are exact in binary, while 0.05 or 0.1 bring a rounding
    // error of their own into the quotient.
    const double ticks[] = {0.25, 0.05, 0.01, 0.1, 0.3, 0.075, 1e-6, 1e-12, 9e-13, 0.03125, 7};
    // At 0x1p45 neighbouring doubles lie 1/128 apart, so an offset of 1e-9 is lost in the sum
    // while one of 0.5 survives.
    const double counts[] = {0, 1, 7, 2003, 123457, 1e9, 0x1p43, 0x1p44, 0x1p45};
    // Extremes that the grid below does not reach: 4.9e-324 is the smallest positive double, and
    // from 0x1p52 on doubles have no fractional part.
    std::vector<double> prices = {1e-20, -1e-20, 4.9e-324, 0x1p52, -0x1p52, 0x1p53};
    for (double tick : ticks)
        for (double count : counts)
            for (double offset : {0.0, 0.5, 1e-9, 0.5 - 1e-9, 0.5 + 1e-9}) {
                double price = (count + offset) * tick;
                for (int steps = 0; steps < 4; ++steps) {
                    prices.push_back(price);
                    prices.push_back(-price);
                    price = std::nextafter(price, steps % 2 ? 0.0 : HUGE_VAL);
                }
            }
    // Each tick meets all prices, including those built from other ticks. This adds extreme
    // quotients: 0x1p45 ticks of 7 divided by 9e-13 is about 2.7e26.
    for (double tick : ticks)
        for (double price : prices) {
            auto ours = snap_to_tick_size(price, tick);
            auto exact = exact_snap::reference_snap(price, tick);
            EXPECT_TRUE(same_snap(ours, exact)) << "price " << price << " tick " << tick << ": ours "
                                                << (ours ? std::to_string(*ours) : "none") << ", reference "
                                                << (exact ? std::to_string(*exact) : "none");
        }
}

TEST(FormatPriceToTickSize, WritesTheSnappedPriceWithTheTicksDecimals) {
    using vozira_shared::utils::format_price_to_tick_size;
    struct Case {
        double price;
        double tick;
        std::optional<std::string> text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The price is snapped first and then written without an exponent or trailing zeros: 101.26 on
    // 0.5 is 202.52 ticks, so 203 ticks or "101.5", and -3.7 on 0.5 is -7.4 ticks, so "-3.5". A
    // tick of 1e-13 is finer than the text shows, which gives "0".
    const Case cases[] = {
        {101.5, 0.25, "101.5"},   {100.0, 0.01, "100"},      {1235.0, 5, "1235"},     {101.26, 0.5, "101.5"},
        {-3.7, 0.5, "-3.5"},      {100.175, 0.05, "100.2"},  {0.00012, 0.0001, "0.0001"}, {1e-13, 1e-13, "0"},
        {1e20, 0.5, "100000000000000000000"}, {7.0, 0.0, std::nullopt}, {7.0, -0.5, std::nullopt},
        {7.0, nan, std::nullopt}, {nan, 0.5, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_price_to_tick_size(c.price, c.tick), c.text) << c.price << " on " << c.tick;
}

}  // namespace

