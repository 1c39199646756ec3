/*
 * Checks how outright and TWAP orders are turned into ZELK commands, and the exact errors when
 * they can't be. Tests start from a valid limit or TWAP order, change what they are about and pass
 * it to build_zelk_add_payload; helpers flatten the command or the error into one string. TWAP
 * parameters are checked in sequence and the first failure is reported, so a case must satisfy the
 * earlier checks to reach its own. The closing tests cover amend and cancel, then whole request
 * bodies through outright_order_command.
 */
#include <gtest/gtest.h>

#include <string>

#include <limits>

#include "workers/ostrel/adapters/zelk/order_payload_mapper.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/outright_order_ops.hpp"
#include "zelk_fixtures.hpp"

namespace {

using namespace ostrel::adapters::zelk;
using order_enums::OrderType;
using order_enums::TimeInForce;

// A valid order under the sample codes. is_fixed_price is set to true on purpose, so that the
// market and TWAP tests can show it being turned to false.
wire::NewOutrightOrder limit_order() {
    wire::NewOutrightOrder o;
    o.trader_account = "ACC1";
    o.exchange_name = "SGX";
    o.contract_name = "FEF";
    o.contract_date = "202606";
    o.order_type = OrderType::Limit;
    o.time_in_force = TimeInForce::Gtc;
    o.order_side = order_enums::CanonicalOrderSide::Sell;
    o.lots = 3;
    o.price1 = 100;
    o.open_close = order_enums::CanonicalOpenClose::CloseToday;
    o.hedge_flag = order_enums::CanonicalHedgeFlag::Speculate;
    o.client_order_id = "trader|1765000000000";
    o.is_fixed_price = true;
    o.remarks = "r";
    return o;
}

// Built on the limit order, so it still carries a price and the fixed-price flag, neither of which
// may reach the TWAP data unchanged. Callers choose lots and times because the slice rules depend
// on them: 60 over 30 seconds gives two slices.
wire::NewOutrightOrder twap_order(std::int32_t lots, double total, double slice) {
    wire::NewOutrightOrder o = limit_order();
    o.order_type = OrderType::Twap;
    o.lots = lots;
    wire::TwapOrderParams t;
    t.total_time_seconds = total;
    t.slice_time_seconds = slice;
    t.order_size_variation_percent = 10;
    t.algo_type = 2;
    o.twap = t;
    return o;
}

std::string add_data(const wire::NewOutrightOrder& order) {
    auto command = build_zelk_add_payload(zelk_fixtures::sample_codes(), order);
    if (!command) return "error: " + command.error().error_msg;
    return std::string(command->event) + " " + command->data;
}

// message | key | field, or "ok"
std::string twap_outcome(const wire::NewOutrightOrder& order,
                         const ZelkEnumCodes& codes = zelk_fixtures::sample_codes()) {
    auto command = build_zelk_add_payload(codes, order);
    if (command) return "ok";
    const ApiError& e = command.error();
    std::string field = e.error_fields.empty() ? "-" : e.error_fields.front().value;
    return e.error_code + " " + e.error_msg + " | " + e.error_key.value_or("-") + " | " + field;
}

// Members are sorted by name and unset ones are written as null instead of being dropped. The
// price 100 must appear as 100.0, while lots stays an integer. Limit and Gtc together give the
// single order_type code 3.
TEST(ZelkOutrightAdd, LimitOrderDataIsSortedMappedAndWrittenAsFloats) {
    EXPECT_EQ(add_data(limit_order()),
              R"(user:trade_order:outright:add {"c_book":null,"c_strategy":null,"client_order_id":"trader|1765000000000",)"
              R"("contract_date":"202606","contract_name":"FEF","exchange_name":"SGX","hedge_flag":1,)"
              R"("is_fixed_price":true,"lots":3,"open_close":2,"order_reference":null,"order_side":2,"order_type":3,)"
              R"("price1":100.0,"price2":null,"remarks":"r","trader_account":"ACC1"})");
}

TEST(ZelkOutrightAdd, MarketOrderHasNoPricesAndIsNeverFixedPrice) {
    auto order = limit_order();
    order.order_type = OrderType::Market;
    // Both prices are set now, yet the market data has neither member, not even as null.
    order.price2 = 101.5;
    EXPECT_EQ(add_data(order),
              R"(user:trade_order:outright:add {"c_book":null,"c_strategy":null,"client_order_id":"trader|1765000000000",)"
              R"("contract_date":"202606","contract_name":"FEF","exchange_name":"SGX","hedge_flag":1,)"
              R"("is_fixed_price":false,"lots":3,"open_close":2,"order_reference":null,"order_side":2,"order_type":1,)"
              R"("remarks":"r","trader_account":"ACC1"})");
}

TEST(ZelkOutrightAdd, UnmappedValuesFailInOrderWithoutKey) {
    auto order = limit_order();
    // With an empty table no value can be mapped; the order type is tried first and so is the one
    // reported. Its name, gtc_limit, joins time in force and type.
    EXPECT_EQ(twap_outcome(order, ZelkEnumCodes()),
              "OR1002 failed to map canonical order_type 'gtc_limit' to ZELK code | - | -");
    order.time_in_force = TimeInForce::Day;
    order.order_type = OrderType::StopLimit;
    order.hedge_flag = order_enums::CanonicalHedgeFlag::All;
    // The Day stop limit does have a sample code, so mapping gets as far as the hedge flag before
    // it fails.
    EXPECT_EQ(twap_outcome(order), "OR1002 failed to map canonical hedge_flag 'all' to ZELK code | - | -");
}

// Without an order reference the client order id is used in its place. Lots are sent as
// total_lots, and there are no price or order_type members. Times and percentages are written as
// floats, counts and offsets as integers.
TEST(ZelkTwapAdd, DataCarriesParametersAndOrderReference) {
    auto order = twap_order(10, 60, 30);
    order.order_reference = std::nullopt;
    EXPECT_EQ(add_data(order),
              R"(user:trade_order:twap:add {"c_book":null,"c_strategy":null,"client_order_id":"trader|1765000000000",)"
              R"("contract_date":"202606","contract_name":"FEF","exchange_name":"SGX","hedge_flag":1,)"
              R"("is_fixed_price":false,"open_close":2,"order_reference":"trader|1765000000000","order_side":2,)"
              R"("remarks":"r","total_lots":10,"trader_account":"ACC1","twap_algo_type":2,"twap_fak_fill":false,)"
              R"("twap_fak_offset":0,"twap_fak_retry_time":0,"twap_initial_offset":0,"twap_last_slice_retry_time":0,)"
              R"("twap_order_size_variation_percent":10.0,"twap_reject_wait_time_seconds":0.0,)"
              R"("twap_slice_time_seconds":30.0,"twap_slice_time_variation_percent":0.0,"twap_soft_reject_limit":0,)"
              R"("twap_time_extension_percent":0.0,"twap_total_time_seconds":60.0})");
}

TEST(ZelkTwapAdd, ChecksInOrderWithTheirMessagesKeysAndFields) {
    // Builds a fresh valid order for each call, so changes do not add up from one check to the
    // next.
    auto with = [](auto change) {
        auto order = twap_order(10, 60, 30);
        change(order);
        return twap_outcome(order);
    };
    const std::string invalid = " | OR1002.twapParamsInvalid | ";
    EXPECT_EQ(with([](auto& o) { o.twap.reset(); }),
              "OR1002 twap parameters are required | OR1002.twapParamsRequired | -");
    EXPECT_EQ(with([](auto& o) { o.lots = 0; }), "OR1002 invalid twap parameter: total_lots" + invalid + "total_lots");
    EXPECT_EQ(with([](auto& o) { o.twap->total_time_seconds = 0.5; }),
              "OR1002 invalid twap parameter: total_time_seconds" + invalid + "total_time_seconds");
    EXPECT_EQ(with([](auto& o) { o.twap->slice_time_seconds = std::numeric_limits<double>::infinity(); }),
              "OR1002 invalid twap parameter: slice_time_seconds" + invalid + "slice_time_seconds");
    EXPECT_EQ(with([](auto& o) { o.twap->order_size_variation_percent = 100.5; }),
              "OR1002 invalid twap parameter: order_size_variation_percent" + invalid + "order_size_variation_percent");
    // Negative zero compares equal to zero and so passes the lower bound.
    EXPECT_EQ(with([](auto& o) { o.twap->order_size_variation_percent = -0.0; }), "ok");
    // 100 is still within the parameter's own range, unlike 100.5 above, and is refused by the
    // later check on order sizes. Both name the same field, so only the message tells them apart.
    EXPECT_EQ(with([](auto& o) { o.twap->order_size_variation_percent = 100; }),
              "OR1002 invalid min/max order size" + invalid + "order_size_variation_percent");
    EXPECT_EQ(with([](auto& o) { o.twap->soft_reject_limit = -1; }),
              "OR1002 invalid twap parameter: soft_reject_limit" + invalid + "soft_reject_limit");
    // NaN makes every ordered comparison false, so a check that only looked for values below the
    // minimum or above the maximum would let it through.
    EXPECT_EQ(with([](auto& o) { o.twap->time_extension_percent = std::nan(""); }),
              "OR1002 invalid twap parameter: time_extension_percent" + invalid + "time_extension_percent");
    // 100 seconds hold three slices of 30 with 10 left over. The next case, 30 seconds, divides
    // evenly but gives one slice, too few for 10 lots.
    EXPECT_EQ(with([](auto& o) { o.twap->total_time_seconds = 100; }),
              "OR1002 total time should be a multiple of time slice" + invalid + "total_time_seconds");
    EXPECT_EQ(with([](auto& o) { o.twap->total_time_seconds = 30; }),
              "OR1002 total time should be at least 2 time slices" + invalid + "total_time_seconds");
    // The retry time of 0 that passes with algorithm 2 is refused with algorithm 1. The next case
    // sets it to 1 to get past this check, and its reject limit of 1 then makes a wait time of 0
    // invalid.
    EXPECT_EQ(with([](auto& o) { o.twap->algo_type = 1; }),
              "OR1002 invalid FAK Retry Times" + invalid + "fak_retry_time");
    EXPECT_EQ(with([](auto& o) {
                  o.twap->algo_type = 1;
                  o.twap->fak_retry_time = 1;
                  o.twap->soft_reject_limit = 1;
              }),
              "OR1002 invalid Reject Wait Time" + invalid + "reject_wait_time_seconds");
}

// One lot reverses the rule for larger orders: 60 / 60 = 1 slice is accepted, and 120 / 60 = 2
// slices is refused under a key of its own.
TEST(ZelkTwapAdd, SingleLotNeedsExactlyOneSlice) {
    EXPECT_EQ(twap_outcome(twap_order(1, 60, 60)), "ok");
    EXPECT_EQ(twap_outcome(twap_order(1, 120, 60)),
              "OR1002 when TotalLots=1, TotalSeconds must equal TimeSliceSeconds (slice count must be exactly 1) | "
              "OR1002.twapSingleLotSliceInvalid | total_time_seconds");
}

TEST(ZelkTwapAdd, OrderReferenceCountsCodePoints) {
    auto order = twap_order(10, 60, 30);
    order.order_reference = std::nullopt;
    std::string hundred;
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // escape before it.
    for (int i = 0; i < 50; ++i) hundred += "\xC3\xA9" "a";  // 100 code points, 150 bytes
    order.client_order_id = hundred;
    EXPECT_EQ(twap_outcome(order), "ok");
    // The 101st code point goes over the limit. A limit of 100 bytes would already have refused
    // the 150 bytes above. The error names order_reference, since the client id is standing in for
    // it.
    order.client_order_id += "b";
    EXPECT_EQ(twap_outcome(order),
              "OR1002 invalid twap parameter: order_reference | OR1002.twapParamsInvalid | order_reference");
}

// A TWAP order is not mapped by order type, so the side is the first to fail. Unlike the limit
// order's mapping errors, this one has a key.
TEST(ZelkTwapAdd, UnmappedPositionCodesCarryTheirOwnKey) {
    EXPECT_EQ(twap_outcome(twap_order(10, 60, 30), ZelkEnumCodes()),
              "OR1002 failed to map canonical order_side 'sell' to ZELK code | OR1002.twapEnumMappingFailed | -");
}

// Amend and cancel return the command directly, with no error to test for. Amend writes unset
// members as null. For cancel the order type selects the event, while the data holds just the
// client order id.
TEST(ZelkOutrightCommands, AmendAndCancelAlwaysBuild) {
    wire::AmendOutrightOrder amend{"c1", "ACC1", std::nullopt, 99.5, std::nullopt, std::nullopt, "ref", std::nullopt,
                                   std::nullopt};
    EXPECT_EQ(build_zelk_amend_payload(amend),
              (ZelkCommand{"user:trade_order:outright:amend",
                           R"({"c_book":null,"c_strategy":null,"client_order_id":"c1","lots":null,)"
                           R"("order_reference":"ref","price1":99.5,"price2":null,"remarks":null,"trader_account":"ACC1"})"}));
    EXPECT_EQ(build_zelk_cancel_event_and_payload({"c1", OrderType::Twap}),
              (ZelkCommand{"user:trade_order:twap:cancel", R"({"client_order_id":"c1"})"}));
    EXPECT_EQ(build_zelk_cancel_event_and_payload({"c1", OrderType::Limit}).event, "user:trade_order:outright:cancel");
}

TEST(ZelkOutrightRequests, BodyBecomesOneFrameOrARefusal) {
    const auto& codes = zelk_fixtures::sample_codes();
    // The payload gives no order type, and the outright event is used. The id contains one
    // backslash, escaped in the body and escaped again in the frame. The guid comes from the
    // caller, so the whole frame can be compared.
    auto cancel = outright_order_command(
        codes, R"({"action":{"action_type":"cancel","payload":{"client_order_id":"c\\1"}}})", "guid-1");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(*cancel,
              R"({"data":{"client_order_id":"c\\1"},"event":"user:trade_order:outright:cancel","request_guid":"guid-1"})");

    // An unknown action type fails while the body is being read, hence OR1001, not the OR1002 of
    // the mapping step.
    auto unknown = outright_order_command(codes, R"({"action":{"action_type":"control","payload":{}}})", "g");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().error.error_code, "OR1001");
    EXPECT_EQ(unknown.error().error.error_msg, "invalid outright order request payload");
    EXPECT_EQ(unknown.error().reply_failure_code, "OR1001");

    auto twap = twap_order(10, 60, 30);
    twap.twap.reset();
    // Writing the order struct as the payload gives a body that can be read back, so the refusal
    // comes from the missing TWAP parameters. The mapper's key is kept, and its code is also the
    // reply's failure code.
    std::string body = R"({"action":{"action_type":"add","payload":)" + vozira_shared::json::write_text(twap) + "}}";
    auto refused = outright_order_command(codes, body, "g");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error.error_key, "OR1002.twapParamsRequired");
    EXPECT_EQ(refused.error().reply_failure_code, "OR1002");
    EXPECT_EQ(refused.error().log_message, "failed to map outright add order to ZELK format");
}

}  // namespace
