// Fills and position packets.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/trade.hpp"
#include "tests/shared/json/read_paths.hpp"
#include "tests/shared/nats_payload/wire_model/samples.hpp"
#include "tests/shared/nats_payload/wire_model/wire_model_checks.hpp"

namespace json = vozira_shared::json;
using namespace vozira_shared::nats::nats_payload::ostrel;
using read_paths::via_text;
using read_paths::via_value;
using wire_model::positional_text;

namespace {

// Checks that fills and account positions keep their JSON form when read and written back, with
// exact strings for both results and errors. Tables of `Case` rows cover keyed bodies, and
// `row_with` builds the long position rows with extra members added at the end. Positional bodies
// come from `positional_text` and are shortened by `first_elements` to find where an array may
// stop. Fill rows run through both the text and the value path, position rows through text alone,
// and the packet test reuses the position rows inside a list.
struct Case {
    std::string body;
    std::string result;
    // Keeps failure output to the input body, which is enough to find the row in its table.
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.body; }
};

// The positional form of `text` cut after `count` elements (no nested arrays in front).
std::string first_elements(const std::string& positional, int count) {
    std::size_t at = 0;
    // Each pass moves to the next comma, so the cut falls just before the comma that follows
    // element `count`. For `["a",1,2]` and a count of 2 the commas are at 4 and 6, and the result
    // is `["a",1]`. Commas inside strings or nested values would be counted too. `count` must be
    // at least 1 and below the number of elements, since the last element has no comma after it.
    for (int i = 0; i < count; ++i) at = positional.find(',', at + 1);
    return positional.substr(0, at) + "]";
}

// ---------------------------------------------------------------------------------------
// Fills

const std::string minimal_fill = R"({"contract_id":"X","qty":4,"latency":{}})";

class FillReads : public testing::TestWithParam<Case> {};

// A row passes only if both paths give the same string, so input they treat differently is kept
// out of this table.
TEST_P(FillReads, FollowTheMemberRules) {
    EXPECT_EQ(via_text<TradeFill>(GetParam().body), GetParam().result);
    EXPECT_EQ(via_value<TradeFill>(GetParam().body), GetParam().result);
}

// Only `contract_id` and `qty` are required. Absent and null optionals both vanish on writing, but
// `latency` is not optional: it may be missing, yet null is an error. The string "none" is a real
// `open_close` variant and is kept, unlike null. Keys are case-sensitive, so `Qty` is skipped as
// unknown and cannot stand in for `qty`. Quantities must be written as integers: 2.0 is refused
// although it is whole, while a price of 101 is accepted and written as 101.0.
INSTANTIATE_TEST_SUITE_P(
    TradeFill, FillReads,
    testing::Values(
        Case{R"({"qty":4,"contract_id":"X"})", minimal_fill},
        Case{R"({"contract_id":"X","qty":4,"side":null,"price":null,"open_close":null})", minimal_fill},
        Case{R"({"contract_id":"X","qty":18446744073709551615,"price":101,"open_close":"none","Qty":1})",
             R"({"contract_id":"X","qty":18446744073709551615,"price":101.0,"open_close":"none","latency":{}})"},
        Case{R"({"contract_id":"X","qty":0,"hedge_flag":{"all":null},"side":"buy"})",
             R"({"contract_id":"X","side":"buy","qty":0,"hedge_flag":"all","latency":{}})"},
        Case{R"({"contract_id":"X","Qty":4})", "error: missing field `qty`"},
        Case{R"({"fill_id":"F"})", "error: missing field `contract_id`"},
        Case{R"({"contract_id":"X","qty":-1})", "error: invalid value: integer `-1`, expected u64"},
        Case{R"({"contract_id":"X","qty":1.5})", "error: invalid type: floating point `1.5`, expected u64"},
        Case{R"({"contract_id":"X","qty":2.0})", "error: invalid type: floating point `2.0`, expected u64"},
        Case{R"({"contract_id":"X","qty":"4"})", R"(error: invalid type: string "4", expected u64)"},
        Case{R"({"contract_id":"X","qty":4,"side":"SELL"})", "error: unknown variant `SELL`, expected `buy` or `sell`"},
        Case{R"({"contract_id":"X","qty":4,"latency":null})",
             "error: invalid type: null, expected struct PipelineTimestamps"},
        Case{R"({"contract_id":null,"qty":4})", "error: invalid type: null, expected a string"},
        Case{R"({"contract_id":"X","qty":4,"api_id":7})", "error: invalid type: integer `7`, expected a string"},
        Case{R"({"contract_id":"X","qty":4,"x":{"deep":[{}]},"y":[1,[2]]})", minimal_fill},
        Case{"[]", "error: invalid length 0, expected struct TradeFill with 28 elements"},
        Case{"false", "error: invalid type: boolean `false`, expected struct TradeFill"}));

