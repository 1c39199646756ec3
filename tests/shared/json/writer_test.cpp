// Writing: the float form, string escaping, compact and indented layout.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "shared/json/codec.hpp"

namespace json = vozira_shared::json;
using json::JsonValue;

namespace {

struct FloatCase {
    double value;
    std::string text;
    friend void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.text; }
};

class FloatForm : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatForm, IsWrittenExactly) {
    EXPECT_EQ(json::write_text(GetParam().value), GetParam().text);
    // What was written reads back to the same bits.
    auto back = json::read_text<double>(GetParam().text);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::signbit(*back), std::signbit(GetParam().value));
    EXPECT_EQ(*back, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FloatForm,
    testing::Values(FloatCase{0.0, "0.0"}, FloatCase{-0.0, "-0.0"}, FloatCase{5.0, "5.0"},
                    FloatCase{1500.0, "1500.0"}, FloatCase{1e15, "1000000000000000.0"}, FloatCase{1e16, "1e16"},
                    FloatCase{1.5e16, "1.5e16"}, FloatCase{12.34, "12.34"}, FloatCase{-12.34, "-12.34"},
                    FloatCase{0.001234, "0.001234"}, FloatCase{0.00001, "0.00001"}, FloatCase{0.000001, "1e-6"},
                    FloatCase{0.00000015, "1.5e-7"}, FloatCase{0.1 + 0.2, "0.30000000000000004"},
                    FloatCase{123456789012345.6, "123456789012345.6"}, FloatCase{1.7976931348623157e308, "1.7976931348623157e308"},
                    FloatCase{5e-324, "5e-324"}, FloatCase{3500.25, "3500.25"}));

TEST(FloatForm, NotFiniteIsWrittenAsNull) {
    EXPECT_EQ(json::write_text(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(json::write_text(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(json::write_text(json::write_value(-std::numeric_limits<double>::infinity())), "null");
}

struct EscapeCase {
    std::string text;
    std::string written;
    friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.written; }
};

class Escaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, FollowsTheWireRules) { EXPECT_EQ(json::write_text(GetParam().text), GetParam().written); }

INSTANTIATE_TEST_SUITE_P(
    Bytes, Escaping,
    testing::Values(EscapeCase{"plain", "\"plain\""}, EscapeCase{"a\"b\\c", "\"a\\\"b\\\\c\""},
                    EscapeCase{"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""}, EscapeCase{std::string(1, '\0'), "\"\\u0000\""},
                    EscapeCase{"\x1b", "\"\\u001b\""}, EscapeCase{"\x1f", "\"\\u001f\""},
                    EscapeCase{"a/b", "\"a/b\""}, EscapeCase{"\x7f", "\"\x7f\""},
                    EscapeCase{"Zürich 東京", "\"Zürich 東京\""}, EscapeCase{"ES\\XCME\\202603", "\"ES\\\\XCME\\\\202603\""}));

TEST(Layout, CompactHasNoSpaceAndIndentedIsReadable) {
    auto v = json::parse(R"({"b":[1,{"c":null}],"a":{},"e":[]})");
    ASSERT_TRUE(v);
    EXPECT_EQ(json::write_text(*v), R"({"a":{},"b":[1,{"c":null}],"e":[]})");
    EXPECT_EQ(json::write_text(*v, 2),
              "{\n"
              "  \"a\": {},\n"
              "  \"b\": [\n"
              "    1,\n"
              "    {\n"
              "      \"c\": null\n"
              "    }\n"
              "  ],\n"
              "  \"e\": []\n"
              "}");
    auto back = json::parse(json::write_text(*v, 4));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *v);
}

}  // namespace

namespace {

// The digits of the float form, without sign, point, exponent or padding zeros.
std::string significant_digits(std::string_view text) {
    std::string digits;
    for (char c : text.substr(0, text.find('e')))
        if (c >= '0' && c <= '9') digits += c;
    auto first = digits.find_first_not_of('0');
    digits.erase(0, first == std::string::npos ? digits.size() : first);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return digits;
}

TEST(FloatForm, ShortDecimalsAndRandomBitsGiveTheShortestRoundTripDigits) {
    std::mt19937_64 rng(20261214);
    for (int i = 0; i < 200000; ++i) {
        double v;
        if (i % 2) {
            std::uint64_t bits = rng();
            std::memcpy(&v, &bits, sizeof v);
            if (!std::isfinite(v) || v == 0) continue;
        } else {
            // Prices: an integer of up to 16 digits over a power of ten.
            auto mantissa = static_cast<double>(rng() % 10000000000000000ull);
            v = mantissa / std::pow(10.0, static_cast<int>(rng() % 12));
            if (v == 0) continue;
        }
        std::string ours = json::write_text(v);
        char buf[40];
        auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        ASSERT_EQ(significant_digits(ours), significant_digits(std::string_view(buf, res.ptr - buf))) << ours;
        ASSERT_EQ(*json::read_text<double>(ours), v) << ours;
    }
}

}  // namespace

namespace {

TEST(Integers, AreWrittenWithEveryDigitAtEachLengthBoundary) {
    for (std::uint64_t power = 1, digits = 1; digits <= 20; ++digits) {
        for (std::uint64_t v : {power, power - 1, power + 7, power * 9}) {
            if (digits == 20 && v == power * 9) continue;  // beyond 64 bits
            EXPECT_EQ(json::write_text(v), std::to_string(v));
        }
        if (digits < 20) power *= 10;
    }
    EXPECT_EQ(json::write_text(std::uint64_t{0}), "0");
    EXPECT_EQ(json::write_text(UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(json::write_text(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(json::write_text(std::int32_t{-7}), "-7");
}

}  // namespace

namespace {

TEST(Float32, IsWrittenFromItsOwnShortestDigitsAndReadFromAnyNumber) {
    EXPECT_EQ(json::write_text(0.1f), "0.1");
    EXPECT_EQ(json::write_text(12.5f), "12.5");
    EXPECT_EQ(json::write_text(1e16f), "1e16");
    EXPECT_EQ(json::write_text(-0.0f), "-0.0");
    EXPECT_EQ(json::write_text(std::numeric_limits<float>::quiet_NaN()), "null");
    EXPECT_EQ(*json::read_text<float>("0.1"), 0.1f);
    EXPECT_EQ(*json::read_text<float>("3"), 3.0f);
    EXPECT_EQ(json::read_text<float>(R"("x")").error().message, R"(invalid type: string "x", expected f32)");
    EXPECT_EQ(json::read_value<float>(json::JsonValue(true)).error().message, "invalid type: boolean `true`, expected f32");
    EXPECT_EQ(json::debug_text(0.1f), "0.1");
}

}  // namespace
