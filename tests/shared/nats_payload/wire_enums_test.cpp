// The enumerations of the wire model: every value round-trips on every path, readers
// accept exactly the wire strings, and debug texts use the declared names.

#include <gtest/gtest.h>

#include <string>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/option_kind.hpp"
#include "shared/nats/nats_payload/option_style.hpp"
#include "shared/nats/nats_payload/order_enums.hpp"
#include "shared/nats/nats_payload/ostrel/strategy_control_action.hpp"

namespace json = vozira_shared::json;
using namespace vozira_shared::nats::nats_payload;
using namespace vozira_shared::nats::nats_payload::order_enums;
using ostrel::StrategyControlAction;
using option_kind::OptionKind;
using option_style::OptionStyle;

namespace {

// Uses each index of the codec's table as the enumerator's number, so the enumerators must count
// up from 0 without gaps, in the order of the wire strings. One that is out of place would be
// written with another's string and fail the first comparison.
template <class E>
std::size_t round_trip_every_value() {
    const auto& wire = json::Codec<E>::table.wire;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        E value = static_cast<E>(i);
        std::string text = json::write_text(value);
        EXPECT_EQ(text, "\"" + std::string(wire[i]) + "\"");
        // A lone string has nothing to indent, so the indented form must equal the compact one.
        EXPECT_EQ(json::write_text(value, 2), text);
        EXPECT_EQ(json::write_text(json::write_value(value)), text);
        EXPECT_EQ(*json::read_text<E>(text), value);
        // An enumerator may also arrive as an object with its wire string as the only key and null
        // as the value, such as {"limit":null}. It is accepted on reading, but writing gives the
        // plain string.
        EXPECT_EQ(*json::read_text<E>("{\"" + std::string(wire[i]) + "\":null}"), value);
        EXPECT_EQ(*json::read_value<E>(json::write_value(value)), value);
        EXPECT_EQ(json::from_wire_string<E>(wire[i]), value);
        EXPECT_EQ(json::wire_string(value), wire[i]);
    }
    // The count lets the caller notice a table that has grown or shrunk, which the loop alone
    // would accept.
    return wire.size();
}

// The totals are fixed on purpose: a value added to one of these enumerations fails here until the
// number is raised. OrderType contributes 13 of the 58, and the 5 below are two option kinds and
// three option styles.
TEST(WireEnums, EveryValueRoundTripsOnEveryPath) {
    std::size_t values = round_trip_every_value<OrderType>() + round_trip_every_value<TimeInForce>() +
                         round_trip_every_value<CanonicalHedgeFlag>() + round_trip_every_value<CanonicalOpenClose>() +
                         round_trip_every_value<CanonicalOrderSide>() + round_trip_every_value<CanonicalOrderStatus>() +
                         round_trip_every_value<StrategyControlAction>();
    EXPECT_EQ(values, 58u);
    EXPECT_EQ(round_trip_every_value<OptionKind>() + round_trip_every_value<OptionStyle>(), 5u);
}

// Capitals inside a name start a new word, so AutoOcSplit becomes "auto_oc_split". The enumerator
// None is written as the string "none", which is not a JSON null.
TEST(WireEnums, WireStringsAreSnakeCaseOfTheDeclaredNames) {
    EXPECT_EQ(json::write_text(CanonicalOpenClose::CloseToday), R"("close_today")");
    EXPECT_EQ(json::write_text(CanonicalOpenClose::AutoOcSplit), R"("auto_oc_split")");
    EXPECT_EQ(json::write_text(OrderType::ParkedStopLimit), R"("parked_stop_limit")");
    EXPECT_EQ(json::write_text(OrderType::FakAlgo), R"("fak_algo")");
    EXPECT_EQ(json::write_text(CanonicalOrderStatus::unconfirmed_part_filled), R"("unconfirmed_part_filled")");
    EXPECT_EQ(*json::read_text<CanonicalOpenClose>(R"("none")"), CanonicalOpenClose::None);
    EXPECT_EQ(*json::read_text<OrderType>(R"("others")"), OrderType::Others);
}

