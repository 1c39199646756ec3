/*
 * Checks arithmetic that takes and returns floats but computes in decimal, along with the text
 * form of a float. Hand-picked cases fix the results and the error messages; a random run then
 * compares the same function with an exact reference, both on whether there is a result and on its
 * bits. Operands that have no decimal form, a zero divisor and results out of range must come back
 * as errors.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "shared/utils/decimal_calc.hpp"
#include "tests/support/exact_calc.hpp"

namespace {

using vozira_shared::utils::DecimalOperation;
using vozira_shared::utils::float_text;
using vozira_shared::utils::safe_decimal_calc_float_api;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct CalcCase {
    DecimalOperation op;
    double a;
    double b;
    double result;
};

TEST(SafeDecimalCalc, GivesTheFloatOfTheExactDecimalResult) {
    const CalcCase cases[] = {
        {DecimalOperation::subtract, 0.3, 0.1, 0.2},
        {DecimalOperation::add, 0.1, 0.2, 0.3},
        {DecimalOperation::subtract, 100.15, 100.2, -0.05},
        {DecimalOperation::multiply, 1.1, 1.1, 1.21},
        {DecimalOperation::divide, 0.3, 0.1, 3},
        {DecimalOperation::add, -0.0, 0.0, 0},
        {DecimalOperation::subtract, 5e-29, 1, -1},  // the first operand becomes zero
    };
    for (const auto& c : cases) {
        // The last argument, -999, is none of the expected results, so a call that merely handed
        // it back would be noticed.
        auto result = safe_decimal_calc_float_api(c.op, c.a, c.b, -999);
        ASSERT_TRUE(result.ok()) << c.a << " " << c.b;
        EXPECT_EQ(*result, c.result) << c.a << " " << c.b;
    }
}

struct FailureCase {
    DecimalOperation op;
    double a;
    double b;
    std::string detail;
};

// A divisor of 1e-30 counts as zero because it vanishes on conversion to decimal. With -inf and
// NaN together the message names -inf, so the first operand is reported first. 2^95 still
// converts, but four times that, 2^97, is too large, which makes it an error of the result and not
// of an operand.
TEST(SafeDecimalCalc, FailsWithNm0001NamingTheCause) {
    const FailureCase cases[] = {
        {DecimalOperation::divide, 1, 0.0, "decimal calculation error: division by zero"},
        {DecimalOperation::divide, 1, -0.0, "decimal calculation error: division by zero"},
        {DecimalOperation::divide, 1, 1e-30, "decimal calculation error: division by zero"},
        {DecimalOperation::add, 1e30, 1,
         "failed to parse decimal from value `f64 `1000000000000000000000000000000``"},
        {DecimalOperation::add, 1, nan, "failed to parse decimal from value `f64 `NaN``"},
        {DecimalOperation::add, -inf, nan, "failed to parse decimal from value `f64 `-inf``"},
        {DecimalOperation::multiply, 0x1p95, 4, "decimal calculation error: result out of the decimal range"},
    };
    for (const auto& c : cases) {
        auto result = safe_decimal_calc_float_api(c.op, c.a, c.b, 0);
        ASSERT_FALSE(result.ok()) << c.detail;
        EXPECT_EQ(result.error().error_code, "NM0001");
        EXPECT_EQ(result.error().error_msg, "Numeric calculation error: " + c.detail);
    }
}

// Digits stop once they identify the float, and zeros fill the rest: 1e30 prints as 1 and thirty
// zeros, although the stored binary value differs slightly. 1.5e300 is 15 followed by 299 zeros,
// hence 301 characters.
TEST(FloatText, ShortestDigitsWithoutExponent) {
    EXPECT_EQ(float_text(0.1), "0.1");
    EXPECT_EQ(float_text(5), "5");
    EXPECT_EQ(float_text(-2.5), "-2.5");
    EXPECT_EQ(float_text(1e-7), "0.0000001");
    EXPECT_EQ(float_text(1e30), "1000000000000000000000000000000");
    EXPECT_EQ(float_text(1.5e300).size(), 301u);
    EXPECT_EQ(float_text(123.456e-10), "0.0000000123456");
    EXPECT_EQ(float_text(1234.5), "1234.5");
    EXPECT_EQ(float_text(inf), "inf");
}

// Operands like the prices and amounts the worker computes with, and any float at all.
double random_operand(std::mt19937_64& rng) {
    std::uniform_int_distribution<int> kind(0, 4);
    std::uniform_int_distribution<std::int64_t> cents(-10'000'000, 10'000'000);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> magnitude(-30, 30);
    std::uniform_int_distribution<std::uint64_t> bits;
    switch (kind(rng)) {
        case 0: return static_cast<double>(cents(rng)) / 100;
        case 1: return static_cast<double>(cents(rng)) / 10000;
        // Powers from -30 to 30 go past both ends of the decimal range, so tiny operands that
        // become zero and huge ones that are refused both turn up.
        case 2: return unit(rng) * std::pow(10.0, magnitude(rng));
        // Any bit pattern is possible, including NaN, the infinities and subnormals.
        case 3: return std::bit_cast<double>(bits(rng));
        default: return static_cast<double>(cents(rng));
    }
}

TEST(SafeDecimalCalc, AgreesWithTheExactReference) {
    // The fixed seed lets a failing pair come up again on the next run.
    std::mt19937_64 rng(20261214);
    const DecimalOperation ops[] = {DecimalOperation::add, DecimalOperation::subtract, DecimalOperation::multiply,
                                    DecimalOperation::divide};
    for (int i = 0; i < 40'000; ++i) {
        DecimalOperation op = ops[i % 4];
        double a = random_operand(rng);
        double b = random_operand(rng);
        auto ours = safe_decimal_calc_float_api(op, a, b, nan);
        auto exact = exact_calc::reference_calc(op, a, b);
        // Success has to match before either result is dereferenced; when both fail there is
        // nothing more to compare.
        ASSERT_EQ(ours.ok(), exact.has_value()) << static_cast<int>(op) << " " << a << " " << b;
        if (!exact) continue;
        // Comparing bits also tells 0.0 from -0.0, which == would treat as equal.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*ours), std::bit_cast<std::uint64_t>(*exact))
            << static_cast<int>(op) << " " << a << " " << b << ": " << *ours << " vs " << *exact;
    }
}

}  // namespace
