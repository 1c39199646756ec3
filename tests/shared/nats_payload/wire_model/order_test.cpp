// The order event record and the outright and strategy order requests.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/order.hpp"
#include "shared/nats/nats_payload/ostrel/order_requests.hpp"
#include "tests/shared/json/read_paths.hpp"
#include "tests/shared/nats_payload/wire_model/samples.hpp"
#include "tests/shared/nats_payload/wire_model/wire_model_checks.hpp"

namespace json = vozira_shared::json;
using namespace vozira_shared::nats::nats_payload::ostrel;
using namespace vozira_shared::nats::nats_payload::order_enums;
using read_paths::via_text;
using read_paths::via_value;
using wire_model::positional_text;

namespace {

// Reads and writes the order event and the two order requests, each time comparing the result with
// literal JSON or debug text. Suites of `Case` rows feed in bodies, the string helpers vary a
// valid payload by one member, and the sample records supply fully populated input. A request
// wraps an action whose `action_type` selects the record that `payload` is read into, so an error
// can come from the wrapper, the kind or the payload. Absent optionals are left out of the written
// text, while present non-finite numbers are written as null.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A body and the text expected for it, either the record written back or "error: " with the
// message. `PrintTo` makes gtest name a failing parameter by its body.
struct Case {
    std::string body;
    std::string result;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.body; }
};

// ---------------------------------------------------------------------------------------
// Order events

const std::string minimal_order = R"({"contract_id":"X","exchange_update_time":"","latency":{}})";

class OrderReads : public testing::TestWithParam<Case> {};

TEST_P(OrderReads, FollowTheMemberRules) { EXPECT_EQ(via_text<Order>(GetParam().body), GetParam().result); }

// Null has three meanings here: it makes an optional absent, turns `exchange_update_time` into an
// empty string, and is an error for `contract_id` and `latency`. An empty `api_id` is a present
// value and is kept. `Side` is not the member `side`, so it is skipped, but the skipped value must
// still be valid JSON, as `[1,}]` shows. The smallest i32, -2147483648, is accepted for `lots`,
// while 2147483648 is one too many, and 1e400 is beyond the range of a double.
INSTANTIATE_TEST_SUITE_P(
    Order, OrderReads,
    testing::Values(
        Case{R"({"contract_id":"X"})", minimal_order},
        Case{R"({"contract_id":"","exchange_update_time":null,"api_id":null})",
             R"({"contract_id":"","exchange_update_time":"","latency":{}})"},
        Case{R"({"contract_id":"X","api_id":"","qty":3,"Side":"buy"})",
             R"({"contract_id":"X","api_id":"","qty":3.0,"exchange_update_time":"","latency":{}})"},
        Case{R"({"api_id":"a"})", "error: missing field `contract_id`"},
        Case{R"({"contract_id":null})", "error: invalid type: null, expected a string"},
        Case{R"({"contract_id":"X","exchange_update_time":0})", "error: invalid type: integer `0`, expected a string"},
        Case{R"({"contract_id":"X","exchange_update_time":nul})", "error: expected ident"},
        Case{R"({"contract_id":"X","latency":null})", "error: invalid type: null, expected struct PipelineTimestamps"},
        Case{R"({"contract_id":"X","qty":"3"})", R"(error: invalid type: string "3", expected f64)"},
        Case{R"({"contract_id":"X","qty":1e400})", "error: number out of range"},
        Case{R"({"contract_id":"X","lots":2.0})", "error: invalid type: floating point `2.0`, expected i32"},
        Case{R"({"contract_id":"X","lots":2147483648})", "error: invalid value: integer `2147483648`, expected i32"},
        Case{R"({"contract_id":"X","lots":-2147483648})",
             R"({"contract_id":"X","lots":-2147483648,"exchange_update_time":"","latency":{}})"},
        Case{R"({"contract_id":"X","is_fixed_price":1})", "error: invalid type: integer `1`, expected a boolean"},
        Case{R"({"contract_id":"X","status":"done"})",
             "error: unknown variant `done`, expected one of `submitted`, `queued`, `sent`, `working`, `amend_pending`, "
             "`cancel_pending`, `filled`, `cancelled`, `expired`, `rejected`, `unconfirmed_filled`, "
             "`unconfirmed_part_filled`, `held_order`, `transferred`, `others`, `armed`, `triggered`, `part_filled`, "
             "`bal_cancelled`, `cancel_held_order`, `external_cancelled`, `sender_disconnected`, `completed`, "
             "`paused`, `parked`"},
        Case{R"({"contract_id":"X","status":"filled","status":"filled"})", "error: duplicate field `status`"},
        Case{R"({"contract_id":"X","Side":[1,}]})", "error: expected value"},
        Case{"\"X\"", R"(error: invalid type: string "X", expected struct Order)"}));

