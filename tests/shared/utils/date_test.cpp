/*
 * Checks the date helpers on literal texts: tidying a date to YYYY-MM-DD, testing its shape, and
 * turning months into futures codes or names into month numbers. The checks go by shape and by the
 * ranges 1 to 12 and 1 to 31, not by the calendar, so February 31 passes throughout. Refused input
 * comes back as an empty optional or false. The helpers keep no state between tests, so the order
 * of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shared/utils/date.hpp"
#include "tests/support/printable.hpp"

namespace {

using namespace vozira_shared::utils;

struct DateCase {
    std::string text;
    std::optional<std::string> date;
    // Failure messages show the text through printable, as several cases hold tabs, line ends or
    // characters outside ASCII.
    friend void PrintTo(const DateCase& c, std::ostream* os) { *os << vk_test::printable(c.text); }
};

class NormalizeDateOnly : public testing::TestWithParam<DateCase> {};

TEST_P(NormalizeDateOnly, GivesTheDateOrNothing) { EXPECT_EQ(normalize_date_only(GetParam().text), GetParam().date); }

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeDateOnly,
    testing::Values(DateCase{"2025-03-15", "2025-03-15"}, DateCase{"  2025-03-15\t", "2025-03-15"},
                    DateCase{"\n2025-03-15\r\n", "2025-03-15"}, DateCase{"\u30002025-03-15\u3000", "2025-03-15"},
                    DateCase{"20250315", "2025-03-15"}, DateCase{" 20250315 ", "2025-03-15"},
                    DateCase{"2025-03-15T00:00:00+08:00", "2025-03-15"}, DateCase{"2025-03-15abc", "2025-03-15"},
                    DateCase{"2025-03-15 08:30", "2025-03-15"}, DateCase{"2025-02-31", "2025-02-31"},
                    DateCase{"0000-01-01", "0000-01-01"}, DateCase{"", std::nullopt}, DateCase{"   ", std::nullopt},
                    DateCase{"2025/03/15", std::nullopt}, DateCase{"2025031", std::nullopt},
                    DateCase{"20251301", std::nullopt}, DateCase{"20250100", std::nullopt},
                    DateCase{"2025-13-01", std::nullopt}, DateCase{"2025-00-10", std::nullopt},
                    DateCase{"2025-01-32", std::nullopt}, DateCase{"202503150", std::nullopt},
                    DateCase{"2025-3-15", std::nullopt}, DateCase{"2025-03-1\u00e9", std::nullopt},
                    DateCase{"\uFF12025-03-15", std::nullopt}));

TEST(NormalizeDateOnlyOpt, NothingStaysNothing) {
    EXPECT_EQ(normalize_date_only_opt(std::nullopt), std::nullopt);
    EXPECT_EQ(normalize_date_only_opt(std::string("20250315")), "2025-03-15");
    EXPECT_EQ(normalize_date_only_opt(std::string("x")), std::nullopt);
}

TEST(IsYyyyMmDd, ChecksShapeMonthAndDayOnly) {
    EXPECT_TRUE(is_yyyy_mm_dd("2025-02-31"));
    EXPECT_TRUE(is_yyyy_mm_dd("9999-12-01"));
    // Unlike normalize_date_only, this check trims nothing and ignores no tail: one space on
    // either side is enough to fail.
    for (const char* bad : {"2025-2-03", "2025-02-03 ", " 2025-02-03", "2025-02-3x", "2025_02_03", "20a5-02-03",
                            "2025-12-00", "2025-00-01"})
        EXPECT_FALSE(is_yyyy_mm_dd(bad)) << bad;
}

TEST(IsValidMonthDay, ReadsNumbersInRange) {
    EXPECT_TRUE(is_valid_month_day("01", "01"));
    EXPECT_TRUE(is_valid_month_day("12", "31"));
    EXPECT_TRUE(is_valid_month_day("02", "31"));
    EXPECT_FALSE(is_valid_month_day("13", "01"));
    EXPECT_FALSE(is_valid_month_day("00", "01"));
    EXPECT_FALSE(is_valid_month_day("01", "32"));
    EXPECT_FALSE(is_valid_month_day("01", "00"));
    EXPECT_FALSE(is_valid_month_day("1a", "01"));
    EXPECT_FALSE(is_valid_month_day("", "01"));
}

TEST(FuturesCode, EveryMonthHasItsLetter) {
    const std::string letters = "FGHJKMNQUVXZ";
    for (int month = 1; month <= 12; ++month) {
        std::string text = "2025" + std::string(month < 10 ? "0" : "") + std::to_string(month);
        // The letter sits at month - 1: month 3 gives "202503", index 2, and so "H25".
        EXPECT_EQ(yyyymm_to_futures_code(text), std::string(1, letters[month - 1]) + "25") << text;
    }
    EXPECT_EQ(yyyymm_to_futures_code("202503"), "H25");
    EXPECT_EQ(yyyymm_to_futures_code("199912"), "Z99");
}

TEST(FuturesCode, RefusesAnythingButSixDigitsWithAValidMonth) {
    for (const char* bad : {"202513", "202500", "2025-1", "2025011", "20251", " 202501", "202501 ", "", "2025a1"})
        EXPECT_EQ(yyyymm_to_futures_code(bad), std::nullopt) << bad;
}

TEST(FuturesCodeToYyyymm, ReadsTheLetterInEitherCaseAndTwoYearDigits) {
    EXPECT_EQ(futures_code_to_yyyymm("H25"), "202503");
    EXPECT_EQ(futures_code_to_yyyymm("h25"), "202503");
    EXPECT_EQ(futures_code_to_yyyymm("z09"), "200912");
    EXPECT_EQ(futures_code_to_yyyymm("F00"), "200001");
    // The last literal is in two pieces because a hex escape would otherwise take the digits 25 as
    // part of itself.
    for (const char* bad : {"I25", "H2", "H025", "Ha5", "H2x", "", " H25", "\xc3\xa9" "25"})
        EXPECT_EQ(futures_code_to_yyyymm(bad), std::nullopt) << bad;
}

TEST(FuturesCodeToYyyymm, IsTheInverseOfTheCodeOfAMonth) {
    for (int month = 1; month <= 12; ++month) {
        std::string yyyymm = "2031" + std::string(month < 10 ? "0" : "") + std::to_string(month);
        // The round trip holds for years from 2000, because the code keeps two year digits:
        // "199912" gives "Z99", which no longer tells the century. The dereference relies on a
        // code existing for all twelve months.
        EXPECT_EQ(futures_code_to_yyyymm(*yyyymm_to_futures_code(yyyymm)), yyyymm);
    }
}

TEST(MonthNameNumber, ReadsNamesAndAbbreviationsTrimmedInAnyCase) {
    struct Case {
        const char* text;
        std::optional<unsigned> month;
    };
    // Being the start of a name is not enough: "sep" and "sept" are accepted, "septe" and "ju" are
    // not. Trimming also covers the ideographic space and the no-break space around "dec".
    const Case cases[] = {
        {"jan", 1},   {"January", 1},       {"FEB", 2},          {"march", 3}, {"Apr", 4},   {"may", 5},
        {"JUNE", 6},  {"jul", 7},           {"august", 8},       {" Sept ", 9}, {"SEPTEMBER", 9}, {"sep", 9},
        {"oct", 10},  {"November", 11},     {"\u3000dec\u00a0", 12}, {"Mayo", std::nullopt},
        {"ju", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt}, {"septe", std::nullopt},
        {"j\u00e4n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(month_name_number(c.text), c.month) << c.text;
}

}  // namespace