TEST(TradeFill, ARepeatedKeyFailsInABodyButNotInAJsonValue) {
    std::string body = R"({"contract_id":"X","qty":4,"fill_id":"a","fill_id":"b"})";
    // The text reader sees both keys as it goes and stops at the second one.
    EXPECT_EQ(via_text<TradeFill>(body), "error: duplicate field `fill_id`");
    // Parsing into a JSON value first leaves one entry per key, so the later "b" has already
    // replaced "a" when the record is read.
    EXPECT_EQ(via_value<TradeFill>(body), R"({"contract_id":"X","fill_id":"b","qty":4,"latency":{}})");
}

TEST(TradeFill, ThePositionalFormMayEndOnlyBeforeTheLatency) {
    // Absent optionals appear as null here, so the array has all 28 elements and the cuts below
    // fall at known members.
    std::string full = positional_text(samples::fill());
    TradeFill without_latency = samples::fill();
    without_latency.latency = {};
    // 27 elements drop only the last member, `latency`, which falls back to its default. The
    // expected record therefore has its latency cleared.
    EXPECT_EQ(*json::read_text<TradeFill>(first_elements(full, 27)), without_latency);
    // One element fewer also drops an optional member. An object may leave that out, but an array
    // may not, so the read stops at index 26.
    EXPECT_EQ(via_text<TradeFill>(first_elements(full, 26)),
              "error: invalid length 26, expected struct TradeFill with 28 elements");
}

// The fill's `price` is an optional, so the null written for NaN reads back as no price, whereas a
// depth level's price would fail. Only `price` is compared, since NaN is not equal even to itself.
TEST(TradeFill, ANonFinitePriceIsWrittenAsNullAndReadsBackAsNone) {
    TradeFill f = samples::fill();
    f.price = std::numeric_limits<double>::quiet_NaN();
    std::string text = json::write_text(f);
    EXPECT_NE(text.find(R"("price":null)"), std::string::npos);
    EXPECT_EQ(json::read_text<TradeFill>(text)->price, std::nullopt);
}

