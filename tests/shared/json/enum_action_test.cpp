// Enumerations (string and one-key-object forms) and adjacently tagged actions, on the
// text, JSON-value and held-payload reading paths.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/order_enums.hpp"
#include "tests/shared/json/read_paths.hpp"

namespace json = vozira_shared::json;
using json::member;
using json::Read;
using read_paths::via_text;
using read_paths::via_value;
using vozira_shared::nats::nats_payload::order_enums::CanonicalOrderSide;

namespace {

// A single enumerator, needed for the shortest form of the unknown variant message.
enum class Lone { only };
// The codec finds the table through the enum type of the unnamed argument, so it must stand in the
// enum's own namespace. It holds the type name, the wire strings and the debug names, the last two
// in enumerator order.
constexpr json::EnumTable<Lone, 1> wire_table(Lone) { return {"Lone", {"only"}, {"Only"}}; }

enum class Trine { one, two, three };
// Three names are the least for which the message switches to "one of". Swapping two strings here
// would still compile but change what each enumerator is written as.
constexpr json::EnumTable<Trine, 3> wire_table(Trine) { return {"Trine", {"one", "two", "three"}, {"One", "Two", "Three"}}; }

// A payload with a text, a number and an enumeration, so that failures of different kinds can be
// provoked inside it.
struct Add {
    std::string sym;
    std::int32_t qty = 0;
    CanonicalOrderSide side{};
    static constexpr std::string_view wire_name = "Add";
    // The order of this tuple matters beyond writing: it is the order of the array form, so
    // ["ES",2,"buy"] fills sym, qty and side, and it decides which missing member is named first.
    static constexpr auto wire_members() {
        return std::tuple{member("sym", &Add::sym, Read::required), member("qty", &Add::qty, Read::required),
                          member("side", &Add::side, Read::required)};
    }
};

// With one member only, it shows the singular in "expected 1 element in sequence".
struct Cancel {
    std::string id;
    static constexpr std::string_view wire_name = "Cancel";
    static constexpr auto wire_members() { return std::tuple{member("id", &Cancel::id, Read::required)}; }
};

// Written as an object with action_type and payload. The three lists go by position: alternative 0
// of the variant is Add, tagged "add" and shown as "Add" in debug text. A new alternative needs an
// entry at the same place in both arrays.
struct TestAction {
    std::variant<Add, Cancel> value;
    static constexpr std::string_view wire_name = "TestAction";
    static constexpr std::array<std::string_view, 2> wire_kinds{"add", "cancel"};
    static constexpr std::array<std::string_view, 2> debug_kinds{"Add", "Cancel"};
};

// One input with the result expected from each path, since the two may differ. A result is the
// value written out again as JSON, or a text starting with "error: " or "parse error: ".
struct EnumCase {
    std::string body;
    std::string text_result;
    std::string value_result;
    friend void PrintTo(const EnumCase& c, std::ostream* os) { *os << c.body; }
};

class SideForms : public testing::TestWithParam<EnumCase> {};

TEST_P(SideForms, ReadByTheRulesOfEachPath) {
    EXPECT_EQ(via_text<CanonicalOrderSide>(GetParam().body), GetParam().text_result);
    EXPECT_EQ(via_value<CanonicalOrderSide>(GetParam().body), GetParam().value_result);
}

INSTANTIATE_TEST_SUITE_P(
    Enumerations, SideForms,
    testing::Values(
        EnumCase{R"("buy")", R"("buy")", R"("buy")"},
        EnumCase{R"("\u0062uy")", R"("buy")", R"("buy")"},
        EnumCase{R"({"sell":null})", R"("sell")", R"("sell")"},
        EnumCase{R"( { "sell" : null } )", R"("sell")", R"("sell")"},
        EnumCase{R"("Buy")", "error: unknown variant `Buy`, expected `buy` or `sell`",
                 "error: unknown variant `Buy`, expected `buy` or `sell`"},
        EnumCase{R"(" buy")", "error: unknown variant ` buy`, expected `buy` or `sell`",
                 "error: unknown variant ` buy`, expected `buy` or `sell`"},
        EnumCase{R"("")", "error: unknown variant ``, expected `buy` or `sell`",
                 "error: unknown variant ``, expected `buy` or `sell`"},
        EnumCase{R"({"sell":0})", "error: invalid type: integer `0`, expected unit",
                 "error: invalid type: integer `0`, expected unit"},
        EnumCase{R"({"sell":{}})", "error: invalid type: map, expected unit", "error: invalid type: map, expected unit"},
        EnumCase{R"({"short":null})", "error: unknown variant `short`, expected `buy` or `sell`",
                 "error: unknown variant `short`, expected `buy` or `sell`"},
        EnumCase{R"({})", "error: expected value", "error: invalid value: map, expected map with a single key"},
        EnumCase{R"({"buy":null,"sell":null})", "error: expected value",
                 "error: invalid value: map, expected map with a single key"},
        EnumCase{R"({1:null})", "error: invalid type: integer `1`, expected variant identifier",
                 "parse error: key must be a string"},
        EnumCase{"0", "error: expected value", "error: invalid type: integer `0`, expected string or map"},
        EnumCase{"true", "error: expected value", "error: invalid type: boolean `true`, expected string or map"},
        EnumCase{"null", "error: expected value", "error: invalid type: null, expected string or map"},
        EnumCase{R"(["buy"])", "error: expected value", "error: invalid type: sequence, expected string or map"}));

// Lists one name alone, three with "one of"; the two-name form, `buy` or `sell`, is covered by the
// side cases above.
TEST(Enumerations, UnknownVariantListsDependOnTheirLength) {
    EXPECT_EQ(via_text<Lone>(R"("x")"), "error: unknown variant `x`, expected `only`");
    EXPECT_EQ(via_text<Trine>(R"("x")"), "error: unknown variant `x`, expected one of `one`, `two`, `three`");
}

TEST(Enumerations, AreWrittenAsTheirWireStringAndDebugAsTheirName) {
    EXPECT_EQ(json::write_text(Trine::three), R"("three")");
    // Passing through a JSON value must give the same string as writing directly.
    EXPECT_EQ(json::write_text(json::write_value(Trine::two)), R"("two")");
    EXPECT_EQ(json::debug_text(Trine::two), "Two");
}

TEST(Actions, ReadTheSameWhicheverOfTagAndPayloadComesFirst) {
    // Also the form in which all the bodies are written back: tag first, then the members in
    // declared order.
    std::string expected = R"({"action_type":"add","payload":{"sym":"ES","qty":2,"side":"buy"}})";
    // The third body combines the hard parts: unknown members all around, the payload ahead of its
    // tag, and both tag and side as one-key objects. The last two give the payload, then the whole
    // action, as an array.
    for (std::string body : {R"({"action_type":"add","payload":{"sym":"ES","qty":2,"side":"buy"}})",
                             R"({"payload":{"sym":"ES","qty":2,"side":"buy"},"action_type":"add"})",
                             R"({"x":1,"payload":{"side":{"buy":null},"qty":2,"sym":"ES"},"y":[2],"action_type":{"add":null},"z":{}})",
                             R"({"payload":["ES",2,"buy"],"action_type":"add"})", R"(["add",{"sym":"ES","qty":2,"side":"buy"}])"}) {
        EXPECT_EQ(via_text<TestAction>(body), expected) << body;
        EXPECT_EQ(via_value<TestAction>(body), expected) << body;
    }
}

// One action body with the result expected from each path; the held payload cases further down use
// it too.
struct ActionCase {
    std::string body;
    std::string text_result;
    std::string value_result;
    friend void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.body; }
};