TEST(Order, WritesItsMembersInDeclarationOrderWhateverTheInputOrder) {
    std::string text = json::write_text(samples::order());
    auto value = json::write_value(samples::order());
    EXPECT_EQ(*json::read_text<Order>(json::write_text(value)), samples::order());  // keys sorted, same record
    EXPECT_EQ(text.rfind(R"({"contract_id":"SGX\\ZUC\\202603","api_id":"zelk","user_id":"u1",)", 0), 0u);
    // The prices of an order event are strings, and an empty `price2` is written because it is
    // present. Only an absent one would disappear from the text.
    EXPECT_NE(text.find(R"("price1":"6.93","price2":"","order_type":"stop_limit","time_in_force":"gtd",)"
                        R"("canonical_open_close":"close_today","canonical_hedge_flag":"arbitrage","status":"part_filled",)"),
              std::string::npos);
    EXPECT_NE(text.find(R"("exchange_update_time":"2026-03-02T01:02:05Z","insert_time":"2026-03-02T01:02:01Z",)"
                        R"("latency":{"zelk_received_ms":1736900000123,"sent_to_nats_ms":1736900000125}})"),
              std::string::npos);
}

TEST(Order, ANonFiniteQuantityIsWrittenAsNullAndReadsBackAsAbsent) {
    Order o;
    o.contract_id = "X";
    o.qty = nan;
    // The null appears because `qty` is set; an absent quantity would have no key at all. Reading
    // turns the null into absence, so the second write matches the minimal order.
    EXPECT_EQ(json::write_text(o), R"({"contract_id":"X","qty":null,"exchange_update_time":"","latency":{}})");
    EXPECT_EQ(via_text<Order>(json::write_text(o)), minimal_order);
}

TEST(Order, ThePositionalFormMayLeaveOutOnlyTheLatency) {
    std::string full = positional_text(samples::order());
    EXPECT_EQ(*json::read_text<Order>(full), samples::order());
    // `latency` is the last element and is written as an object, so the last `,{` marks where it
    // begins. Cutting there leaves 51 of the 52 elements.
    std::string through_insert_time = full.substr(0, full.rfind(",{")) + "]";
    Order without_latency = samples::order();
    without_latency.latency = {};
    EXPECT_EQ(*json::read_text<Order>(through_insert_time), without_latency);
    // This drops one more element, `insert_time`, by cutting at the last comma, which works
    // because the timestamp contains none. An object may omit that member, but an array may not:
    // the reader fails at index 50.
    std::string fifty = through_insert_time.substr(0, through_insert_time.rfind(',')) + "]";
    EXPECT_EQ(via_text<Order>(fifty), "error: invalid length 50, expected struct Order with 52 elements");
    EXPECT_EQ(via_text<Order>("[]"), "error: invalid length 0, expected struct Order with 52 elements");
    // The appended element makes 53. The value path compares the array's size with what it used
    // and reports the total.
    EXPECT_EQ(via_value<Order>(full.substr(0, full.size() - 1) + ",1]"),
              "error: invalid length 53, expected fewer elements in array");
}