TEST(TradeFill, DebugTextNamesTheTypeAndEveryMember) {
    std::string text = json::debug_text(samples::fill());
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(text.rfind(R"(TradeFill { contract_id: "SGX\\ZUC\\202603", api_id: Some("zelk"),)", 0), 0u) << text;
    EXPECT_NE(text.find("side: Some(Sell), qty: 4, price: Some(6.93)"), std::string::npos) << text;
    // `Some(None)` is a set optional holding the variant named None, not an absent value.
    EXPECT_NE(text.find("open_close: Some(None), hedge_flag: Some(Hedge)"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------------------
// Positions

std::string row_with(const std::string& more) {
    // `more` is pasted after the last member, so it must be empty or begin with a comma. The whole
    // numbers given for the prices and amounts are deliberate input: they must come back as
    // floating point.
    return R"({"exchange_name":"SHFE","contract_name":"ag","contract_date":"202506","buys":3,"sells":-2,)"
           R"("buy_avg_price":1,"sell_avg_price":2,"un_pl":3,"closed_pl":4,"commission":5,"used_margin":6,)"
           R"("trader_account":"ACC1","trade_day":"20250315","total_closed_pl":7,"settle_used_margin":8,)"
           R"("buy_avg_price_settle":9,"sell_avg_price_settle":10,"position_profit":11,"settle_unpl":12,)"
           R"("defer_fee":13,"buy_unpl_ratio":14,"sell_unpl_ratio":15)" +
           more + "}";
}

// What `row_with("")` becomes after a read and a write: floating-point members gain ".0", the
// integers `buys` and `sells` do not, and the absent `last_price` and `hedge_flag` are left out.
const std::string written_row =
    R"({"exchange_name":"SHFE","contract_name":"ag","contract_date":"202506","buys":3,"sells":-2,)"
    R"("buy_avg_price":1.0,"sell_avg_price":2.0,"un_pl":3.0,"closed_pl":4.0,"commission":5.0,"used_margin":6.0,)"
    R"("trader_account":"ACC1","trade_day":"20250315","total_closed_pl":7.0,"settle_used_margin":8.0,)"
    R"("buy_avg_price_settle":9.0,"sell_avg_price_settle":10.0,"position_profit":11.0,"settle_unpl":12.0,)"
    R"("defer_fee":13.0,"buy_unpl_ratio":14.0,"sell_unpl_ratio":15.0})";

class PositionReads : public testing::TestWithParam<Case> {};

// Text only: the table has a repeated `buys`, which a JSON value would already have merged into
// one entry.
TEST_P(PositionReads, FollowTheMemberRules) { EXPECT_EQ(via_text<TraderAccountPosition>(GetParam().body), GetParam().result); }

// An empty `last_price` is a present string and is written back, unlike null. The order of checks
// shows in the errors: a second `buys` is reported as a duplicate before its 3.0 is looked at, and
// a bad value is reported before missing members, so `{"buys":3.0}` gives the type error.
// 9223372036854775808 is one more than the largest i64.
INSTANTIATE_TEST_SUITE_P(
    TraderAccountPosition, PositionReads,
    testing::Values(
        Case{row_with(""), written_row},
        Case{row_with(R"(,"last_price":null,"hedge_flag":null)"), written_row},
        Case{row_with(R"(,"last_price":"","hedge_flag":"hedge")"),
             R"({"exchange_name":"SHFE","contract_name":"ag","contract_date":"202506","buys":3,"sells":-2,)"
             R"("buy_avg_price":1.0,"sell_avg_price":2.0,"last_price":"","un_pl":3.0,"closed_pl":4.0,"commission":5.0,)"
             R"("used_margin":6.0,"trader_account":"ACC1","hedge_flag":"hedge","trade_day":"20250315",)"
             R"("total_closed_pl":7.0,"settle_used_margin":8.0,"buy_avg_price_settle":9.0,"sell_avg_price_settle":10.0,)"
             R"("position_profit":11.0,"settle_unpl":12.0,"defer_fee":13.0,"buy_unpl_ratio":14.0,"sell_unpl_ratio":15.0})"},
        Case{row_with(R"(,"last_price":7805)"), "error: invalid type: integer `7805`, expected a string"},
        Case{row_with(R"(,"hedge_flag":"Hedge")"),
             "error: unknown variant `Hedge`, expected one of `speculate`, `hedge`, `arbitrage`, `all`"},
        Case{row_with(R"(,"buys":3.0)"), "error: duplicate field `buys`"},
        Case{R"({"buys":3.0})", "error: invalid type: floating point `3.0`, expected i64"},
        Case{R"({"sells":9223372036854775808})", "error: invalid value: integer `9223372036854775808`, expected i64"},
        Case{R"({"un_pl":null})", "error: invalid type: null, expected f64"},
        Case{R"({"contract_name":"ag"})", "error: missing field `exchange_name`"},
        Case{"null", "error: invalid type: null, expected struct TraderAccountPosition"}));

TEST(TraderAccountPosition, ThePositionalFormMayEndOnlyBeforeTheHedgeFlag) {
    std::string full = positional_text(samples::position());
    EXPECT_EQ(*json::read_text<TraderAccountPosition>(full), samples::position());
    // Only the last member is cut off here, and it has no default, so the read stops at index 23.
    EXPECT_EQ(via_text<TraderAccountPosition>(first_elements(full, 23)),
              "error: invalid length 23, expected struct TraderAccountPosition with 24 elements");
    // With 13 elements the next member is `hedge_flag` at index 13, which may be missing from an
    // array. The read passes over it and fails at `trade_day`, index 14, so the message says 14
    // although 13 were given.
    EXPECT_EQ(via_text<TraderAccountPosition>(first_elements(full, 13)),
              "error: invalid length 14, expected struct TraderAccountPosition with 24 elements");
}

TEST(TraderAccountPositionsPacket, OneBadRowFailsTheWholePacket) {
    EXPECT_EQ(via_text<TraderAccountPositionsPacket>(R"({"trader_account":"ACC1","trader_account_positions":[]})"),
              R"({"trader_account":"ACC1","trader_account_positions":[]})");
    EXPECT_EQ(via_text<TraderAccountPositionsPacket>(R"({"trader_account":"ACC1"})"),
              "error: missing field `trader_account_positions`");
    // The first row is valid, as its unknown `extra` is skipped. In the second, `replace` removes
    // the 23 characters after the brace, exactly `"exchange_name":"SHFE",`, so that row lacks a
    // required member and its error becomes the result for the packet. Changing the start of
    // `row_with` means changing this count.
    EXPECT_EQ(via_text<TraderAccountPositionsPacket>(R"({"trader_account":"ACC1","trader_account_positions":[)" +
                                                     row_with(R"(,"extra":[1])") + "," +
                                                     row_with("").replace(1, 23, "") + "]}"),
              "error: missing field `exchange_name`");
    // A positional packet may hold keyed rows, and both levels are written back in keyed form.
    EXPECT_EQ(via_text<TraderAccountPositionsPacket>(R"(["ACC1",[)" + row_with(R"(,"extra":{})") + "]]"),
              R"({"trader_account":"ACC1","trader_account_positions":[)" + written_row + "]}");
    EXPECT_EQ(via_text<TraderAccountPositionsPacket>(R"(["ACC1"])"),
              "error: invalid length 1, expected struct TraderAccountPositionsPacket with 2 elements");
}

}  // namespace
