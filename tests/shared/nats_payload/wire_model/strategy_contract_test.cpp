// Strategy contracts with their legs and requests, and the desktop's validation of a
// contract before it is created or updated.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/strategy_contract.hpp"
#include "tests/shared/json/read_paths.hpp"
#include "tests/shared/nats_payload/wire_model/samples.hpp"
#include "tests/shared/nats_payload/wire_model/wire_model_checks.hpp"

namespace json = vozira_shared::json;
using namespace vozira_shared::nats::nats_payload::ostrel;
using read_paths::via_text;
using read_paths::via_value;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// `text` (a compact object) with the value of its member `key` replaced by `value`.
std::string with_member(const std::string& text, const std::string& key, const std::string& value) {
    // Skips the quoted key and its colon: for max_vol that is 7 + 3 = 10 characters. The first
    // match is used, so a key that a leg also has, such as contract_name, means the outer one. The
    // key must be present, since the search result is not checked.
    std::size_t start = text.find("\"" + key + "\":") + key.size() + 3;
    std::size_t end = start;
    // The value ends at a comma outside any brackets, or at the bracket that closes the
    // surrounding object, which takes depth to -1. For "tick_size":0.5, it stops at the comma; for
    // leg_contracts, the last member, the list returns depth to 0 and the final brace ends it.
    // Quotes are not recognised, so the value being replaced must not be a text with commas or
    // brackets in it.
    for (int depth = 0; end < text.size(); ++end) {
        char c = text[end];
        if (c == '[' || c == '{') ++depth;
        if (c == ']' || c == '}') --depth;
        if (depth < 0 || (depth == 0 && c == ',')) break;
    }
    return text.substr(0, start) + value + text.substr(end);
}

// Works on text because most bodies in the tests hold values a StrategyContract could not store,
// such as a number for max_vol.
std::string contract_with(const std::string& key, const std::string& value) {
    return with_member(json::write_text(samples::strategy_contract()), key, value);
}

// The copy starts from the valid sample, so the change alone decides the result.
template <class Change>
StrategyContract changed(Change change) {
    StrategyContract c = samples::strategy_contract();
    change(c);
    return c;
}

// An empty object is reported by its first missing member, contract_name for a contract and leg_id
// for a leg.
TEST(StrategyContract, ReadsFromTextAndFromAJsonValue) {
    std::string text = json::write_text(samples::strategy_contract());
    EXPECT_EQ(*json::read_value<StrategyContract>(*json::parse(text)), samples::strategy_contract());
    EXPECT_EQ(via_text<StrategyContract>("{}"), "error: missing field `contract_name`");
    EXPECT_EQ(via_text<StrategyLegContract>("{}"), "error: missing field `leg_id`");
    // leg_contracts is written last, so cutting at the comma before it and adding a brace leaves a
    // well-formed object that lacks only the legs.
    std::string without_legs = text.substr(0, text.find(R"(,"leg_contracts")")) + "}";
    EXPECT_EQ(via_text<StrategyContract>(without_legs), "error: missing field `leg_contracts`");
}

// Each pair is a body and the text expected from reading it: an error, or the record written again
// in keyed form.
class StrategyContractReads : public testing::TestWithParam<std::pair<std::string, std::string>> {};

// Reading straight from text and reading through a parsed JSON value must agree, down to the
// wording of the error.
TEST_P(StrategyContractReads, RefuseWhatTheTypesRefuse) {
    const auto& [body, message] = GetParam();
    EXPECT_EQ(via_text<StrategyContract>(body), message);
    EXPECT_EQ(via_value<StrategyContract>(body), message);
}

