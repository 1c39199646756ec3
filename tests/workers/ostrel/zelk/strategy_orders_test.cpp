/*
 * Checks the commands built for strategy orders, comparing event names and JSON data as exact
 * text. The builders for adding and controlling turn canonical enum values into back-end codes
 * through a table: sample_codes() supplies a filled one, and a default-constructed ZelkEnumCodes
 * maps nothing and so provokes refusals. The later tests go the whole way from a request body to a
 * finished frame with its request GUID, or to the error that is returned instead.
 */
#include <gtest/gtest.h>

#include <string>

#include "workers/ostrel/adapters/zelk/ws_event_handler/order_request.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/strategy_order_ops.hpp"
#include "zelk_fixtures.hpp"

namespace {

using namespace ostrel::adapters::zelk;
namespace order_enums = vozira_shared::nats::nats_payload::order_enums;

// A complete limit order that the tests take by value and alter. Optional members left unset here,
// such as price2 and remarks, are the nulls in the expected data.
wire::NewStrategyOrder spread_order() {
    wire::NewStrategyOrder o;
    o.contract_name = "SPR1";
    o.contract_date = "202606";
    o.order_type = order_enums::OrderType::Limit;
    o.time_in_force = order_enums::TimeInForce::Day;
    o.order_side = order_enums::CanonicalOrderSide::Buy;
    o.lots = 2;
    o.client_order_id = "c1";
    o.trader_accounts = {"ACC1"};
    o.scheduled_time_utc = "";
    o.price1 = 1.5;
    // Position 0 in these lists belongs together with position 0 in hedge_flag, and the order is
    // kept in the output: open and close become [0,1].
    o.open_close = {order_enums::CanonicalOpenClose::Open, order_enums::CanonicalOpenClose::Close};
    o.hedge_flag = {order_enums::CanonicalHedgeFlag::Speculate, order_enums::CanonicalHedgeFlag::Hedge};
    o.is_fixed_price = true;
    o.lots_multiplier = std::vector<double>{1, 2.5};
    return o;
}

// Success reads as event, space, data, and failure as code, space, message, so one string
// comparison tells which of the two happened.
std::string outcome(ostrel::Result<ZelkCommand, ApiError> built) {
    if (!built) return built.error().error_code + " " + built.error().error_msg;
    return std::string(built->event) + " " + built->data;
}

// The members come out in alphabetical order whatever the order of assignment. With the sample
// table Buy becomes 1, Limit 2, and the hedge flags [1,2]. The time in force has no member of its
// own: it is folded into the order type.
TEST(ZelkStrategyAdd, LimitOrderDataIsSortedAndMapped) {
    EXPECT_EQ(outcome(build_zelk_strategy_add_payload(zelk_fixtures::sample_codes(), spread_order())),
              R"(user:trade_order:strategy:add {"c_book":null,"c_strategy":null,"client_order_id":"c1",)"
              R"("contract_date":"202606","contract_name":"SPR1","hedge_flag":[1,2],"is_fixed_price":true,)"
              R"("is_paused_on_order":null,"lots":2,"lots_multiplier":[1.0,2.5],"max_vol":null,"min_active_vol":null,)"
              R"("open_close":[0,1],"order_side":1,"order_type":2,"price1":1.5,"price2":null,"remarks":null,)"
              R"("scheduled_time_utc":"","trader_accounts":["ACC1"]})");
}

// For a market order price1 and price2 are left out entirely, not sent as null, and is_fixed_price
// goes out as false although the order says true. Empty lists stay empty lists.
TEST(ZelkStrategyAdd, MarketOrderAndEmptyLegLists) {
    auto order = spread_order();
    order.order_type = order_enums::OrderType::Market;
    order.open_close.clear();
    order.hedge_flag.clear();
    EXPECT_EQ(outcome(build_zelk_strategy_add_payload(zelk_fixtures::sample_codes(), order)),
              R"(user:trade_order:strategy:add {"c_book":null,"c_strategy":null,"client_order_id":"c1",)"
              R"("contract_date":"202606","contract_name":"SPR1","hedge_flag":[],"is_fixed_price":false,)"
              R"("is_paused_on_order":null,"lots":2,"lots_multiplier":[1.0,2.5],"max_vol":null,"min_active_vol":null,)"
              R"("open_close":[],"order_side":1,"order_type":1,"remarks":null,)"
              R"("scheduled_time_utc":"","trader_accounts":["ACC1"]})");
}

TEST(ZelkStrategyAdd, FirstUnmappedValueFails) {
    auto order = spread_order();
    // The first flag has a code in the sample table and the second has none, so one unmapped entry
    // is enough to refuse the order.
    order.hedge_flag = {order_enums::CanonicalHedgeFlag::Speculate, order_enums::CanonicalHedgeFlag::All};
    EXPECT_EQ(outcome(build_zelk_strategy_add_payload(zelk_fixtures::sample_codes(), order)),
              "OR1102 failed to map canonical hedge_flag 'all' to ZELK code");
    // With an empty table the side and the flags have no code either, so the message also pins
    // that the order type is looked up before them. Limit and Gtc are joined into gtc_limit before
    // the lookup.
    order.time_in_force = order_enums::TimeInForce::Gtc;
    EXPECT_EQ(outcome(build_zelk_strategy_add_payload(ZelkEnumCodes(), order)),
              "OR1102 failed to map canonical order_type 'gtc_limit' to ZELK code");
}

TEST(ZelkStrategyControl, MappedActionIsSentAndAnUnmappedOneRefused) {
    wire::ControlStrategyOrder pause{"S-9", wire::StrategyControlAction::Pause};
    // 11 is the sample table's code for Pause.
    EXPECT_EQ(outcome(build_zelk_strategy_control_payload(zelk_fixtures::sample_codes(), pause)),
              R"(user:trade_order:strategy:control {"action":11,"order_id":"S-9"})");
    EXPECT_EQ(outcome(build_zelk_strategy_control_payload(ZelkEnumCodes(), pause)),
              "OR1102 failed to map canonical strategy control action 'pause' to ZELK code");
}

// Amending maps no enum values, so its builder takes no table and returns the command directly,
// with no error case. Members left unset are sent as null.
TEST(ZelkStrategyAmend, EveryMemberIsSent) {
    wire::AmendStrategyOrder amend;
    amend.order_id = "S-9";
    EXPECT_EQ(build_zelk_strategy_amend_payload(amend).data,
              R"({"c_book":null,"c_strategy":null,"lots":null,"order_id":"S-9","price1":null,"price2":null,"remarks":null})");
}

TEST(ZelkStrategyRequests, BodyBecomesOneFrameOrARefusal) {
    const auto& codes = zelk_fixtures::sample_codes();
    // The action_type picks the builder and payload holds its arguments. In the frame data is a
    // nested object, not quoted text, and the GUID is passed through unchanged.
    auto control = strategy_order_command(
        codes, R"({"action":{"action_type":"control","payload":{"action":"resume","order_id":"S-1"}}})", "g-2");
    ASSERT_TRUE(control);
    EXPECT_EQ(*control,
              R"({"data":{"action":12,"order_id":"S-1"},"event":"user:trade_order:strategy:control","request_guid":"g-2"})");

    // A body that can't be read as a request is refused with one general message before the code
    // table matters. Cancelling is asked for as a control action, as in the next request.
    auto invalid = strategy_order_command(codes, R"({"action":{"action_type":"cancel","payload":{}}})", "g");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().error.error_code, "OR1101");
    EXPECT_EQ(invalid.error().error.error_msg, "invalid strategy order request payload");

    // This body is well formed, so it gets as far as the mapping and fails there with OR1102. The
    // refusal carries that code twice, in the error and as the failure code of the reply.
    auto unmapped = strategy_order_command(
        ZelkEnumCodes(), R"({"action":{"action_type":"control","payload":{"action":"cancel","order_id":"S-1"}}})", "g");
    ASSERT_FALSE(unmapped);
    EXPECT_EQ(unmapped.error().error.error_code, "OR1102");
    EXPECT_EQ(unmapped.error().reply_failure_code, "OR1102");
}

// The caller passes the code, which lets different kinds of order share the message.
TEST(ZelkOrderRequests, AnOrderNoSessionTookIsRefusedInItsFamily) {
    ApiError e = order_not_sent_error("OR1100");
    EXPECT_EQ(e.error_code, "OR1100");
    EXPECT_EQ(e.error_msg, "no live ZELK websocket session; order not sent");
    EXPECT_EQ(e.error_key, std::nullopt);
}

}  // namespace
