/*
 * Checks a decimal made of a sign, an integer coefficient and a scale, the number of digits after
 * the point: 100.15 is 10015 at scale 2. Tests cover the way in from a float, rounding division,
 * exact multiplication, dropping trailing zeros and the way back to a float. Literal cases fix the
 * edges, and random runs compare conversions and zero stripping with slower references. Values
 * that cannot be held come back as an empty optional, which the tests compare like any other
 * result.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <optional>
#include <random>

#include "shared/utils/decimal.hpp"
#include "tests/support/exact_snap.hpp"

namespace {

using vozira_shared::utils::Decimal;

// Powers that a 64-bit literal cannot hold, such as 10^28, are built by repeated multiplication; n
// of zero gives 1.
Decimal::Coefficient ten_to(int n) {
    Decimal::Coefficient c = 1;
    while (n-- > 0) c *= 10;
    return c;
}

Decimal dec(bool negative, Decimal::Coefficient coefficient, unsigned scale) {
    // value() throws when make refuses the parts, so a mistaken expectation stops the run instead
    // of passing as an empty result.
    return Decimal::make(negative, coefficient, scale).value();
}

struct FromDoubleCase {
    double value;
    std::optional<Decimal> decimal;
    // Seventeen significant digits tell any two doubles apart; the default six would print 0.1 +
    // 0.2 as 0.3.
    friend void PrintTo(const FromDoubleCase& c, std::ostream* os) { *os << std::setprecision(17) << c.value; }
};

class DecimalFromDouble : public testing::TestWithParam<FromDoubleCase> {};

TEST_P(DecimalFromDouble, TakesTheShortDecimalOfTheBinaryValue) {
    EXPECT_EQ(Decimal::from_double(GetParam().value), GetParam().decimal) << GetParam().value;
}

// The literal 9007199254740993 is 2^53 + 1, which no double holds, so it arrives as
// 9007199254740992. At the small end the last place is 1e-28: 6e-29 rounds up to one unit and
// 1e-29 down to zero. At the large end 2^95 is kept and 2^96 refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalFromDouble,
    testing::Values(FromDoubleCase{0.1, dec(false, 1, 1)}, FromDoubleCase{0.05, dec(false, 5, 2)},
                    FromDoubleCase{100.15, dec(false, 10015, 2)}, FromDoubleCase{100.175, dec(false, 100175, 3)},
                    FromDoubleCase{-100.175, dec(true, 100175, 3)}, FromDoubleCase{3500.25, dec(false, 350025, 2)},
                    FromDoubleCase{7.0, dec(false, 7, 0)}, FromDoubleCase{0.0, Decimal{}},
                    FromDoubleCase{-0.0, Decimal{}},
                    // The binary value below 0.3 is 0.29999999999999998889...: shortened while its
                    // coefficient is 2^52 or more, it comes out as 0.3.
                    FromDoubleCase{0.1 + 0.2, dec(false, 3, 1)},
                    FromDoubleCase{9007199254740993.0, dec(false, 9007199254740992, 0)},
                    FromDoubleCase{1e-29, Decimal{}}, FromDoubleCase{6e-29, dec(false, 1, 28)},
                    FromDoubleCase{0x1p95, Decimal::make(false, Decimal::Coefficient{1} << 95, 0)},
                    FromDoubleCase{0x1p96, std::nullopt},
                    FromDoubleCase{std::numeric_limits<double>::quiet_NaN(), std::nullopt},
                    FromDoubleCase{-std::numeric_limits<double>::infinity(), std::nullopt}));

// The slow exact reference's conversion, as a Decimal.
std::optional<Decimal> exact_decimal(double value) {
    auto exact = exact_snap::reference_decimal(value);
    if (!exact) return std::nullopt;
    auto word = [](const exact_snap::BigInt& x) { return x.convert_to<std::uint64_t>(); };
    const exact_snap::BigInt low_bits = (exact_snap::BigInt(1) << 64) - 1;
    // A coefficient can be wider than 64 bits, so it crosses over in two words: the upper bits
    // shifted down, the lower 64 masked out, then joined again. The shift binds tighter than the
    // bitwise or.
    auto coefficient = Decimal::Coefficient{word(exact->coefficient >> 64)} << 64 | word(exact->coefficient & low_bits);
    return Decimal::make(exact->negative, coefficient, exact->scale);
}

// Both conversions against the exact reference: the quick one may decline, but what it
// gives must be the same value.
void expect_exact_conversions(double value) {
    auto exact = exact_decimal(value);
    // This also covers refusals: when the reference has no decimal, from_double must give none
    // either.
    EXPECT_EQ(Decimal::from_double(value), exact) << std::setprecision(17) << value;
    auto quick = Decimal::from_double_unshortened(value);
    if (!quick) return;
    EXPECT_LT(quick->coefficient(), Decimal::Coefficient{1} << 52) << std::setprecision(17) << value;
    // The quick result may still carry zeros, as 5000.25 does with 500025000000000 at scale 11, so
    // they are dropped before the comparison.
    EXPECT_EQ(quick->without_trailing_zeros(), exact) << std::setprecision(17) << value;
}

// The scale is the largest that keeps the coefficient below 2^52, about 4.5e15. For 5000.25, scale
// 11 gives 5.00025e14, and one more digit would give 5.00025e15, which is too large.
TEST(DecimalFromDoubleUnshortened, GivesPricesAtTheScaleWhereShorteningStops) {
    EXPECT_EQ(Decimal::from_double_unshortened(5000.25), dec(false, 500025000000000, 11));
    EXPECT_EQ(Decimal::from_double_unshortened(-100.15), dec(true, 1001500000000000, 13));
    EXPECT_EQ(Decimal::from_double_unshortened(0.3), dec(false, 3000000000000000, 16));
    // Declined: integers of 2^52 and more, zero, subnormals, the tiny, the non-finite.
    for (double v : {0x1p52, 1e300, 0.0, 1e-310, 1e-30, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(Decimal::from_double_unshortened(v)) << v;
}

TEST(DecimalFromDoubleUnshortened, BothConversionsAgreeWithTheExactReference) {
    // Around the stop at 2^52 (16 digits either side of 4503599627370496), the binary
    // exponents' edges, halves of the last kept digit and the smallest values still taken.
    for (double v : {450359962737049.6, 450359962737049.5, 450359962737049.4, 4503599627370495.5,
                     45035996273704.96, 0.4503599627370496, 0.45035996273704965, 0x1p-23, 0x1p-22,
                     0x1.fffffffffffffp-1, 0x1p51 + 0.5, 0x1.8p51 - 0.5, 4.4e-5, 1e-5, 9.999999999999999e-6,
                     2.5e-05, 1.2345678901234567e-5, 9.876543210987654e-7, 0.1, 0.1 + 0.2, 0.3, 0.7, 1.1, 100.175, 9999999999.99, 123456789.123457})
        expect_exact_conversions(v);

    // Random floats across the range it takes, and short decimals as prices have them.
    std::mt19937_64 rng(5);
    // As bit patterns these bounds are 2^-23 and 2^52. Patterns of positive doubles rise with
    // their values, so drawing them evenly gives small and large exponents the same share.
    std::uniform_int_distribution<std::uint64_t> bits(0x3E80000000000000, 0x4330000000000000);
    for (int i = 0; i < 200000; ++i) expect_exact_conversions(std::bit_cast<double>(bits(rng)));
    std::uniform_int_distribution<std::int64_t> whole(-999999999999, 999999999999);
    // Dividing by 10^0 up to 10^11 in turn gives values with up to eleven decimal places.
    for (int i = 0; i < 200000; ++i)
        expect_exact_conversions(static_cast<double>(whole(rng)) / std::pow(10.0, i % 12));
}

TEST(Decimal, MakeRefusesOutOfRangeAndNeverGivesNegativeZero) {
    EXPECT_FALSE(Decimal::make(false, Decimal::max_coefficient + 1, 0));
    EXPECT_FALSE(Decimal::make(false, 1, 29));
    EXPECT_TRUE(Decimal::make(false, Decimal::max_coefficient, 28));
    // Minus zero at scale 3 loses its sign, so zero has no negative form.
    EXPECT_FALSE(dec(true, 0, 3).negative());
}

struct QuotientCase {
    const char* name;
    Decimal dividend;
    Decimal divisor;
    std::optional<Decimal> quotient;
    friend void PrintTo(const QuotientCase& c, std::ostream* os) { *os << c.name; }
};

class DecimalRoundedQuotient : public testing::TestWithParam<QuotientCase> {};

TEST_P(DecimalRoundedQuotient, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(Decimal::rounded_quotient(GetParam().dividend, GetParam().divisor), GetParam().quotient);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalRoundedQuotient,
    testing::Values(QuotientCase{"2.5 / 1", dec(false, 25, 1), dec(false, 1, 0), dec(false, 3, 0)},
                    QuotientCase{"-2.5 / 1", dec(true, 25, 1), dec(false, 1, 0), dec(true, 3, 0)},
                    QuotientCase{"2.4999 / 1", dec(false, 24999, 4), dec(false, 1, 0), dec(false, 2, 0)},
                    QuotientCase{"100.175 / 0.05", dec(false, 100175, 3), dec(false, 5, 2), dec(false, 2004, 0)},
                    QuotientCase{"100.17 / 0.05", dec(false, 10017, 2), dec(false, 5, 2), dec(false, 2003, 0)},
                    QuotientCase{"7 / 2", dec(false, 7, 0), dec(false, 2, 0), dec(false, 4, 0)},
                    QuotientCase{"1 / 3", dec(false, 1, 0), dec(false, 3, 0), dec(false, 0, 0)},
                    QuotientCase{"-1 / 3", dec(true, 1, 0), dec(false, 3, 0), Decimal{}},
                    // 1 / 1e-28 = 1e28 fits; 10 / 1e-28 does not.
                    QuotientCase{"1 / 1e-28", dec(false, 1, 0), dec(false, 1, 28), dec(false, ten_to(28), 0)},
                    QuotientCase{"10 / 1e-28", dec(false, 10, 0), dec(false, 1, 28), std::nullopt},
                    // A divisor scaled past 128 bits is far above the dividend.
                    QuotientCase{"5e-28 / max", dec(false, 5, 28), Decimal::make(false, Decimal::max_coefficient, 0).value(), Decimal{}},
                    QuotientCase{"1 / 0", dec(false, 1, 0), Decimal{}, std::nullopt}));

// Scales add up and may not pass 28. In the third case 10^18 at scale 20 times 10 at scale 10 is
// 10^19 at scale 30; dropping two zeros brings it to 10^17 at scale 28.
TEST(Decimal, ProductIsExactOrNothing) {
    EXPECT_EQ(Decimal::product(dec(false, 2004, 0), dec(false, 5, 2)), dec(false, 10020, 2));
    EXPECT_EQ(Decimal::product(dec(true, 3, 0), dec(false, 5, 1)), dec(true, 15, 1));
    // Trailing zeros give way when the exact value would not fit otherwise.
    EXPECT_EQ(Decimal::product(dec(false, ten_to(18), 20), dec(false, 10, 10)), dec(false, ten_to(17), 28));
    auto big = Decimal::make(false, Decimal::max_coefficient, 0).value();
    EXPECT_FALSE(Decimal::product(big, dec(false, 2, 0)));
    // The product is 21 at scale 30: there is no zero to drop, and rounding would not be exact, so
    // there is no result.
    EXPECT_FALSE(Decimal::product(dec(false, 3, 20), dec(false, 7, 10)));
}

TEST(Decimal, ToDoubleGivesTheNearestFloat) {
    EXPECT_EQ(dec(false, 10015, 2).to_double(), 100.15);
    EXPECT_EQ(dec(true, 1002, 1).to_double(), -100.2);
    EXPECT_EQ(dec(false, 3, 1).to_double(), 0.3);
    // Doubles of this size are 2 apart, so the odd integer lies halfway between two of them and
    // goes to the one with the even significand, ending in 568.
    EXPECT_EQ(dec(false, 12345678901234567, 0).to_double(), 12345678901234568.0);
    EXPECT_EQ(dec(false, 5, 22).to_double(), 5e-22);
    EXPECT_EQ(dec(false, 10020, 2).without_trailing_zeros(), dec(false, 1002, 1));
    EXPECT_EQ(Decimal{}.to_double(), 0.0);
    // A plain comparison takes -0.0 and 0.0 as equal, so the sign bit is looked at directly.
    EXPECT_FALSE(std::signbit(dec(true, 0, 2).to_double()));
}

// Trailing zeros go one digit at a time while the scale allows: the reference.
Decimal stripped_digit_by_digit(Decimal d) {
    auto c = d.coefficient();
    unsigned scale = d.scale();
    // The scale ends the loop as well as the digits: 1200 at scale 1 becomes 120 at scale 0, whose
    // last zero belongs to the integer. A zero coefficient runs down to scale 0.
    while (scale > 0 && c % 10 == 0) {
        c /= 10;
        --scale;
    }
    return dec(d.negative(), c, scale);
}

TEST(Decimal, WithoutTrailingZerosDropsExactlyTheZerosTheScaleAllows) {
    EXPECT_EQ(dec(false, 2500000000000000, 16).without_trailing_zeros(), dec(false, 25, 2));
    EXPECT_EQ(dec(true, 1200, 1).without_trailing_zeros(), dec(true, 120, 0));
    EXPECT_EQ(dec(false, 0, 7).without_trailing_zeros(), Decimal{});
    EXPECT_EQ(dec(false, ten_to(27) * 3, 28).without_trailing_zeros(), dec(false, 3, 1));
    // Coefficients of every width, with up to 28 zeros appended, at every scale.
    std::mt19937_64 rng(9);
    for (int i = 0; i < 20000; ++i) {
        // The random shift varies the width from 64 bits down to one, where unshifted words would
        // nearly all be long.
        Decimal::Coefficient c = rng() >> (rng() % 64);
        // The coefficient has at most 64 bits before this, so it stays within 96 after the shift.
        if (i % 2) c = c << 32 | rng();  // wider than a word
        unsigned zeros = static_cast<unsigned>(rng() % 29);
        while (zeros > 0 && c * 10 <= Decimal::max_coefficient) c *= 10, --zeros;
        // Scales run from 0 to 28, the range make accepts; 29 would make dec throw.
        auto d = dec(rng() % 2, c, static_cast<unsigned>(rng() % 29));
        ASSERT_EQ(d.without_trailing_zeros(), stripped_digit_by_digit(d));
    }
}

}  // namespace