// Integer members are strict: 2147483648 is one above the 32-bit maximum, and 1.0 is refused
// although it is whole. The leg with only a leg_id fails on that value before its missing members
// matter. A positional leg inside a keyed contract is accepted and comes back keyed, so the
// expected contract is cut to one leg. Positional forms one element short, 14 of 15 or 6 of 7, are
// refused with the full length in the message.
INSTANTIATE_TEST_SUITE_P(
    StrategyContract, StrategyContractReads,
    testing::Values(
        std::pair{contract_with("max_vol", "10"), std::string("error: invalid type: integer `10`, expected a string")},
        std::pair{contract_with("tick_size", "null"), std::string("error: invalid type: null, expected f64")},
        std::pair{contract_with("leg_contracts", R"([{"leg_id":2147483648}])"),
                  std::string("error: invalid value: integer `2147483648`, expected i32")},
        std::pair{contract_with("leg_contracts", "[" + with_member(json::write_text(samples::leg(1)), "side", "1.0") + "]"),
                  std::string("error: invalid type: floating point `1.0`, expected i32")},
        std::pair{contract_with("leg_contracts", "[" + wire_model::positional_text(samples::leg(1)) + "]"),
                  json::write_text(changed([](auto& c) { c.leg_contracts.resize(1); }))},
        std::pair{contract_with("leg_contracts", R"([[1,"SHFE","ag","202506",1,2.5,3,2,-1,"1,2",1,-1,-1,-1]])"),
                  std::string("error: invalid length 14, expected struct StrategyLegContract with 15 elements")},
        std::pair{std::string(R"(["n","d","p1",1,1,"10"])"),
                  std::string("error: invalid length 6, expected struct StrategyContract with 7 elements")},
        std::pair{std::string("null"), std::string("error: invalid type: null, expected struct StrategyContract")}));

