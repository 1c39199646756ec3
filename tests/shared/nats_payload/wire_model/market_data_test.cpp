// Price records: the record's member rules, the price-event reader that takes the
// envelope and the bare price, and the snapping of prices onto the tick grid.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"
#include "tests/shared/json/read_paths.hpp"
#include "tests/shared/nats_payload/wire_model/samples.hpp"
#include "tests/shared/nats_payload/wire_model/wire_model_checks.hpp"

namespace json = vozira_shared::json;
using namespace vozira_shared::nats::nats_payload::ostrel;
using read_paths::via_text;
using read_paths::via_value;
using wire_model::positional_text;

namespace {

// Drives price records through JSON text and through parsed JSON values, and compares what is
// written back, or the error, with literal text. The string helpers build bodies from one minimal
// price object, and two parametrised suites feed such bodies to the record reader and to
// `read_price_event`. The event tests also rebuild the reader's outcome from separate parse and
// read steps and require both to agree. The last tests snap records to a tick size in place and
// involve no JSON.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A price object with the required members and whatever else is appended.
std::string price_with(const std::string& more = "") {
    // `more` lands just before the closing brace, so it must be empty or start with a comma, as in
    // `,"open":3`. The raw string keeps its doubled backslashes, which JSON decodes to single
    // ones: the contract read is `CME\ES\202503`.
    return R"({"contract_id":"CME\\ES\\202503","last_price":5012.25,"change":12.5,"volume":10)" + more + "}";
}

// A positional form without its last element.
std::string without_last(const std::string& positional) { return positional.substr(0, positional.rfind(',')) + "]"; }

// What `price_with()` becomes once read and written: five leading members, then 18 optionals. An
// absent optional is written as null rather than left out, and `latency`, missing from the input,
// appears as an empty object in second place. The event expectations are built on this text too.
const std::string all_none =
    R"({"contract_id":"CME\\ES\\202503","latency":{},"last_price":5012.25,"change":12.5,"volume":10,)"
    R"("last_vol":null,"bid_price":null,"offer_price":null,"bid_volume":null,"offer_volume":null,"open":null,)"
    R"("close":null,"high":null,"low":null,"limit_up":null,"limit_down":null,"prev_settlement":null,)"
    R"("settlement":null,"open_interest":null,"trading_day":null,"timestamp":null,)"
    R"("instrument_status_value":null,"instrument_status":null})";

// The first expectation has no optional set and the second has them all set, so together they fix
// the place of each key and both written forms.
TEST(MarketDataPrice, WritesAll23KeysInDeclarationOrder) {
    EXPECT_EQ(via_text<MarketDataPrice>(price_with()), all_none);
    EXPECT_EQ(json::write_text(samples::price()),
              R"({"contract_id":"CME\\ES\\202503","latency":{"zelk_received_ms":1736900000123,)"
              R"("sent_to_nats_ms":1736900000125},"last_price":5012.25,"change":12.5,"volume":1234567,"last_vol":3,)"
              R"("bid_price":5012.0,"offer_price":5012.5,"bid_volume":40,"offer_volume":35,"open":4998.25,)"
              R"("close":5001.0,"high":5020.75,"low":4990.0,"limit_up":5400.0,"limit_down":4600.0,)"
              R"("prev_settlement":4999.75,"settlement":5000.0,"open_interest":2500000,"trading_day":"20250315",)"
              R"("timestamp":"2025-03-15T14:30:00.123Z","instrument_status_value":-2,"instrument_status":true})");
}

TEST(MarketDataPrice, NonFiniteFloatsAreWrittenAsNullAndARequiredOneDoesNotReadBack) {
    MarketDataPrice p = samples::price();
    p.bid_price = inf;
    p.last_price = nan;
    std::string text = json::write_text(p);
    EXPECT_NE(text.find(R"("last_price":null)"), std::string::npos);
    EXPECT_NE(text.find(R"("bid_price":null)"), std::string::npos);
    // JSON has no number for NaN or infinity, so both were written as null. `last_price` is
    // required and has no absent state, so its null stops the whole read.
    EXPECT_EQ(json::read_text<MarketDataPrice>(text).error().message, "invalid type: null, expected f64");
    p.last_price = 1;
    // With the required price finite again the record reads back, but the infinite bid has become
    // no bid at all: for an optional member the round trip loses the value without an error.
    EXPECT_FALSE(json::read_text<MarketDataPrice>(json::write_text(p))->bid_price);
}

// One input body with its expected outcome. gtest finds `PrintTo` by argument-dependent lookup and
// shows the body instead of the raw bytes of the struct. The unnamed namespace keeps this type
// apart from a `Case` in another test file.
struct Case {
    std::string body;
    std::string result;  // the record written back, or "error: " and the message
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.body; }
};