class ActionErrors : public testing::TestWithParam<ActionCase> {};

TEST_P(ActionErrors, FollowTheirPath) {
    EXPECT_EQ(via_text<TestAction>(GetParam().body), GetParam().text_result);
    EXPECT_EQ(via_value<TestAction>(GetParam().body), GetParam().value_result);
}

// Repeated members separate the paths. The text reader refuses the second one; a parsed value has
// kept only the last. So cancel followed by add is a duplicate on the text path, but on the value
// path it reads as add, and the payload {"id":"1"} then lacks sym. In the array form the tag must
// be a plain string: {"cancel":null} is refused there although the object form takes it.
INSTANTIATE_TEST_SUITE_P(
    Actions, ActionErrors,
    testing::Values(
        ActionCase{R"({"action_type":"add"})", "error: missing field `payload`", "error: missing field `payload`"},
        ActionCase{R"({"payload":{"id":"1"}})", "error: missing field `action_type`", "error: missing field `action_type`"},
        ActionCase{R"({"other":1})", "error: missing field `action_type`", "error: missing field `action_type`"},
        ActionCase{R"({"action_type":"cancel","action_type":"add","payload":{"id":"1"}})",
                   "error: duplicate field `action_type`", "error: missing field `sym`"},
        ActionCase{R"({"payload":{"id":"1"},"payload":{"id":"2"},"action_type":"cancel"})",
                   "error: duplicate field `payload`", R"({"action_type":"cancel","payload":{"id":"2"}})"},
        ActionCase{R"({"action_type":"cancel","payload":{"id":"1"},"x":0,"payload":{}})",
                   "error: duplicate field `payload`", R"(error: missing field `id`)"},
        ActionCase{R"({"action_type":"cancel","payload":{"id":"1"},"action_type":"cancel"})",
                   "error: duplicate field `action_type`", R"({"action_type":"cancel","payload":{"id":"1"}})"},
        ActionCase{R"({"action_type":"drop","payload":{}})", "error: unknown variant `drop`, expected `add` or `cancel`",
                   "error: unknown variant `drop`, expected `add` or `cancel`"},
        ActionCase{R"({"action_type":3,"payload":{}})", "error: expected value",
                   "error: invalid type: integer `3`, expected string or map"},
        ActionCase{R"("add")", R"(error: invalid type: string "add", expected adjacently tagged enum TestAction)",
                   R"(error: invalid type: string "add", expected adjacently tagged enum TestAction)"},
        ActionCase{"[]", "error: invalid length 0, expected adjacently tagged enum TestAction",
                   "error: invalid length 0, expected adjacently tagged enum TestAction"},
        ActionCase{R"(["cancel"])", "error: invalid length 1, expected adjacently tagged enum TestAction",
                   "error: invalid length 1, expected adjacently tagged enum TestAction"},
        ActionCase{R"([{"cancel":null},{"id":"1"}])", "error: invalid type: map, expected variant identifier",
                   "error: invalid type: map, expected variant identifier"},
        ActionCase{R"(["cancel",{"id":"1"},0])", "error: trailing characters",
                   "error: invalid length 3, expected fewer elements in array"}));