// The integer 1 is accepted for a float and written back as 1.0. The comma in the searched text
// makes sure the number ends there.
TEST(StrategyContract, IntegersReadAsFloatsAndNonFiniteFloatsDoNotReadBack) {
    auto c = json::read_text<StrategyContract>(contract_with("tick_size", "1"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->tick_size, 1.0);
    EXPECT_NE(json::write_text(*c).find(R"("tick_size":1.0,)"), std::string::npos);
    StrategyContract bad = samples::strategy_contract();
    // NaN is written as null, and a required float refuses null, so the record is lost on reading.
    bad.tick_size = nan;
    EXPECT_EQ(via_text<StrategyContract>(json::write_text(bad)), "error: invalid type: null, expected f64");
}

// A missing group, a null group and a positional form that stops after the contracts all read as
// no group, and all write back as null. The contracts cannot be left out: an empty array fails,
// and its message still counts both members.
TEST(StrategyContractList, TheGroupIsWrittenAsNullAndMayBeLeftOut) {
    std::string contracts = "[" + json::write_text(samples::strategy_contract()) + "]";
    std::string expected = R"({"contracts":)" + contracts + R"(,"st_group":null})";
    EXPECT_EQ(via_text<StrategyContractList>(R"({"contracts":)" + contracts + "}"), expected);
    EXPECT_EQ(via_text<StrategyContractList>(R"({"contracts":)" + contracts + R"(,"st_group":null})"), expected);
    EXPECT_EQ(via_text<StrategyContractList>("[" + contracts + "]"), expected);
    // The error comes from the contract inside the list and names that contract's member, without
    // a path to it.
    EXPECT_EQ(via_text<StrategyContractList>(R"({"contracts":[{}]})"), "error: missing field `contract_name`");
    EXPECT_EQ(via_text<StrategyContractList>("[]"),
              "error: invalid length 0, expected struct StrategyContractList with 2 elements");
}

// The literal texts fix the member order, token first. Unlike the group of a list, no member here
// may be missing or null, and a positional form must have its full length.
TEST(StrategyContractRequests, CarryTheTokenFirstAndNeedEveryMember) {
    EXPECT_EQ(json::write_text(samples::strategy_delete_request()),
              R"({"token":"tok-123","strategy_contracts":["STRATEGY\\AG-SPREAD\\20250601"]})");
    EXPECT_EQ(json::write_text(samples::strategy_list_request()), R"({"token":"tok-123"})");
    EXPECT_EQ(via_text<StrategyContractListRequest>("[]"),
              "error: invalid length 0, expected struct StrategyContractListRequest with 1 element");
    EXPECT_EQ(via_text<StrategyContractCreateRequest>(R"({"token":"t"})"), "error: missing field `strategy_contract`");
    EXPECT_EQ(via_text<StrategyContractUpdateRequest>(R"(["t","n","d"])"),
              "error: invalid length 3, expected struct StrategyContractUpdateRequest with 4 elements");
    EXPECT_EQ(via_text<StrategyContractDeleteRequest>(R"({"token":"t","strategy_contracts":null})"),
              "error: invalid type: null, expected a sequence");
    EXPECT_EQ(via_text<StrategyContractDeleteRequest>("1"),
              "error: invalid type: integer `1`, expected struct StrategyContractDeleteRequest");
}

// ---------------------------------------------------------------------------------------
// Validation

std::string verdict(const StrategyContract& c, vozira_shared::error::ErrorCode code = "ST0002") {
    // The caller's code goes in with the contract, since validate puts it into the error it
    // returns.
    auto r = c.validate(code);
    return r ? "ok" : r.error().error_msg;
}

// Surrounding white space does not make a name blank, and validation leaves it in place: the
// contract keeps its spaces and tab.
TEST(StrategyContractValidation, AValidContractPassesUnchanged) {
    StrategyContract c = changed([](auto& c) { c.contract_name = "  AG SPREAD \t"; });
    EXPECT_EQ(verdict(c), "ok");
    EXPECT_EQ(c.contract_name, "  AG SPREAD \t");
}

// The same fault is checked under two codes. Only error_code follows the caller; the message and
// the RETRY action stay the same, and no key or fields are filled in.
TEST(StrategyContractValidation, TheErrorKeepsTheCallersCodeAndTheCatalogueAction) {
    auto bad = changed([](auto& c) { c.price_formula = ""; });
    for (auto code : {vozira_shared::error::ErrorCode("ST0002"), vozira_shared::error::ErrorCode("ST0003")}) {
        auto r = bad.validate(code);
        // Stops the test if validation passed, because there would be no error to read below.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().error_code, code.text());
        EXPECT_EQ(r.error().error_msg, "price_formula is required");
        EXPECT_EQ(r.error().error_action, "RETRY");
        EXPECT_EQ(r.error().error_key, std::nullopt);
        EXPECT_TRUE(r.error().error_fields.empty());
    }
}

// The change is a plain function pointer, so lambdas of different types fit one table, but they
// cannot capture anything. The message is a std::string because some are put together from a
// shared beginning. PrintTo lets the test framework show the case by name.
struct Check {
    const char* name;
    void (*change)(StrategyContract&);
    std::string message;
    friend void PrintTo(const Check& c, std::ostream* os) { *os << c.name; }
};

class ValidationChecks : public testing::TestWithParam<Check> {};

// Each case changes a fresh copy of the sample, so no case sees the edits of another.
TEST_P(ValidationChecks, ReportTheFirstRuleBroken) { EXPECT_EQ(verdict(changed(GetParam().change)), GetParam().message); }

// The number added to this text is the lots multiplier rounded up to a whole number: 2.5 gives 3
// and 0.1 gives 1. It is limited to 2147483647, the largest value the member can hold.
const std::string support = "each leg support_multiplier must be -1 or greater than or equal to ";

// Where a case breaks two rules, its message fixes their order: the name is checked before the
// legs, and the region before the move. Zero, negative zero, NaN and infinity all fail the tick
// rule; NaN compares false with any number, so a check for "less than or equal to 0" alone would
// let it through. A volume of 0.5 is reported as too small, not as a fraction, while 1.5 reaches
// the whole-number rule. Blank means Unicode white space too, not just ASCII.
INSTANTIATE_TEST_SUITE_P(
    StrategyContractValidation, ValidationChecks,
    testing::Values(
        Check{"blank name before no legs", [](auto& c) { c.contract_name = " "; c.leg_contracts.clear(); },
              "contract_name is required"},
        Check{"ideographic spaces", [](auto& c) { c.contract_name = "\u3000\u3000"; }, "contract_name is required"},
        Check{"other white space", [](auto& c) { c.contract_date = "\u00a0\u2028\u0085\t\n"; },
              "contract_date is required"},
        Check{"price formula", [](auto& c) { c.price_formula = ""; }, "price_formula is required"},
        Check{"tick zero", [](auto& c) { c.tick_size = 0; }, "tick_size must be greater than 0"},
        Check{"tick negative zero", [](auto& c) { c.tick_size = -0.0; }, "tick_size must be greater than 0"},
        Check{"tick negative", [](auto& c) { c.tick_size = -0.5; }, "tick_size must be greater than 0"},
        Check{"tick infinite", [](auto& c) { c.tick_size = inf; }, "tick_size must be greater than 0"},
        Check{"tick NaN", [](auto& c) { c.tick_size = nan; }, "tick_size must be greater than 0"},
        Check{"tick tiny", [](auto& c) { c.tick_size = 0.0001; }, "ok"},
        Check{"volume 250", [](auto& c) { c.min_active_vol = 250; }, "ok"},
        Check{"volume below one", [](auto& c) { c.min_active_vol = 0.5; },
              "min_active_vol must be greater than or equal to 1"},
        Check{"volume NaN", [](auto& c) { c.min_active_vol = nan; }, "min_active_vol must be greater than or equal to 1"},
        Check{"volume infinite", [](auto& c) { c.min_active_vol = inf; },
              "min_active_vol must be greater than or equal to 1"},
        Check{"volume fraction", [](auto& c) { c.min_active_vol = 1.5; }, "min_active_vol must be a whole number"},
        Check{"max volume empty", [](auto& c) { c.max_vol = ""; }, "max_vol is required"},
        Check{"max volume spaces", [](auto& c) { c.max_vol = "   "; }, "max_vol is required"},
        Check{"max volume any text", [](auto& c) { c.max_vol = "lots"; }, "ok"},
        Check{"no legs", [](auto& c) { c.leg_contracts.clear(); }, "at least one leg_contract is required"},
        Check{"second leg exchange", [](auto& c) { c.leg_contracts[1].exchange_name = " "; },
              "each leg requires exchange_name, contract_name, contract_date"},
        Check{"leg date", [](auto& c) { c.leg_contracts[0].contract_date = ""; },
              "each leg requires exchange_name, contract_name, contract_date"},
        Check{"lots zero", [](auto& c) { c.leg_contracts[0].lots_multiplier = 0; },
              "each leg lots_multiplier must be greater than 0"},
        Check{"lots NaN", [](auto& c) { c.leg_contracts[0].lots_multiplier = nan; },
              "each leg lots_multiplier must be greater than 0"},
        Check{"support 3 for 2.5", [](auto& c) { c.leg_contracts[0].support_multiplier = 3; }, "ok"},
        Check{"support -1", [](auto& c) { c.leg_contracts[0].support_multiplier = -1; }, "ok"},
        Check{"support 2 for 2.5", [](auto& c) { c.leg_contracts[0].support_multiplier = 2; }, support + "3"},
        Check{"support 0", [](auto& c) { c.leg_contracts[0].support_multiplier = 0; }, support + "3"},
        Check{"support -2", [](auto& c) { c.leg_contracts[0].support_multiplier = -2; }, support + "3"},
        Check{"support for 0.1",
              [](auto& c) {
                  // Rounding 0.1 up gives a minimum of 1, so a support of 0 is refused.
                  c.leg_contracts[0].lots_multiplier = 0.1;
                  c.leg_contracts[0].support_multiplier = 0;
              },
              support + "1"},
        Check{"support below the largest",
              [](auto& c) {
                  // 1e12 is far above the 32-bit range, so the minimum becomes 2147483647, and
                  // this value is one short of it.
                  c.leg_contracts[0].lots_multiplier = 1e12;
                  c.leg_contracts[0].support_multiplier = 2147483646;
              },
              support + "2147483647"},
        Check{"support the largest",
              [](auto& c) {
                  // Equal to the limited minimum, so it passes although it is below the lots
                  // multiplier itself.
                  c.leg_contracts[0].lots_multiplier = 1e12;
                  c.leg_contracts[0].support_multiplier = 2147483647;
              },
              "ok"},
        Check{"region before move",
              [](auto& c) {
                  // Both members are broken, and the region must be the one reported. The region
                  // holds an ideographic space, which counts as blank.
                  c.leg_contracts[0].active_region = "\u3000";
                  c.leg_contracts[0].min_move = 0;
              },
              "each leg requires active_region"},
        Check{"move zero", [](auto& c) { c.leg_contracts[1].min_move = 0; },
              "each leg min_move must be greater than or equal to 1"},
        Check{"unchecked members",
              [](auto& c) {
                  // Validation sets no range for side or hedge_flag. Copying leg 0 over leg 1 also
                  // shows that two identical legs, with the same leg_id, are accepted.
                  c.leg_contracts[0].side = -7;
                  c.leg_contracts[0].hedge_flag = 99;
                  c.leg_contracts[1] = c.leg_contracts[0];
              },
              "ok"}));

}  // namespace