// The debug name need not be the C++ spelling: OptionKind::put prints as "Put", whereas
// part_filled prints unchanged.
TEST(WireEnums, DebugTextsUseDeclaredNames) {
    EXPECT_EQ(json::debug_text(CanonicalOpenClose::CloseToday), "CloseToday");
    EXPECT_EQ(json::debug_text(StrategyControlAction::Pause), "Pause");
    EXPECT_EQ(json::debug_text(OptionKind::put), "Put");
    EXPECT_EQ(json::debug_text(CanonicalOrderStatus::part_filled), "part_filled");
}

// Holds one input and the exact error it must give. PrintTo makes GoogleTest show the input as the
// parameter of a failing case.
struct Refusal {
    std::string body;
    std::string message;
    friend void PrintTo(const Refusal& c, std::ostream* os) { *os << c.body; }
};

class OrderTypeRefusals : public testing::TestWithParam<Refusal> {};

TEST_P(OrderTypeRefusals, FailWithTheirText) {
    EXPECT_EQ(json::read_text<OrderType>(GetParam().body).error().message, GetParam().message);
}

// The error lists the accepted strings in table order, so adding or moving an order type changes
// this text for each unknown-variant case below.
const std::string order_type_list =
    ", expected one of `market`, `limit`, `stop`, `stop_limit`, `float_limit`, `others`, `trailing_stop`, `twap`, "
    "`fak_algo`, `parked_limit`, `parked_stop`, `parked_stop_limit`, `pov`";

// Matching is exact: case, a trailing space and the empty string all count as unknown variants. In
// the object form the key is accepted first and then its value must be null, so {"limit":0} fails
// on the 0. A second key is refused, and a cut-off object gives the end-of-input error.
INSTANTIATE_TEST_SUITE_P(
    NoAliases, OrderTypeRefusals,
    testing::Values(Refusal{R"("Market")", "unknown variant `Market`" + order_type_list},
                    Refusal{R"("MARKET")", "unknown variant `MARKET`" + order_type_list},
                    Refusal{R"("market ")", "unknown variant `market `" + order_type_list},
                    Refusal{R"("other")", "unknown variant `other`" + order_type_list},
                    Refusal{R"("")", "unknown variant ``" + order_type_list}, Refusal{"0", "expected value"},
                    Refusal{"12", "expected value"}, Refusal{"false", "expected value"},
                    Refusal{"[]", "expected value"}, Refusal{R"({"limit":0})", "invalid type: integer `0`, expected unit"},
                    Refusal{R"({"limit":{}})", "invalid type: map, expected unit"}, Refusal{"{}", "expected value"},
                    Refusal{R"({"limit":null,"stop":null})", "expected value"},
                    Refusal{R"({"limit":null)", "EOF while parsing an object"}));

// The wording depends on how many choices there are: two are joined by "or", three are introduced
// with "one of".
TEST(WireEnums, OptionEnumerationsListTheirWireStrings) {
    EXPECT_EQ(json::read_text<OptionKind>(R"("Call")").error().message, "unknown variant `Call`, expected `call` or `put`");
    EXPECT_EQ(json::read_text<OptionKind>(R"("c")").error().message, "unknown variant `c`, expected `call` or `put`");
    EXPECT_EQ(json::read_text<OptionStyle>(R"("european")").error().message,
              "unknown variant `european`, expected one of `euro`, `ame`, `ber`");
    EXPECT_EQ(*json::read_text<OptionKind>(R"({"put":null})"), OptionKind::put);
    EXPECT_EQ(json::read_text<OptionKind>("1").error().message, "expected value");
    // An already parsed value has a known type, so the message can name the integer, where the
    // text reader above only says that a value was expected.
    EXPECT_EQ(json::read_value<OptionKind>(*json::parse("1")).error().message,
              "invalid type: integer `1`, expected string or map");
    // The optional takes null for itself and passes anything else on, so a wrong value gives the
    // enumeration's own error.
    EXPECT_EQ(json::read_text<std::optional<OptionKind>>("null").value(), std::nullopt);
    EXPECT_EQ(json::read_text<std::optional<OptionKind>>("1").error().message, "expected value");
}

}  // namespace