class PriceReads : public testing::TestWithParam<Case> {};

TEST_P(PriceReads, FollowTheMemberRules) {
    // Both paths are held to one expected text, so only bodies on which they agree belong in this
    // suite. An overlong array does not: text and value report it with different messages.
    EXPECT_EQ(via_text<MarketDataPrice>(GetParam().body), GetParam().result);
    EXPECT_EQ(via_value<MarketDataPrice>(GetParam().body), GetParam().result);
}

// A null optional equals a missing one, but `latency` may only be missing, not null. Among several
// missing members the first in declaration order is named: `{"volume":1}` reports `contract_id`.
// Integer members refuse `3.0` even though it is whole, and 2147483648 is one above the largest
// i32. The first expected text comes from the reader itself, so that case proves only that the two
// spellings are equivalent.
INSTANTIATE_TEST_SUITE_P(
    MarketDataPrice, PriceReads,
    testing::Values(
        Case{price_with(R"(,"bid_price":null,"open":3)"),
             via_text<MarketDataPrice>(price_with(R"(,"open":3.0)"))},
        Case{R"({"contract_id":"X","last_price":1,"change":2})", "error: missing field `volume`"},
        Case{R"({"volume":1})", "error: missing field `contract_id`"},
        Case{R"({"contract_id":"X","last_price":1,"change":2,"volume":3.0})",
             "error: invalid type: floating point `3.0`, expected u64"},
        Case{price_with(R"(,"latency":null)"), "error: invalid type: null, expected struct PipelineTimestamps"},
        Case{price_with(R"(,"last_vol":-1)"), "error: invalid value: integer `-1`, expected u64"},
        Case{price_with(R"(,"instrument_status_value":2147483648)"),
             "error: invalid value: integer `2147483648`, expected i32"},
        Case{price_with(R"(,"instrument_status":1)"), "error: invalid type: integer `1`, expected a boolean"},
        Case{price_with(R"(,"trading_day":20250315)"), "error: invalid type: integer `20250315`, expected a string"},
        Case{R"({"contract_id":"X","last_price":null,"change":2,"volume":3})", "error: invalid type: null, expected f64"},
        Case{"null", "error: invalid type: null, expected struct MarketDataPrice"}));

TEST(MarketDataPrice, IntegersReadAsFloatsAndAreWrittenInFloatForm) {
    // The member's type, not the spelling of the input, decides the written form: 3500 is read
    // into a double and comes back as `3500.0`. The reverse is refused, as `3.0` is no valid
    // `volume`.
    auto p = json::read_text<MarketDataPrice>(R"({"contract_id":"X","last_price":3500,"change":-1,"volume":0})");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->last_price, 3500.0);
    EXPECT_NE(json::write_text(*p).find(R"("last_price":3500.0,"change":-1.0,)"), std::string::npos);
}

TEST(MarketDataPrice, ThePositionalFormMayEndOnlyBeforeTheTwoDefaultedMembers) {
    std::string full = positional_text(samples::price());
    EXPECT_EQ(*json::read_text<MarketDataPrice>(full), samples::price());
    // Without `latency`: a null there is refused, but the element cannot be skipped either,
    // since the members after it have no default.
    EXPECT_EQ(via_text<MarketDataPrice>(R"(["X"])"),
              "error: invalid length 2, expected struct MarketDataPrice with 23 elements");
    // The last member is an optional that an object may omit, yet its place in an array must be
    // filled, if only with null.
    EXPECT_EQ(via_text<MarketDataPrice>(without_last(full)),
              "error: invalid length 22, expected struct MarketDataPrice with 23 elements");
    // Dropping the closing bracket and adding `,1]` makes 24 elements. A value knows its array's
    // size and reports 24, while the text reader stops after the 23rd element and finds something
    // other than the end.
    EXPECT_EQ(via_value<MarketDataPrice>(full.substr(0, full.size() - 1) + ",1]"),
              "error: invalid length 24, expected fewer elements in array");
    EXPECT_EQ(via_text<MarketDataPrice>(full.substr(0, full.size() - 1) + ",1]"), "error: trailing characters");
}

