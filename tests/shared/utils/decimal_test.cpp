#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <optional>

#include "shared/utils/decimal.hpp"

namespace {

using vozira_shared::utils::Decimal;

Decimal::Coefficient ten_to(int n) {
    Decimal::Coefficient c = 1;
    while (n-- > 0) c *= 10;
    return c;
}

Decimal dec(bool negative, Decimal::Coefficient coefficient, unsigned scale) {
    return Decimal::make(negative, coefficient, scale).value();
}

struct FromDoubleCase {
    double value;
    std::optional<Decimal> decimal;
    friend void PrintTo(const FromDoubleCase& c, std::ostream* os) { *os << std::setprecision(17) << c.value; }
};

class DecimalFromDouble : public testing::TestWithParam<FromDoubleCase> {};

TEST_P(DecimalFromDouble, TakesTheShortDecimalOfTheBinaryValue) {
    EXPECT_EQ(Decimal::from_double(GetParam().value), GetParam().decimal) << GetParam().value;
}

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

TEST(Decimal, MakeRefusesOutOfRangeAndNeverGivesNegativeZero) {
    EXPECT_FALSE(Decimal::make(false, Decimal::max_coefficient + 1, 0));
    EXPECT_FALSE(Decimal::make(false, 1, 29));
    EXPECT_TRUE(Decimal::make(false, Decimal::max_coefficient, 28));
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

TEST(Decimal, ProductIsExactOrNothing) {
    EXPECT_EQ(Decimal::product(dec(false, 2004, 0), dec(false, 5, 2)), dec(false, 10020, 2));
    EXPECT_EQ(Decimal::product(dec(true, 3, 0), dec(false, 5, 1)), dec(true, 15, 1));
    // Trailing zeros give way when the exact value would not fit otherwise.
    EXPECT_EQ(Decimal::product(dec(false, ten_to(18), 20), dec(false, 10, 10)), dec(false, ten_to(17), 28));
    auto big = Decimal::make(false, Decimal::max_coefficient, 0).value();
    EXPECT_FALSE(Decimal::product(big, dec(false, 2, 0)));
    EXPECT_FALSE(Decimal::product(dec(false, 3, 20), dec(false, 7, 10)));
}

TEST(Decimal, ToDoubleGivesTheNearestFloat) {
    EXPECT_EQ(dec(false, 10015, 2).to_double(), 100.15);
    EXPECT_EQ(dec(true, 1002, 1).to_double(), -100.2);
    EXPECT_EQ(dec(false, 3, 1).to_double(), 0.3);
    EXPECT_EQ(dec(false, 12345678901234567, 0).to_double(), 12345678901234568.0);
    EXPECT_EQ(dec(false, 5, 22).to_double(), 5e-22);
    EXPECT_EQ(dec(false, 10020, 2).without_trailing_zeros(), dec(false, 1002, 1));
    EXPECT_EQ(Decimal{}.to_double(), 0.0);
    EXPECT_FALSE(std::signbit(dec(true, 0, 2).to_double()));
}

}  // namespace