// The path names the place of the failure by member, also where the input was an array: a bad
// first element of the outer array is reported as action_type, and a bad sym in the second as
// payload.sym.
TEST(Actions, AFailureTellsWhetherItLiesInTheTagOrThePayload) {
    struct Case {
        std::string body;
        std::string path;
    };
    for (const auto& [body, path] : std::vector<Case>{
             {R"({"action_type":"add","payload":{"sym":"ES","qty":"2","side":"buy"}})", "payload.qty"},
             {R"({"payload":{"sym":"ES","qty":2,"side":"up"},"action_type":"add"})", "payload.side"},
             {R"(["add",{"sym":1,"qty":2,"side":"buy"}])", "payload.sym"},
             {R"({"action_type":"drop","payload":{}})", "action_type"},
             {R"(["drop",{}])", "action_type"},
             {R"({"action_type":"add"})", ""},
         }) {
        auto from_text = json::read_text<TestAction>(body);
        // Stops at a body that reads by mistake, because the next line needs the error.
        ASSERT_FALSE(from_text) << body;
        EXPECT_EQ(from_text.error().path, path) << body;
        // Parsing is dereferenced unchecked, so every body in this list has to be well-formed
        // JSON; only its content may be wrong.
        auto from_value = json::read_value<TestAction>(*json::parse(body));
        ASSERT_FALSE(from_value) << body;
        EXPECT_EQ(from_value.error().path, path) << body;
    }
}

// A fixture of its own, so that these cases run apart from ActionErrors although they share the
// case type.
class HeldPayloads : public testing::TestWithParam<ActionCase> {};

// A payload that comes before its tag is held and read again once the kind is known;
// held content reports over-long arrays by count and judges enumerations like a value.
TEST_P(HeldPayloads, FollowTheRulesOfHeldContent) {
    EXPECT_EQ(via_text<TestAction>(GetParam().body), GetParam().text_result);
    EXPECT_EQ(via_value<TestAction>(GetParam().body), GetParam().value_result);
}