TEST(Order, DebugTextPrintsTheStatusByItsWireString) {
    std::string text = json::debug_text(samples::order());
    EXPECT_EQ(text.rfind(R"(Order { contract_id: "SGX\\ZUC\\202603", )", 0), 0u) << text;
    EXPECT_NE(text.find("side: Some(Buy), qty: Some(3.0)"), std::string::npos) << text;
    // The other enumerations print their declared names, such as `CloseToday`, but the status
    // prints `part_filled`, the same text as in JSON.
    EXPECT_NE(text.find("canonical_open_close: Some(CloseToday), canonical_hedge_flag: Some(Arbitrage), "
                        "status: Some(part_filled)"),
              std::string::npos)
        << text;
}

// ---------------------------------------------------------------------------------------
// Outright order requests

const std::string add_payload =
    R"({"trader_account":"A","exchange_name":"SGX","contract_name":"ZUC","contract_date":"202603",)"
    R"("order_type":"limit","time_in_force":"day","order_side":"buy","lots":1,"price1":100,"open_close":"open",)"
    R"("hedge_flag":"speculate","client_order_id":"u|1","is_fixed_price":false})";

// The expected text for `add_payload` inside an add request. It differs from the input only in
// `price1`, where 100 becomes `100.0`; the optionals that were not given do not appear.
const std::string written_add =
    R"({"action":{"action_type":"add","payload":{"trader_account":"A","exchange_name":"SGX","contract_name":"ZUC",)"
    R"("contract_date":"202603","order_type":"limit","time_in_force":"day","order_side":"buy","lots":1,"price1":100.0,)"
    R"("open_close":"open","hedge_flag":"speculate","client_order_id":"u|1","is_fixed_price":false}}})";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // Only the first occurrence is replaced, and `from` has to be in the text: otherwise `find`
    // returns `npos` and `replace` throws `std::out_of_range`.
    return text.replace(text.find(from), from.size(), to);
}

// `body` (an object) with one more member at its end.
std::string with_key(std::string body, const std::string& key, const std::string& value) {
    // The member goes in front of the final brace with a leading comma, so `body` must already
    // have at least one member. `value` is raw JSON and needs its own quotes if it is a string.
    return body.insert(body.size() - 1, ",\"" + key + "\":" + value);
}

class OutrightRequests : public testing::TestWithParam<Case> {};

TEST_P(OutrightRequests, ReadTheSameFromTextAndFromAValue) {
    // The value path parses the body first and the text path reads it directly. Bodies on which
    // the two give different messages have a test of their own below.
    EXPECT_EQ(via_text<OutrightOrderRequest>(GetParam().body), GetParam().result);
    EXPECT_EQ(via_value<OutrightOrderRequest>(GetParam().body), GetParam().result);
}