TEST(MarketDataPrice, DebugTextListsTheMembersInOrder) {
    std::string text = json::debug_text(samples::price());
    // `rfind` with start position 0 can match only at the beginning, so comparing it with 0 is a
    // prefix test.
    EXPECT_EQ(text.rfind(R"(MarketDataPrice { contract_id: "CME\\ES\\202503", latency: PipelineTimestamps {)", 0), 0u)
        << text;
    EXPECT_NE(text.find(R"(instrument_status_value: Some(-2), instrument_status: Some(true) })"), std::string::npos)
        << text;
}

// ---------------------------------------------------------------------------------------
// The price-event reader

std::string event(std::string_view body) {
    // `full_text()` is used here instead of `message` because it includes the position of a parse
    // failure, which several cases below check.
    auto r = read_price_event(body);
    return r ? json::write_text(*r) : "error: " + r.error().full_text();
}

// `decimals` is pasted straight behind the price, so it must bring its own leading comma.
std::string envelope_of(const std::string& price, const std::string& decimals = "") {
    return R"({"price":)" + price + decimals + "}";
}

// Built from `all_none` during static initialisation. Both are namespace-scope objects that are
// initialised in the order they stand in the file, so this one has to stay below.
const std::string written_bare = R"({"price":)" + all_none + "}";

class PriceEvents : public testing::TestWithParam<Case> {};

TEST_P(PriceEvents, ReadEnvelopesAndBarePrices) { EXPECT_EQ(event(GetParam().body), GetParam().result); }

INSTANTIATE_TEST_SUITE_P(
    PriceEventReader, PriceEvents,
    testing::Values(
        Case{envelope_of(price_with(), R"(,"price_decimals":2)"), R"({"price":)" + all_none + R"(,"price_decimals":2})"},
        Case{envelope_of(price_with()), written_bare},
        Case{envelope_of(price_with(), R"(,"price_decimals":null)"), written_bare},
        Case{envelope_of(price_with(), R"(,"price_decimals":256)"),
             "error: invalid value: integer `256`, expected u8"},
        Case{envelope_of(price_with(), R"(,"price_decimals":-1)"), "error: invalid value: integer `-1`, expected u8"},
        Case{price_with(), written_bare},
        // The bare price may carry keys of the envelope's other member: they are unknown to it.
        Case{price_with(R"(,"price_decimals":"two")"), written_bare},
        // Any "price" key makes an envelope, and the bare members beside it are ignored.
        Case{R"({"contract_id":"IGNORED","price":)" + price_with() + "}", written_bare},
        Case{price_with(R"(,"price":5)"), "error: invalid type: integer `5`, expected struct MarketDataPrice"},
        Case{R"({"price":null})", "error: invalid type: null, expected struct MarketDataPrice"},
        Case{R"({"price":"x","price_decimals":1})", R"(error: invalid type: string "x", expected struct MarketDataPrice)"},
        Case{envelope_of(R"({"contract_id":"X"})"), "error: missing field `last_price`"},
        Case{positional_text(MarketDataPrice{}), R"({"price":)" + json::write_text(MarketDataPrice{}) + "}"},
        Case{envelope_of(positional_text(MarketDataPrice{})), R"({"price":)" + json::write_text(MarketDataPrice{}) + "}"},
        Case{R"(["X"])", "error: invalid length 2, expected struct MarketDataPrice with 23 elements"},
        Case{without_last(positional_text(MarketDataPrice{})),
             "error: invalid length 22, expected struct MarketDataPrice with 23 elements"},
        Case{"\"price\"", R"(error: invalid type: string "price", expected struct MarketDataPrice)"},
        Case{"7", "error: invalid type: integer `7`, expected struct MarketDataPrice"},
        // Invalid JSON keeps the parser's position; record failures carry none.
        Case{R"({"price":)", "error: EOF while parsing a value at line 1 column 9"},
        Case{"", "error: EOF while parsing a value at line 1 column 0"},
        Case{"\n" + price_with() + " {}", "error: trailing characters at line 2 column " +
                                                std::to_string(price_with().size() + 2)}));