// The first two cases hold the same four-element payload on either side of the tag. Ahead of it,
// the text path has stored the array and can report length 4; behind it, the payload is read
// directly and the surplus 9 is just trailing characters. The value path answers both alike.
// Holding keeps repeated members, so a second id is still refused, and a syntax error is reported
// even though the kind is not known yet.
INSTANTIATE_TEST_SUITE_P(
    Actions, HeldPayloads,
    testing::Values(
        ActionCase{R"({"payload":["ES",2,"buy",9],"action_type":"add"})",
                   "error: invalid length 4, expected 3 elements in sequence",
                   "error: invalid length 4, expected fewer elements in array"},
        ActionCase{R"({"action_type":"add","payload":["ES",2,"buy",9]})", "error: trailing characters",
                   "error: invalid length 4, expected fewer elements in array"},
        ActionCase{R"({"payload":["1",2],"action_type":"cancel"})",
                   "error: invalid length 2, expected 1 element in sequence",
                   "error: invalid length 2, expected fewer elements in array"},
        ActionCase{R"({"payload":{"sym":"ES","qty":2,"side":5},"action_type":"add"})",
                   "error: invalid type: integer `5`, expected string or map",
                   "error: invalid type: integer `5`, expected string or map"},
        ActionCase{R"({"action_type":"add","payload":{"sym":"ES","qty":2,"side":5}})", "error: expected value",
                   "error: invalid type: integer `5`, expected string or map"},
        ActionCase{R"({"payload":{"sym":"ES","qty":2,"side":{"buy":null,"sell":null}},"action_type":"add"})",
                   "error: invalid value: map, expected map with a single key",
                   "error: invalid value: map, expected map with a single key"},
        ActionCase{R"({"payload":{"id":"1","id":"2"},"action_type":"cancel"})", "error: duplicate field `id`",
                   R"({"action_type":"cancel","payload":{"id":"2"}})"},
        ActionCase{R"({"payload":{"id":[1,]},"action_type":"cancel"})", "error: trailing comma",
                   "parse error: trailing comma"},
        ActionCase{R"({"payload":{"id":"1"}, "action_type":"cancel", "payload":1})", "error: duplicate field `payload`",
                   R"(error: invalid type: integer `1`, expected struct Cancel)"}));

TEST(Actions, AHeldPayloadCountsItsNestingAgainstTheLimit) {
    // Inside a known member the skip is not counted; a held payload is, since it is read again.
    std::string deep = std::string(130, '[') + std::string(130, ']');
    // With the payload first, all 130 levels under x have to be held before the tag is seen, which
    // is past the limit, even though Cancel has no use for x.
    EXPECT_EQ(via_text<TestAction>(R"({"payload":{"x":)" + deep + R"(,"id":"1"},"action_type":"cancel"})"),
              "error: recursion limit exceeded");
    // The same payload after its tag is read straight into Cancel, which skips the unknown x
    // whatever its depth.
    EXPECT_EQ(via_text<TestAction>(R"({"action_type":"cancel","payload":{"x":)" + deep + R"(,"id":"1"}})"),
              R"({"action_type":"cancel","payload":{"id":"1"}})");
}

TEST(Actions, HeldPayloadErrorsCarryAPositionInTheWholeText) {
    auto r = json::read_text<TestAction>("{\"payload\":\n{\"id\":5},\"action_type\":\"cancel\"}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "invalid type: integer `5`, expected a string");
    // The position is optional, so it has to be there before its line is read.
    ASSERT_TRUE(r.error().position);
    EXPECT_EQ(r.error().position->line, 2u);
}

TEST(Actions, WriteTagThenPayloadAndDebugAsTheKind) {
    // The alternative stored in the variant alone decides the tag; no separate kind has to be kept
    // in step with it.
    TestAction a{Cancel{"c-1"}};
    EXPECT_EQ(json::write_text(a), R"({"action_type":"cancel","payload":{"id":"c-1"}})");
    EXPECT_EQ(json::write_text(json::write_value(a)), R"({"action_type":"cancel","payload":{"id":"c-1"}})");
    // The outer name comes from debug_kinds, the inner one from the payload's wire_name, hence
    // Cancel twice.
    EXPECT_EQ(json::debug_text(a), R"(Cancel(Cancel { id: "c-1" }))");
    TestAction b{Add{"ES", 1, CanonicalOrderSide::Sell}};
    // The debug form shows the side as Sell, by its debug name, where JSON has "sell".
    EXPECT_EQ(json::debug_text(b), R"(Add(Add { sym: "ES", qty: 1, side: Sell }))");
}

}  // namespace