// The action may be an object with its two keys in either order, or an array of kind and payload,
// and the kind may also be written `{"add":null}`. All of these are written back in the one object
// form with `action_type` first. Unknown keys beside the request or the action are skipped, and
// null optionals vanish. An empty `twap` object is not treated as absent: it is read as a record
// and fails for its first missing member.
INSTANTIATE_TEST_SUITE_P(
    OutrightOrderRequest, OutrightRequests,
    testing::Values(
        Case{R"({"action":{"action_type":"add","payload":)" + add_payload + "}}", written_add},
        Case{R"({"x":[1],"action":{"payload":)" + add_payload + R"(,"y":null,"action_type":{"add":null}}})", written_add},
        Case{R"({"action":{"action_type":"add","payload":)" +
                 with_key(with_key(add_payload, "price2", "null"), "remarks", "null") + "}}",
             written_add},
        Case{R"({"action":["cancel",{"client_order_id":"u|1"}]})",
             R"({"action":{"action_type":"cancel","payload":{"client_order_id":"u|1"}}})"},
        Case{R"({"action":{"action_type":"cancel","payload":["u|1","market"]}})",
             R"({"action":{"action_type":"cancel","payload":{"client_order_id":"u|1","order_type":"market"}}})"},
        Case{R"({"action":{"action_type":"amend","payload":{"client_order_id":"u|1","trader_account":"A","price1":1}}})",
             R"({"action":{"action_type":"amend","payload":{"client_order_id":"u|1","trader_account":"A","price1":1.0}}})"},
        Case{R"({"action":{"action_type":"ADD","payload":{}}})",
             "error: unknown variant `ADD`, expected one of `add`, `cancel`, `amend`"},
        Case{R"({"action":{"action_type":"Add","payload":{}}})",
             "error: unknown variant `Add`, expected one of `add`, `cancel`, `amend`"},
        Case{R"({"action":{"payload":{}}})", "error: missing field `action_type`"},
        Case{R"({"action":{"action_type":"cancel"}})", "error: missing field `payload`"},
        Case{R"({"action":{"action_type":"add","payload":)" + replaced(add_payload, R"("lots":1,)", R"("lots":1.0,)") + "}}",
             "error: invalid type: floating point `1.0`, expected i32"},
        Case{R"({"action":{"action_type":"add","payload":{"trader_account":"A"}}})",
             "error: missing field `exchange_name`"},
        Case{R"({"action":{"action_type":"add","payload":)" + with_key(add_payload, "twap", "{}") + "}}",
             "error: missing field `total_time_seconds`"},
        Case{R"({"action":null})", "error: invalid type: null, expected adjacently tagged enum OutrightOrderAction"},
        Case{R"({})", "error: missing field `action`"},
        Case{R"([])", "error: invalid length 0, expected struct OutrightOrderRequest with 1 element"}));

TEST(OutrightOrderRequest, ThePathsDifferOnlyWhereTheRulesSayTheyDo) {
    // The text reader expects a string or an object for the kind and stops at the digit with a
    // syntax message. The value reader already holds an integer and can name its type.
    std::string numeric_kind = R"({"action":{"action_type":1,"payload":{}}})";
    EXPECT_EQ(via_text<OutrightOrderRequest>(numeric_kind), "error: expected value");
    EXPECT_EQ(via_value<OutrightOrderRequest>(numeric_kind), "error: invalid type: integer `1`, expected string or map");
    // A cancel has two members, so the 3 is one element too many. Text reading reports leftover
    // characters, value reading the length.
    std::string long_cancel = R"({"action":["cancel",["u|1",null,3]]})";
    EXPECT_EQ(via_text<OutrightOrderRequest>(long_cancel), "error: trailing characters");
    EXPECT_EQ(via_value<OutrightOrderRequest>(long_cancel), "error: invalid length 3, expected fewer elements in array");
    // 14 elements up to `false` and four nulls make 18. The nineteenth is still demanded although
    // it could only be null here, because optionals have no default in array form.
    std::string short_add = R"({"action":["add",["A","SGX","ZUC","202603","limit","day","buy",1,100,null,"open",)"
                            R"("speculate","u|1",false,null,null,null,null]]})";
    EXPECT_EQ(via_text<OutrightOrderRequest>(short_add),
              "error: invalid length 18, expected struct NewOutrightOrder with 19 elements");
}

TEST(OutrightOrderRequest, WritesOnlyPresentOptionalsAndNonFinitePricesAsNull) {
    // Clearing the six optionals of the sample leaves the 13 required members out of 19.
    NewOutrightOrder add = samples::new_outright();
    add.price2.reset();
    add.remarks.reset();
    add.order_reference.reset();
    add.c_book.reset();
    add.c_strategy.reset();
    add.twap.reset();
    std::string text = json::write_text(add);
    EXPECT_EQ(json::read_value<NewOutrightOrder>(*json::parse(text))->twap, std::nullopt);
    // Each written member has one colon after its key and the sample's strings contain none, so 13
    // colons mean 13 members.
    EXPECT_EQ(std::count(text.begin(), text.end(), ':'), 13);
    EXPECT_EQ(json::write_text(CancelOutrightOrder{"u|1", std::nullopt}), R"({"client_order_id":"u|1"})");
    AmendOutrightOrder amend;
    amend.client_order_id = "u|1";
    amend.trader_account = "A";
    amend.price1 = 5;
    EXPECT_EQ(json::write_text(amend), R"({"client_order_id":"u|1","trader_account":"A","price1":5.0})");

    // Both prices are present and NaN, so both are written as null. On reading, the null `price2`
    // would pass as absent, but `price1` is required, so a request written this way cannot be read
    // again.
    add.price1 = nan;
    add.price2 = nan;
    std::string unreadable = json::write_text(OutrightOrderRequest{{add}});
    EXPECT_NE(unreadable.find(R"("price1":null,"price2":null)"), std::string::npos);
    EXPECT_EQ(via_text<OutrightOrderRequest>(unreadable), "error: invalid type: null, expected f64");
}

