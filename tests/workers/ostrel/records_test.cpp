/*
 * Checks how one JSON position row is read into a typed record, or rejected with a path and a
 * reason. row_text builds an object from a fixed list of members with a single change, and the
 * parsed text goes to read_zelk_position. The failure table goes through outcome, which flattens
 * the result into one string to compare.
 */
#include <gtest/gtest.h>

#include <string>

#include "workers/ostrel/records/zelk_position.hpp"

namespace {

namespace json = vozira_shared::json;
using ostrel::records::read_zelk_position;

// A full row of the back-end's packet, with `extra` replacing or adding one member and
// the member named `drop` left out.
std::string row_text(const std::string& extra = "", const std::string& drop = "") {
    std::string members[] = {
        R"("exchange_name":"SHFE")",  R"("contract_name":"cu")",   R"("contract_date":"2503")",
        R"("buys":3)",                R"("sells":-2)",             R"("buy_avg_price":70120)",
        R"("sell_avg_price":70100.5)", R"("last_price":"70130")",  R"("un_pl":1.5)",
        R"("closed_pl":0)",           R"("commission":2.25)",      R"("used_margin":1000)",
        R"("trader_account":"T1")",   R"("hedge_flag":1)",         R"("trade_day":"20250314")",
        R"("total_closed_pl":0)",     R"("settle_used_margin":0)", R"("buy_avg_price_settle":0)",
        R"("sell_avg_price_settle":0)", R"("position_profit":0)",  R"("settle_unpl":0)",
        R"("defer_fee":0)",           R"("buy_unpl_ratio":0)",     R"("sell_unpl_ratio":0)",
    };
    std::string text = "{";
    for (const auto& m : members) {
        // The closing quote is part of the match, so dropping `buy_avg_price` would leave
        // `buy_avg_price_settle` in place.
        if (!drop.empty() && m.starts_with("\"" + drop + "\"")) continue;
        // The text before the first colon is the quoted name: `"buys":1.5` gives `"buys"`, which
        // removes the default `"buys":3`. A name not in the list, such as `"unknown"`, removes
        // nothing and is only added.
        if (!extra.empty() && m.starts_with(extra.substr(0, extra.find(':')) )) continue;
        text += m + ",";
    }
    if (!extra.empty()) text += extra + ",";
    // Each member was written with a comma after it, so the last comma becomes the closing brace.
    text.back() = '}';
    return text;
}

// The outcome of reading one row: "ok" or the path and the failure.
std::string outcome(const std::string& text) {
    auto row = read_zelk_position(json::parse(text).value(), "data[2]");
    if (row) return "ok";
    return row.error().path + ": " + row.error().error.full_text();
}

TEST(ZelkPositionRow, ReadsNumbersIntegersAndTheOptionalLastPrice) {
    auto row = read_zelk_position(json::parse(row_text(R"("unknown":{"x":[1]})")).value(), "data[0]");
    ASSERT_TRUE(row) << row.error().error.full_text();
    EXPECT_EQ(row->position.buy_avg_price, 70120.0);
    EXPECT_EQ(row->position.sells, -2);
    EXPECT_EQ(row->position.hedge_flag, std::nullopt);
    EXPECT_EQ(row->hedge_flag, 1);
    EXPECT_EQ(row->position.last_price, "70130");
    auto without = read_zelk_position(json::parse(row_text("", "last_price")).value(), "data[0]");
    ASSERT_TRUE(without);
    EXPECT_EQ(without->position.last_price, std::nullopt);
    // An explicit null reads like a missing member here, while a null `un_pl` is an error in the
    // failure table.
    auto null = read_zelk_position(json::parse(row_text(R"("last_price":null)")).value(), "data[0]");
    ASSERT_TRUE(null);
    EXPECT_EQ(null->position.last_price, std::nullopt);
    EXPECT_EQ(outcome(row_text(R"("buys":9223372036854775807)")), "ok");
}

// A missing member is reported at the row's own path, a bad value at the member's path. 2147483648
// is one past the 32-bit signed maximum, so it is an integer of the right type with an invalid
// value.
TEST(ZelkPositionRow, FailuresNameTheRowAndTheMember) {
    struct Case {
        std::string text;
        std::string outcome;
    };
    const Case cases[] = {
        {row_text("", "hedge_flag"), "data[2]: missing field `hedge_flag`"},
        {row_text(R"("buys":1.5)"), "data[2].buys: invalid type: floating point `1.5`, expected i64"},
        {row_text(R"("hedge_flag":2147483648)"), "data[2].hedge_flag: invalid value: integer `2147483648`, expected i32"},
        {row_text(R"("un_pl":null)"), "data[2].un_pl: invalid type: null, expected f64"},
        {row_text(R"("trade_day":20250314)"), "data[2].trade_day: invalid type: integer `20250314`, expected a string"},
        {"[1]", "data[2]: invalid type: sequence, expected struct ZelkTraderAccountPosition"},
        {"\"row\"", "data[2]: invalid type: string \"row\", expected struct ZelkTraderAccountPosition"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.outcome) << c.text;
}

}  // namespace
