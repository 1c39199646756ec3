/*
 * Checks the translation between ZELK's numeric enum codes, their display labels and the canonical
 * names used in payloads. Labels are first normalised to lower-case words joined by underscores,
 * and the code index then answers look-ups in both directions. Further tests cover the shared copy
 * of that index, which is rebuilt when new mappings are stored, and the composition of an order
 * type with its time in force. Look-ups that find nothing give an empty optional, which
 * canonical_enum_to_code turns into an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "workers/ostrel/adapters/zelk/enum_label.hpp"
#include "workers/ostrel/adapters/zelk/order_payload_mapper.hpp"
#include "workers/ostrel/adapters/zelk/state/enum_mappings_state.hpp"
#include "zelk_fixtures.hpp"

namespace {

using namespace ostrel::adapters::zelk;
using order_enums::OrderType;
using order_enums::TimeInForce;

TEST(ZelkLabels, CanonicalCodeOfLabels) {
    // A run of separators gives one underscore, a leading one is kept and a trailing one dropped.
    // In a row of capitals the last one starts the next word, so "HTTPCode" gives http_code. The
    // final label is split into two literals because a hex escape takes in as many hex digits as
    // follow, and the B would otherwise become part of it.
    const std::pair<std::string, std::string> cases[] = {
        {"Stop Limit", "stop_limit"},      {"StopLimit", "stop_limit"},   {"stop-limit", "stop_limit"},
        {"GTCLimit", "gtc_limit"},         {"Parked GTC Stop Limit", "parked_gtc_stop_limit"},
        {"FAK Algo", "fak_algo"},          {" Limit", "_limit"},          {"Limit ", "limit"},
        {"Buy", "buy"},                    {"BUY", "buy"},                {"PartFilled", "part_filled"},
        {"Part Filled", "part_filled"},    {"part-filled", "part_filled"}, {"Order2Cancel", "order2_cancel"},
        {"Filled.", "filled"},             {" Day", "_day"},              {"\xC3\xA9\xE5\x85\xA8", ""},
        {"Close__Today", "close_today"},   {"HTTPCode", "http_code"},     {"A\xC2\xA0" "B", "a_b"},
    };
    for (const auto& [label, canonical] : cases) EXPECT_EQ(to_canonical_code(label), canonical) << label;
}

// The search goes from canonical name to code and is limited to certain tables: order_status has
// labels, as a later test shows, but cannot be searched this way.
TEST(ZelkEnumCodes, CanonicalValuesFindTheirCodes) {
    const auto& codes = zelk_fixtures::sample_codes();
    EXPECT_EQ(codes.canonical_to_code("order_side", "buy"), 1);
    EXPECT_EQ(codes.canonical_to_code("order_side", "sell"), 2);
    EXPECT_EQ(codes.canonical_to_code("order_type", "gtc_stop_limit"), 9);
    EXPECT_EQ(codes.canonical_to_code("strategy_control_action", "pause"), 11);
    EXPECT_EQ(codes.canonical_to_code("order_type", "Limit"), std::nullopt);       // compared byte for byte
    EXPECT_EQ(codes.canonical_to_code("order_status", "working"), std::nullopt);   // not a searchable table
    EXPECT_EQ(codes.canonical_to_code("twap_algo_type", "fak"), std::nullopt);
    EXPECT_EQ(ZelkEnumCodes().canonical_to_code("order_side", "buy"), std::nullopt);
}

TEST(ZelkEnumCodes, CodeTextsThatDoNotReadAreSkipped) {
    EnumMappings m;
    // "+12" reads as 12 and "-3" as -3. The texts with a leading space, a letter, two signs or
    // nothing are skipped, and 99999999999 is too large for a 32-bit integer. Of the four entries
    // for Buy just one is readable, so the answer does not depend on their order.
    m.order_side = {{" 7", "Buy"}, {"", "Buy"}, {"x1", "Buy"}, {"+12", "Buy"}, {"+-4", "Sell"}, {"-3", "Sell"},
                    {"99999999999", "Hedge"}};
    ZelkEnumCodes codes(m);
    EXPECT_EQ(codes.canonical_to_code("order_side", "buy"), 12);
    EXPECT_EQ(codes.canonical_to_code("order_side", "sell"), -3);
    EXPECT_EQ(codes.canonical_to_code("order_side", "hedge"), std::nullopt);

    m.order_side = {{"x", "Buy"}};
    EXPECT_EQ(ZelkEnumCodes(m).canonical_to_code("order_side", "buy"), std::nullopt);
}

TEST(ZelkEnumCodes, CodesFindTheirNormalisedLabels) {
    const auto& codes = zelk_fixtures::sample_codes();
    // The label is normalised on the way out. Codes 5 and 7 have similar labels, and these stay
    // two different names.
    EXPECT_EQ(codes.lookup_enum_mapping("order_status", 5), "part_filled");
    EXPECT_EQ(codes.lookup_enum_mapping("order_status", -1), "rejected");
    EXPECT_EQ(codes.lookup_enum_mapping("order_status", 7), "partially_filled");
    EXPECT_EQ(codes.lookup_enum_mapping("order_status", 8), std::nullopt);
    EXPECT_EQ(codes.lookup_enum_mapping("no_such_table", 1), std::nullopt);

    EnumMappings m;
    // This direction turns the code 1 into the text "1" and looks for that, so "+1" and "01" are
    // not found, even though the opposite direction reads a plus sign.
    m.order_side = {{"+1", "Buy"}, {"01", "Sell"}};  // only the plain decimal text is a key
    EXPECT_EQ(ZelkEnumCodes(m).lookup_enum_mapping("order_side", 1), std::nullopt);
}

// The mappings are state shared by the whole process, so the first expectation holds just as long
// as no earlier test in the same run has stored any.
TEST(ZelkEnumCodes, TheStoredIndexFollowsEveryStoreOfTheMappings) {
    EXPECT_EQ(state::get_enum_codes()->lookup_enum_mapping("order_status", 5), std::nullopt) << "nothing stored yet";
    state::set_enum_mappings(zelk_fixtures::sample_mappings());
    auto first = state::get_enum_codes();
    EXPECT_EQ(first->lookup_enum_mapping("order_status", 5), "part_filled");
    // Compares the pointers, not the contents: without a store in between, the same index object
    // is handed out.
    EXPECT_EQ(state::get_enum_codes(), first) << "indexed once per store, not per look-up";

    EnumMappings changed;
    changed.order_status = {{"5", "Cancelled"}};
    state::set_enum_mappings(changed);
    EXPECT_EQ(state::get_enum_codes()->lookup_enum_mapping("order_status", 5), "cancelled");
    EXPECT_EQ(first->lookup_enum_mapping("order_status", 5), "part_filled") << "a held index stays whole";
}

TEST(ZelkOrderTypes, CompositionOfEveryTypeAndTimeInForce) {
    // One order type with the name expected for each time in force. Limit, Stop and StopLimit take
    // a prefix for both GTC and GTD, the parked types insert gtc after "parked" and ignore GTD,
    // and the others keep one name throughout.
    struct Row {
        OrderType type;
        std::string_view day, gtc, gtd;
    };
    const Row rows[] = {
        {OrderType::Market, "market", "market", "market"},
        {OrderType::Limit, "limit", "gtc_limit", "gtd_limit"},
        {OrderType::Stop, "stop", "gtc_stop", "gtd_stop"},
        {OrderType::StopLimit, "stop_limit", "gtc_stop_limit", "gtd_stop_limit"},
        {OrderType::FloatLimit, "float_limit", "float_limit", "float_limit"},
        {OrderType::Others, "others", "others", "others"},
        {OrderType::TrailingStop, "trailing_stop", "trailing_stop", "trailing_stop"},
        {OrderType::Twap, "twap", "twap", "twap"},
        {OrderType::FakAlgo, "fak_algo", "fak_algo", "fak_algo"},
        {OrderType::ParkedLimit, "parked_limit", "parked_gtc_limit", "parked_limit"},
        {OrderType::ParkedStop, "parked_stop", "parked_gtc_stop", "parked_stop"},
        {OrderType::ParkedStopLimit, "parked_stop_limit", "parked_gtc_stop_limit", "parked_stop_limit"},
        {OrderType::Pov, "pov", "pov", "pov"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(compose_canonical_order_type_for_zelk(row.type, TimeInForce::Day), row.day);
        EXPECT_EQ(compose_canonical_order_type_for_zelk(row.type, TimeInForce::Gtc), row.gtc);
        EXPECT_EQ(compose_canonical_order_type_for_zelk(row.type, TimeInForce::Gtd), row.gtd);
    }
}

TEST(ZelkOrderTypes, UnmappedValueNamesFieldAndValue) {
    // An index built without mappings makes any look-up fail. The table to search and the field
    // named in the message are separate arguments, and the error code is the caller's.
    auto missing = canonical_enum_to_code(ZelkEnumCodes(), "order_side", order_enums::CanonicalOrderSide::Buy,
                                          "OR1002", "order_side");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().error_code, "OR1002");
    EXPECT_EQ(missing.error().error_msg, "failed to map canonical order_side 'buy' to ZELK code");
    EXPECT_EQ(missing.error().error_key, std::nullopt);
    EXPECT_EQ(missing.error().error_action, std::nullopt);
}

}  // namespace
