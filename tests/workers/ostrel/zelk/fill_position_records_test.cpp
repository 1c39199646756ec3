/*
 * Checks how pushed ZELK messages are turned into the JSON payloads sent onward. Small helpers
 * wrap a result in the message envelope, parse it and run the fill or position mapper, returning
 * either the payload or the error as one string, so a test can compare success and failure alike.
 * Price and order payloads are built in their test directly. Expected texts are compared byte for
 * byte in most places, so member order and number format are part of what is checked. The last
 * test stands apart and exercises a counter shared between threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "shared/json/codec.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/pushed_events.hpp"
#include "zelk_fixtures.hpp"

namespace {

using namespace ostrel::adapters::zelk;
namespace json = vozira_shared::json;

// A clock that stands still makes the latency marks predictable: both carry this one value.
std::uint64_t fixed_clock() { return 1765000000123; }

// Members without the surrounding braces, so that fill() can combine them with a test's own. When
// a test names a member again, its value is the one that takes effect.
constexpr std::string_view fill_members =
    R"("api_id":"A","exchange_name":"SGX","product_name":"ZUC","contract_date":"202603","trader_account":"T1",)"
    R"("fill_id":"F1","order_id":"O1","client_order_id":"C1","side":1,"lots":2,"price":"101.5","filled_time":"10:00:01")";

// A complete row with 24 members, the number the decoder asks for. Some numbers are written as
// integers on purpose, to show that 5120 comes out as 5120.0.
constexpr std::string_view row =
    R"({"exchange_name":"SGX","contract_name":"ZUC","contract_date":"202603","buys":3,"sells":1,)"
    R"("buy_avg_price":5120,"sell_avg_price":5125.5,"last_price":"5123.5","un_pl":0,"closed_pl":0,"commission":1.2,)"
    R"("used_margin":1000,"trader_account":"T1","hedge_flag":2,"trade_day":"20260103","total_closed_pl":0,)"
    R"("settle_used_margin":0,"buy_avg_price_settle":0,"sell_avg_price_settle":0,"position_profit":0,)"
    R"("settle_unpl":0,"defer_fee":0,"buy_unpl_ratio":0,"sell_unpl_ratio":0})";

// The result is inserted as raw JSON without escaping, so callers must pass text that is valid as
// it stands.
std::string pushed(std::string_view type, const std::string& result) {
    return R"({"type":")" + std::string(type) + R"(","response_code":0,"result":)" + result + "}";
}

// The text must parse as JSON, because value() is called on the parsed document without a check.
// Errors of the mapping itself come back as their message.
std::string fill(const std::string& extra) {
    std::string text = pushed("pbFillInfo", zelk_fixtures::members_with(fill_members, extra));
    auto payload = fill_event_payload(ZelkDocument::parse(text).value(), zelk_fixtures::sample_codes(), fixed_clock);
    return payload ? *payload : payload.error().error_msg;
}

// Takes rows already joined by commas, possibly none, and puts the error code in front of the
// message on failure.
std::string positions(const std::string& rows) {
    std::string text = pushed("pbTraderAccountPositionPacket", R"({"TraderAccount":"T1","TraderAccountPositions":[)" + rows + "]}");
    auto payload = position_event_payload(ZelkDocument::parse(text).value(), zelk_fixtures::sample_codes());
    return payload ? *payload : payload.error().error_code + " " + payload.error().error_msg;
}

TEST(ZelkFillRecords, FillMapsWithMarks) {
    // Side 1 becomes "buy" and open/close 2 becomes "close_today", while the price changes from
    // text to a number. An empty user_id is left out but an empty currency is kept, and an absent
    // commission becomes 0.0. The contract id joins its three parts with a backslash, which JSON
    // writes doubled.
    EXPECT_EQ(fill(R"("user_id":"","currency":"","open_close":2,"broker_fill_id":"B")"),
              R"({"contract_id":"SGX\\ZUC\\202603","api_id":"A","trader_account":"T1","exchange_name":"SGX",)"
              R"("product_name":"ZUC","contract_date":"202603","fill_id":"F1","client_order_id":"C1","side":"buy",)"
              R"("qty":2,"price":101.5,"order_id":"O1","open_close":"close_today","broker_fill_id":"B",)"
              R"("commission":0.0,"currency":"","timestamp":"10:00:01",)"
              R"("latency":{"zelk_received_ms":1765000000123,"sent_to_nats_ms":1765000000123}})");
}

// Two kinds of bad input are told apart: a value of the right type but without a usable meaning is
// dropped or replaced, and a value of the wrong type fails the whole fill.
TEST(ZelkFillRecords, ConversionAndDecodeRules) {
    auto has = [](const std::string& written, const std::string& piece) {
        return written.find(piece) != std::string::npos;
    };
    // A negative quantity is raised to 0 instead of being passed on or left out.
    EXPECT_TRUE(has(fill(R"("lots":-3)"), R"("qty":0)"));
    // The leading space is not trimmed, so the text does not read as a number and the price is
    // omitted, as for an empty one.
    EXPECT_FALSE(has(fill(R"("price":" 101.5")"), R"("price")"));
    EXPECT_FALSE(has(fill(R"("price":"")"), R"("price")"));
    EXPECT_FALSE(has(fill(R"("side":9)"), R"("side")"));
    EXPECT_FALSE(has(fill(R"("filled_time":"")"), R"("timestamp")"));
    // Finding the commission proves that the mapping succeeded, so the missing hedge_flag on the
    // next line is not merely the absence of a word in an error text.
    EXPECT_TRUE(has(fill(R"("hedge_flag":null)"), R"("commission":0.0)"));
    EXPECT_FALSE(has(fill(R"("hedge_flag":null)"), R"("hedge_flag")"));
    EXPECT_TRUE(has(fill(R"("hedge_flag":3)"), R"("hedge_flag":"arbitrage")"));
    // The price has to arrive as a string, although the payload carries it as a number.
    EXPECT_EQ(fill(R"("price":101.5)"),
              "failed to decode ZELK response payload for ZelkTradeFill at price: invalid type: floating point "
              "`101.5`, expected a string");
    // Leaving the commission out is accepted and gives 0.0, but an explicit null is not.
    EXPECT_EQ(fill(R"("commission":null)"),
              "failed to decode ZELK response payload for ZelkTradeFill at commission: invalid type: null, expected f64");
    // Several members are missing here, and the error names one of them, exchange_name, with
    // <root> as the path because the gap is in the result itself.
    std::string text = pushed("pbFillInfo", R"({"api_id":"A"})");
    auto missing = fill_event_payload(ZelkDocument::parse(text).value(), zelk_fixtures::sample_codes(), fixed_clock);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().error_code, "ZELK1002");
    EXPECT_EQ(missing.error().error_msg,
              "failed to decode ZELK response payload for ZelkTradeFill at <root>: missing field `exchange_name`");
}

TEST(ZelkPositionRecords, PacketMapsRowsInOrderWithoutMarks) {
    std::string second(row);
    // The piece replaced, "last_price":"5123.5" with its quotes, is 21 characters long. The second
    // row thereby differs from the first in this one member.
    second.replace(second.find(R"("last_price":"5123.5")"), 21, R"("last_price":"")");
    // The last price stays text here, unlike in a fill, and the row with an empty one omits the
    // member. The packet has no latency member, which is why this mapper takes no clock.
    EXPECT_EQ(positions(std::string(row) + "," + second),
              R"({"trader_account":"T1","trader_account_positions":[)"
              R"({"exchange_name":"SGX","contract_name":"ZUC","contract_date":"202603","buys":3,"sells":1,)"
              R"("buy_avg_price":5120.0,"sell_avg_price":5125.5,"last_price":"5123.5","un_pl":0.0,"closed_pl":0.0,)"
              R"("commission":1.2,"used_margin":1000.0,"trader_account":"T1","hedge_flag":"hedge",)"
              R"("trade_day":"20260103","total_closed_pl":0.0,"settle_used_margin":0.0,"buy_avg_price_settle":0.0,)"
              R"("sell_avg_price_settle":0.0,"position_profit":0.0,"settle_unpl":0.0,"defer_fee":0.0,)"
              R"("buy_unpl_ratio":0.0,"sell_unpl_ratio":0.0},)"
              R"({"exchange_name":"SGX","contract_name":"ZUC","contract_date":"202603","buys":3,"sells":1,)"
              R"("buy_avg_price":5120.0,"sell_avg_price":5125.5,"un_pl":0.0,"closed_pl":0.0,)"
              R"("commission":1.2,"used_margin":1000.0,"trader_account":"T1","hedge_flag":"hedge",)"
              R"("trade_day":"20260103","total_closed_pl":0.0,"settle_used_margin":0.0,"buy_avg_price_settle":0.0,)"
              R"("sell_avg_price_settle":0.0,"position_profit":0.0,"settle_unpl":0.0,"defer_fee":0.0,)"
              R"("buy_unpl_ratio":0.0,"sell_unpl_ratio":0.0}]})");
    // A packet without rows is valid and still names its account.
    EXPECT_EQ(positions(""), R"({"trader_account":"T1","trader_account_positions":[]})");
}

TEST(ZelkPositionRecords, BadRowsFailTheWholePacketAtTheirPath) {
    std::string no_buys(row);
    // The nine characters include the trailing comma, so the row remains valid JSON.
    no_buys.erase(no_buys.find(R"("buys":3,)"), 9);
    // Indexes in the path count from 0, so [1] is the second row. The good row before it does not
    // save the packet.
    EXPECT_EQ(positions(std::string(row) + "," + no_buys),
              "ZELK1202 failed to decode ZELK response payload for ZelkTraderAccountPositionsPacket at "
              "TraderAccountPositions[1]: missing field `buys`");
    std::string fractional(row);
    // The value 1.0 is whole, yet it is written as a floating-point number, and the integer field
    // refuses it.
    fractional.replace(fractional.find(R"("buys":3)"), 8, R"("buys":1.0)");
    EXPECT_EQ(positions(fractional),
              "ZELK1202 failed to decode ZELK response payload for ZelkTraderAccountPositionsPacket at "
              "TraderAccountPositions[0].buys: invalid type: floating point `1.0`, expected i64");
    // A row given as a list is measured against the 24 members of the record, and this one has
    // just 7 values.
    EXPECT_EQ(positions(R"(["SGX","ZUC","202603",3,1,5120,5125.5])"),
              "ZELK1202 failed to decode ZELK response payload for ZelkTraderAccountPositionsPacket at "
              "TraderAccountPositions[0]: invalid length 7, expected struct ZelkTraderAccountPosition with 24 elements");
}

TEST(ZelkPushedEvents, MarksAndRecordChoice) {
    // The trailing zero matters: the price becomes 101.25, but the decimals are counted from the
    // text "101.250" and give 3. The test checks the start and the end of the payload and leaves
    // the middle open.
    std::string price = pushed("MarketDataPrice", R"({"contract_id":"C","last":{"p":"101.250"}})");
    auto payload = price_event_payload(ZelkDocument::parse(price).value(), fixed_clock);
    ASSERT_TRUE(payload);
    EXPECT_TRUE(payload->starts_with(
        R"({"price":{"contract_id":"C","latency":{"zelk_received_ms":1765000000123,"sent_to_nats_ms":1765000000123},)"
        R"("last_price":101.25,)"));
    EXPECT_TRUE(payload->ends_with(R"("price_decimals":3})"));

    // The same result is sent under two message types, so the difference in outcome comes from the
    // type alone. Its open_close is a list, which suits a strategy order.
    std::string result = R"({"exchange_name":"E","contract_name":"N","contract_date":"D","order_id":"O",)"
                         R"("order_status":1,"order_type":2,"order_side":1,"lots":1,"client_order_id":"C",)"
                         R"("st_group":"G","open_close":[0]})";
    auto strategy = order_event_payload(ZelkDocument::parse(pushed("pbStrategyOrderInfo", result)).value(),
                                        zelk_fixtures::sample_codes(), fixed_clock);
    ASSERT_TRUE(strategy);
    EXPECT_NE(strategy->find(R"("order_reference":"G")"), std::string::npos);
    auto outright = order_event_payload(ZelkDocument::parse(pushed("pbOrderInfo", result)).value(),
                                        zelk_fixtures::sample_codes(), fixed_clock);
    ASSERT_FALSE(outright);  // an outright order's open/close is one code, not a list
    EXPECT_EQ(outright.error().error_code, "ZELK1102");
    // The last error field carries the path of the offending member.
    EXPECT_EQ(outright.error().error_fields.back().value, "open_close");
}

}  // namespace

namespace {

// Four threads make five calls each, 20 in total for ten numbers, so about half of the calls must
// come back empty.
TEST(EarlySnapshots, OnlyTheFirstTenAreNumberedEachOnceAcrossThreads) {
    ostrel::adapters::zelk::EarlySnapshots early;
    std::vector<std::vector<std::uint64_t>> numbered(4);
    std::vector<std::thread> threads;
    // The outer list has its final size before the threads start, so these references stay valid,
    // and each thread appends to a list of its own without a lock.
    for (auto& mine : numbered) {
        threads.emplace_back([&early, &mine] {
            for (int i = 0; i < 5; ++i)
                if (auto index = early.next()) mine.push_back(*index);
        });
    }
    for (auto& t : threads) t.join();
    std::vector<std::uint64_t> all;
    for (const auto& mine : numbered) all.insert(all.end(), mine.begin(), mine.end());
    // Which thread gets which number varies from run to run. Sorted, the list must be exactly 1 to
    // 10, which rules out duplicates and gaps together.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(early.next(), std::nullopt);
}

}  // namespace