TEST(OutrightOrderRequest, DebugTextShowsTheKindAroundTheRecord) {
    // The kind is printed as a wrapper around the payload record, using declared names such as
    // `Cancel` and `Twap` and not the strings of the JSON form.
    EXPECT_EQ(json::debug_text(samples::outright_cancel()),
              R"(OutrightOrderRequest { action: Cancel(CancelOutrightOrder { client_order_id: "u1|1", )"
              R"(order_type: Some(Twap) }) })");
}

// ---------------------------------------------------------------------------------------
// Strategy order requests

const std::string strategy_add_payload =
    R"({"contract_name":"S","contract_date":"20250601","order_type":"limit","time_in_force":"gtc","order_side":"sell",)"
    R"("lots":2,"client_order_id":"u|2","trader_accounts":[],"scheduled_time_utc":"","open_close":[],"hedge_flag":[]})";

class StrategyRequests : public testing::TestWithParam<Case> {};

TEST_P(StrategyRequests, ReadTheSameFromTextAndFromAValue) {
    EXPECT_EQ(via_text<StrategyOrderRequest>(GetParam().body), GetParam().result);
    EXPECT_EQ(via_value<StrategyOrderRequest>(GetParam().body), GetParam().result);
}

// The kinds are `add`, `control` and `amend`. Cancelling is an `action` inside a control payload,
// so `cancel` as a kind is unknown. The key `action` thus occurs at two levels: the message
// "missing field `action`" for an empty control payload is about the inner one. A null is accepted
// for an optional such as `lots`, but not as an element of `lots_multiplier`, whose entries are
// plain numbers. In the last case the extra `action_type` stands outside the action and is
// skipped.
INSTANTIATE_TEST_SUITE_P(
    StrategyOrderRequest, StrategyRequests,
    testing::Values(
        Case{R"({"action":{"action_type":"add","payload":)" + strategy_add_payload + "}}",
             R"({"action":{"action_type":"add","payload":)" + strategy_add_payload + "}}"},
        Case{R"({"action":{"payload":{"order_id":"SO-1","action":"resume"},"action_type":"control"}})",
             R"({"action":{"action_type":"control","payload":{"action":"resume","order_id":"SO-1"}}})"},
        Case{R"({"action":["control",["resume","SO-1"]]})",
             R"({"action":{"action_type":"control","payload":{"action":"resume","order_id":"SO-1"}}})"},
        Case{R"({"action":{"action_type":{"amend":null},"payload":{"order_id":"SO-1","price2":null}}})",
             R"({"action":{"action_type":"amend","payload":{"order_id":"SO-1"}}})"},
        Case{R"({"action":{"action_type":"cancel","payload":{}}})",
             "error: unknown variant `cancel`, expected one of `add`, `control`, `amend`"},
        Case{R"({"action":{"action_type":"Control","payload":{}}})",
             "error: unknown variant `Control`, expected one of `add`, `control`, `amend`"},
        Case{R"({"action":{"action_type":"control","payload":{}}})", "error: missing field `action`"},
        Case{R"({"action":{"action_type":"control","payload":{"action":"pause"}}})", "error: missing field `order_id`"},
        Case{R"({"action":{"action_type":"control","payload":{"action":"stop","order_id":"1"}}})",
             "error: unknown variant `stop`, expected one of `cancel`, `pause`, `resume`"},
        Case{R"({"action":{"action_type":"add","payload":{"contract_name":"S"}}})", "error: missing field `contract_date`"},
        Case{R"({"action":{"action_type":"add","payload":)" +
                 with_key(strategy_add_payload, "lots_multiplier", "[1,null]") + "}}",
             "error: invalid type: null, expected f64"},
        Case{R"({"action":{"action_type":"add","payload":)" +
                 replaced(strategy_add_payload, R"("open_close":[])", R"("open_close":"open")") + "}}",
             R"(error: invalid type: string "open", expected a sequence)"},
        Case{R"({"action":["control"]})", "error: invalid length 1, expected adjacently tagged enum StrategyOrderAction"},
        Case{R"({"action":{"action_type":"amend","payload":{"order_id":"1","lots":null}},"action_type":"x"})",
             R"({"action":{"action_type":"amend","payload":{"order_id":"1"}}})"}));

