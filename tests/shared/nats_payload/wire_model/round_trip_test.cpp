// Every record of the wire model, fully filled, reads back equal from everything its
// writers produce: keyed text, the positional form and the JSON value.

#include <gtest/gtest.h>

#include "tests/shared/nats_payload/wire_model/samples.hpp"
#include "tests/shared/nats_payload/wire_model/wire_model_checks.hpp"

namespace {

using wire_model::round_trips;

// The envelope contains price(), and both it and the depth contain latency(). When several lines
// fail together, look at the innermost record first.
TEST(WireModelRoundTrip, MarketDataRecords) {
    EXPECT_TRUE(round_trips(samples::price()));
    EXPECT_TRUE(round_trips(samples::envelope()));
    EXPECT_TRUE(round_trips(samples::sub_action()));
    EXPECT_TRUE(round_trips(samples::depth()));
}

TEST(WireModelRoundTrip, ConnectionAndSignInRecords) {
    EXPECT_TRUE(round_trips(samples::status_event()));
    EXPECT_TRUE(round_trips(samples::ping_stats()));
    EXPECT_TRUE(round_trips(samples::login_request()));
    EXPECT_TRUE(round_trips(samples::login_success()));
    EXPECT_TRUE(round_trips(samples::endpoints()));
}

// contracts() has backslashes in its map keys, one product with an empty list and one contract
// with most members absent. mappings() has a negative number as a text key. All of these must
// survive unchanged.
TEST(WireModelRoundTrip, MetadataRecords) {
    EXPECT_TRUE(round_trips(samples::product()));
    EXPECT_TRUE(round_trips(samples::product_batch()));
    EXPECT_TRUE(round_trips(samples::contract()));
    EXPECT_TRUE(round_trips(samples::contracts()));
    EXPECT_TRUE(round_trips(samples::metadata_request()));
    EXPECT_TRUE(round_trips(samples::mappings()));
}

// The list, create and update samples embed the same strategy_contract(), so a fault in a leg
// shows up in all three.
TEST(WireModelRoundTrip, StrategyContractRecords) {
    EXPECT_TRUE(round_trips(samples::strategy_list()));
    EXPECT_TRUE(round_trips(samples::strategy_list_request()));
    EXPECT_TRUE(round_trips(samples::strategy_create_request()));
    EXPECT_TRUE(round_trips(samples::strategy_update_request()));
    EXPECT_TRUE(round_trips(samples::strategy_delete_request()));
}

// order() holds the lowest 32-bit integer in min_volume and an empty text in price2. Both must
// come back exactly as they were.
TEST(WireModelRoundTrip, FillPositionAndOrderRecords) {
    EXPECT_TRUE(round_trips(samples::fill()));
    EXPECT_TRUE(round_trips(samples::positions()));
    EXPECT_TRUE(round_trips(samples::order()));
}

// Two loops are needed because a braced list must have one element type, and outright and strategy
// requests are different types. Within a loop the samples differ in the alternative their action
// holds.
TEST(WireModelRoundTrip, OrderRequestsOfEveryKind) {
    for (const auto& r : {samples::outright_add(), samples::outright_cancel(), samples::outright_amend()})
        EXPECT_TRUE(round_trips(r));
    for (const auto& r : {samples::strategy_add(), samples::strategy_control(), samples::strategy_amend()})
        EXPECT_TRUE(round_trips(r));
}

// Records whose optional members are all absent read back as well, whatever their rule
// for writing an absent value.
TEST(WireModelRoundTrip, RecordsWithEveryOptionalMemberAbsent) {
    using namespace samples;
    // Empty braces also set plain numbers to zero, so the equality check never compares
    // indeterminate values. The record names are found through the using directives inside
    // samples, which carry over to this scope.
    EXPECT_TRUE(round_trips(MarketDataPrice{}));
    EXPECT_TRUE(round_trips(MarketDataPriceEnvelope{}));
    EXPECT_TRUE(round_trips(ConnectionStatusEvent{}));
    EXPECT_TRUE(round_trips(AuthLoginRequest{}));
    EXPECT_TRUE(round_trips(LoginSuccess{}));
    EXPECT_TRUE(round_trips(Product{}));
    EXPECT_TRUE(round_trips(Contract{}));
    EXPECT_TRUE(round_trips(GetMetaDataRequest{}));
    EXPECT_TRUE(round_trips(enum_mappings::EnumMappings{}));
    EXPECT_TRUE(round_trips(StrategyContractList{}));
    EXPECT_TRUE(round_trips(TradeFill{}));
    EXPECT_TRUE(round_trips(TraderAccountPosition{}));
    EXPECT_TRUE(round_trips(Order{}));
    // The order bodies are checked directly here, without the request that wraps them in an
    // action.
    EXPECT_TRUE(round_trips(NewOutrightOrder{}));
    EXPECT_TRUE(round_trips(NewStrategyOrder{}));
    EXPECT_TRUE(round_trips(AmendStrategyOrder{}));
}

}  // namespace