// The body is parsed into a JSON value first: a repeated key keeps its last value where a
// NATS body read directly would refuse it, and nesting counts even inside ignored members.
TEST(PriceEventReader, FollowsTheJsonValueRules) {
    auto repeated = read_price_event(envelope_of(price_with(R"(,"bid_price":1,"bid_price":2)")));
    ASSERT_TRUE(repeated) << repeated.error().full_text();
    EXPECT_EQ(repeated->price.bid_price, 2.0);
    // The first `price` is an empty object that would fail for its missing members if it were
    // read. Success shows that it was replaced before the record reader saw it.
    auto twice = read_price_event(R"({"price":{},"price":)" + price_with() + "}");
    ASSERT_TRUE(twice) << twice.error().full_text();
    EXPECT_EQ(twice->price.contract_id, R"(CME\ES\202503)");

    // The enclosing object counts as a level too: 128 brackets make 129 levels and are refused,
    // while the 126 below make 127 and pass.
    std::string deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(event(price_with(R"(,"junk":)" + deep)).rfind("error: recursion limit exceeded at line 1", 0), 0u);
    std::string shallow = std::string(126, '[') + std::string(126, ']');
    EXPECT_EQ(event(price_with(R"(,"junk":)" + shallow)), written_bare);

    // With several faults the first in key order is reported, not the first in the text.
    EXPECT_EQ(event(price_with(R"(,"volume":-1,"bid_price":"x")")),
              R"(error: invalid type: string "x", expected f64)");
}

// The event as the value path alone reads it: the whole body parsed, then an envelope
// when the value is an object with a "price" key, else a bare price.
std::string event_through_value(std::string_view body) {
    // A reference for `read_price_event`, put together from the public parse and read steps.
    // Syntax errors must return from here first, because they take precedence over the choice
    // between envelope and bare price.
    auto value = json::parse(body);
    if (!value) return "error: " + value.error().full_text();
    // `get_if` yields null for arrays, strings, numbers and null, so these skip the envelope
    // branch and are judged as a bare price.
    auto* object = value->get_if<json::JsonObject>();
    if (object && object->find("price")) {
        auto envelope = json::read_value<MarketDataPriceEnvelope>(*value);
        return envelope ? json::write_text(*envelope) : "error: " + envelope.error().full_text();
    }
    auto price = json::read_value<MarketDataPrice>(*value);
    // The bare price is wrapped in an envelope without decimals so that both forms are written
    // alike and can be compared as text.
    return price ? json::write_text(MarketDataPriceEnvelope{*price, std::nullopt})
                 : "error: " + price.error().full_text();
}

// Where the "price" key stands, how it is spelt and how deep the body nests decide
// between envelope, bare price and failure exactly as on the value path.
TEST(PriceEventReader, GivesWhatTheValuePathGives) {
    // In a bare price 125 brackets reach 126 levels, and inside an envelope 127. With 127 brackets
    // the same places reach 128 and 129.
    std::string deep = std::string(125, '[') + std::string(125, ']');
    std::string too_deep = std::string(127, '[') + std::string(127, ']');
    for (const std::string& body :
         {envelope_of(price_with(), R"(,"price_decimals":2)"), " \n\t" + envelope_of(price_with()),
          R"({ "price" : )" + price_with() + "}", R"({"price_decimals":3,"price":)" + price_with() + "}",
          R"({"\u0070rice":)" + price_with() + "}", price_with(R"(,"\u0070rice":1)"),
          price_with(R"(,"pri\u0063e":null)"), price_with(R"(,"price_":1,"prices":2,"xprice":3)"),
          price_with(R"(,"junk":{"price":1})"), price_with(R"(,"junk":"\"price\":")"),
          price_with(R"(,"latency":{"price":1})"), envelope_of(price_with(R"(,"junk":)" + deep)),
          envelope_of(price_with(R"(,"junk":)" + too_deep)), price_with(R"(,"junk":)" + deep + R"(,"x":)" + deep),
          R"({"price":)" + price_with(R"(,"junk":)" + too_deep) + R"(,"price_decimals":2})",
          price_with(R"(,"junk":[)" + too_deep + "]"), R"({"price":1,"price":)" + price_with() + "}",
          positional_text(MarketDataPrice{}), "[" + too_deep + "]"}) {
        EXPECT_EQ(event(body), event_through_value(body)) << body;
    }
}

TEST(PriceEventReader, EnvelopeWriterLeavesOutAbsentDecimals) {
    EXPECT_EQ(json::write_text(MarketDataPriceEnvelope{}), R"({"price":)" + json::write_text(MarketDataPrice{}) + "}");
    auto r = read_price_event(json::write_text(samples::envelope()));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, samples::envelope());
}

// ---------------------------------------------------------------------------------------
// Normalisation to the tick size

MarketDataPrice tick(double last, double change, std::optional<double> prev = std::nullopt) {
    // Members not set here keep their defaults, so a test sees only the prices it passes in.
    MarketDataPrice p;
    p.contract_id = "X";
    p.last_price = last;
    p.change = change;
    p.prev_settlement = prev;
    return p;
}

