// Producers refuse a record whose written form the receiver would drop: a float that is
// not finite where null is refused.

#include <gtest/gtest.h>

#include <limits>

#include "shared/json/publishable.hpp"
#include "tests/shared/nats_payload/wire_model/samples.hpp"

namespace json = vozira_shared::json;
using namespace vozira_shared::nats::nats_payload::ostrel;

namespace {

// JSON has no number for NaN or infinity, so these two values stand for whatever a float member
// cannot carry in writing.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Takes the record by value, so each check edits its own copy. The result is the path of the first
// fault, or none. An empty optional never equals a string, so an overlooked fault fails the
// comparison instead of being read.
template <class T, class Change>
std::optional<std::string> fault_after(T record, Change change) {
    change(record);
    return json::non_finite_required_float(record);
}

// Paths join members with dots, list positions with [n] from zero, and map keys as quoted text in
// brackets. The key keeps its single backslash, unescaped. An order request's path goes from
// action straight to the member, with no step for the variant alternative.
TEST(Publishable, NamesTheFirstRequiredFloatThatIsNotFinite) {
    EXPECT_EQ(fault_after(samples::envelope(), [](auto& e) { e.price.last_price = nan; }), "price.last_price");
    EXPECT_EQ(fault_after(samples::depth(), [](auto& d) { d.offer_dom[0].p = -inf; }), "offer_dom[0].p");
    EXPECT_EQ(fault_after(samples::contracts(), [](auto& c) { c.contracts_by_product[R"(SHFE\ag)"][1].tick_size = inf; }),
              R"(contracts_by_product["SHFE\ag"][1].tick_size)");
    EXPECT_EQ(fault_after(samples::strategy_update_request(),
                          [](auto& r) { r.modified_strategy_contract.leg_contracts[1].lots_multiplier = nan; }),
              "modified_strategy_contract.leg_contracts[1].lots_multiplier");
    EXPECT_EQ(fault_after(samples::outright_add(), [](auto& r) { std::get<0>(r.action.value).twap->fak_fill = false,
                                                                 std::get<0>(r.action.value).twap->time_extension_percent = nan; }),
              "action.twap.time_extension_percent");
    // The list itself is optional, but once present its elements are required floats, so element 1
    // is reported.
    EXPECT_EQ(fault_after(samples::strategy_add(), [](auto& r) { (*std::get<0>(r.action.value).lots_multiplier)[1] = nan; }),
              "action.lots_multiplier[1]");
    EXPECT_EQ(fault_after(samples::positions(), [](auto& p) { p.trader_account_positions[1].sell_unpl_ratio = nan; }),
              "trader_account_positions[1].sell_unpl_ratio");
}

// Optional floats are written as null and read back as none: nothing is lost but the value.
TEST(Publishable, OptionalFloatsAndWholeRecordsPass) {
    // std::get<2> matches the amend alternative held by the sample; another index would throw. The
    // last two entries are unchanged samples and must also give no fault.
    for (const auto& fault : {fault_after(samples::envelope(), [](auto& e) { e.price.bid_price = nan; }),
                              fault_after(samples::order(), [](auto& o) { o.qty = inf; }),
                              fault_after(samples::fill(), [](auto& f) { f.price = nan; }),
                              fault_after(samples::strategy_amend(), [](auto& r) { std::get<2>(r.action.value).price1 = nan; }),
                              json::non_finite_required_float(samples::order()),
                              json::non_finite_required_float(samples::mappings())})
        EXPECT_EQ(fault, std::nullopt);
}

// Both outcomes are asserted before use, because reading the body of a refusal, or the error of a
// success, is not defined.
TEST(Publishable, WritesTheBodyOrRefusesIt) {
    auto body = json::write_publishable(samples::price());
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, json::write_text(samples::price()));

    MarketDataPrice p = samples::price();
    // Only this member is broken, so the message must name it together with the record's type.
    p.change = inf;
    auto refused = json::write_publishable(p);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "refusing to publish MarketDataPrice: change is not a finite number");
    EXPECT_EQ(json::failure_text(refused.error()), refused.error().message());
}

}  // namespace