TEST(StrategyOrderRequest, WritesEmptyListsAndLeavesOutAbsentOptionals) {
    // `time_in_force` and `order_side` are not set below, so the `day` and `buy` in the expected
    // text are the record's defaults. The empty lists and the empty schedule are written because
    // they are not optional.
    NewStrategyOrder add;
    add.contract_name = "S";
    add.contract_date = "D";
    add.order_type = OrderType::Limit;
    add.lots = 1;
    add.client_order_id = "u|2";
    std::string text = json::write_text(add);
    EXPECT_EQ(text, R"({"contract_name":"S","contract_date":"D","order_type":"limit","time_in_force":"day",)"
                    R"("order_side":"buy","lots":1,"client_order_id":"u|2","trader_accounts":[],"scheduled_time_utc":"",)"
                    R"("open_close":[],"hedge_flag":[]})");
    EXPECT_EQ(json::write_text(samples::strategy_control()),
              R"({"action":{"action_type":"control","payload":{"action":"pause","order_id":"SO-1"}}})");
    AmendStrategyOrder amend;
    amend.order_id = "SO-1";
    // Every member of an amendment apart from `order_id` is optional, so an amendment that changes
    // nothing is just the id.
    EXPECT_EQ(json::write_text(amend), R"({"order_id":"SO-1"})");
    add.lots_multiplier = std::vector<double>{1.0, nan};
    // A NaN inside the list becomes a null element. The list does not read back, because the
    // reader refuses null there, as a case above shows.
    EXPECT_NE(json::write_text(add).find(R"("lots_multiplier":[1.0,null])"), std::string::npos);
}

TEST(StrategyOrderRequest, ThePositionalPayloadNeedsAllTwentyOneElements) {
    std::string full = positional_text(samples::new_strategy());
    EXPECT_EQ(*json::read_text<NewStrategyOrder>(full), samples::new_strategy());
    // Cutting at the last comma removes exactly one element as long as that element holds no comma
    // itself. The 20 that remain are refused at index 20.
    std::string twenty = full.substr(0, full.rfind(',')) + "]";
    EXPECT_EQ(via_text<NewStrategyOrder>(twenty), "error: invalid length 20, expected struct NewStrategyOrder with 21 elements");
}

TEST(StrategyOrderRequest, DebugTextUsesTheDeclaredNames) {
    EXPECT_EQ(json::debug_text(samples::strategy_control()),
              R"(StrategyOrderRequest { action: Control(ControlStrategyOrder { action: Pause, order_id: "SO-1" }) })");
    std::string add = json::debug_text(samples::strategy_add());
    // Lists print their elements by declared name in stored order, and an optional list is wrapped
    // in `Some`, as the multipliers show.
    EXPECT_NE(add.find("open_close: [Open, Close], hedge_flag: [Hedge, All]"), std::string::npos) << add;
    EXPECT_NE(add.find("lots_multiplier: Some([1.0, 0.5])"), std::string::npos) << add;
}

}  // namespace