TEST(NormalizePriceFields, SnapsHalvesAwayFromZeroAndRecomputesTheChange) {
    // 3500.26 / 0.5 is 7000.52 ticks, which rounds to 7001 and gives 3500.5. The change is exactly
    // half a tick below zero and goes outwards to -0.5, not to 0.
    auto p = tick(3500.26, -0.25);
    p.normalize_price_fields_to_tick_size(0.5);
    EXPECT_EQ(p.last_price, 3500.5);
    EXPECT_EQ(p.change, -0.5);  // no previous settlement: the change is snapped on its own

    // 3500.25 is 7000.5 ticks and goes up to 7001, while 3490.2 is 6980.4 ticks and goes down to
    // 6980. With a previous settlement present the incoming change of 7 is discarded.
    p = tick(3500.25, 7, 3490.2);
    p.normalize_price_fields_to_tick_size(0.5);
    EXPECT_EQ(p.last_price, 3500.5);
    EXPECT_EQ(p.prev_settlement, 3490.0);
    EXPECT_EQ(p.change, 10.5);  // 3500.5 - 3490.0, from the snapped values
}

TEST(NormalizePriceFields, SnapsEveryPresentPriceAndNothingElse) {
    MarketDataPrice p = samples::price();
    p.bid_price = 100.17;
    p.offer_price = 100.175;
    p.open = -100.175;
    p.close.reset();
    // With a settlement left in place the change would be recomputed from it and the 0.02 set
    // below would never be snapped.
    p.prev_settlement.reset();
    p.change = 0.02;
    MarketDataPrice before = p;
    p.normalize_price_fields_to_tick_size(0.05);
    EXPECT_EQ(p.bid_price, 100.15);
    // 100.175 / 0.05 is exactly 2003.5 ticks in decimal, so it rounds to 2004 ticks, or 100.2.
    EXPECT_EQ(p.offer_price, 100.2);  // exact decimal halves, where binary floats give 100.15
    EXPECT_EQ(p.open, -100.2);
    EXPECT_EQ(p.close, std::nullopt);
    EXPECT_EQ(p.change, 0.0);
    // The comparison above cannot tell -0.0 from 0.0, so the sign bit is checked separately.
    EXPECT_FALSE(std::signbit(p.change));
    EXPECT_EQ(p.high, 5020.75);
    EXPECT_EQ(p.volume, before.volume);
    EXPECT_EQ(p.bid_volume, before.bid_volume);
    EXPECT_EQ(p.open_interest, before.open_interest);
    EXPECT_EQ(p.latency, before.latency);
    EXPECT_EQ(p.trading_day, before.trading_day);
    EXPECT_EQ(p.instrument_status_value, before.instrument_status_value);
}

TEST(NormalizePriceFields, ATickSizeThatCannotSnapLeavesTheRecordAlone) {
    for (double size : {0.0, -0.0, -1.0, nan, inf, -inf}) {
        MarketDataPrice p = samples::price();
        // An off-grid price makes the check meaningful: a size of -1 treated as 1, for example,
        // would move it to 3500.
        p.last_price = 3500.26;
        p.normalize_price_fields_to_tick_size(size);
        EXPECT_EQ(p, [] {
            MarketDataPrice q = samples::price();
            q.last_price = 3500.26;
            return q;
        }()) << size;
    }
}

// Values beyond the decimal range cannot be snapped: the last price and the change keep
// their value, an optional price is dropped.
TEST(NormalizePriceFields, ValuesThatCannotBeSnapped) {
    // The two required members have no way to be absent, so they keep the huge value, while the
    // bid with the same value is cleared. `low` is still snapped, 8.4 ticks to 8, so one failure
    // does not stop the other members.
    auto p = tick(1e30, 1e30);
    p.bid_price = 1e30;
    p.offer_price = nan;
    p.low = 4.2;
    p.normalize_price_fields_to_tick_size(0.5);
    EXPECT_EQ(p.last_price, 1e30);
    EXPECT_EQ(p.change, 1e30);
    EXPECT_EQ(p.bid_price, std::nullopt);
    EXPECT_EQ(p.offer_price, std::nullopt);
    EXPECT_EQ(p.low, 4.0);

    auto q = tick(nan, 1.26);
    q.normalize_price_fields_to_tick_size(0.5);
    // NaN is unequal to itself, so `EXPECT_EQ` could not confirm it. The change is snapped
    // independently: 2.52 ticks become 3, or 1.5.
    EXPECT_TRUE(std::isnan(q.last_price));
    EXPECT_EQ(q.change, 1.5);
}

}  // namespace
