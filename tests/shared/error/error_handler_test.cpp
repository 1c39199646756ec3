// ApiError: creation from the catalogue, the builders, its texts, its JSON form and the
// conversion of other failures. Its log records are checked in the logging process tests.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <system_error>

#include "shared/error/error_handler.hpp"
#include "shared/json/codec.hpp"

namespace {

namespace json = vozira_shared::json;
using vozira_shared::Result;
using vozira_shared::error::api;
using vozira_shared::error::ApiError;
using vozira_shared::error::ApiErrorField;

// The compact JSON text of an error. Tests compare it as a whole string, which fixes member order,
// spacing and the difference between a null and an absent member, none of which a comparison of
// members would show.
std::string wire(const ApiError& e) { return json::write_text(e); }

TEST(ApiError, FromCatalogueCodeIsWrittenCompactWithCamelCaseKeys) {
    // The key starts out equal to the code, and an empty variable list is written as [] instead of
    // being left out.
    EXPECT_EQ(wire(ApiError::from_code("TH0002")),
              R"({"errorCode":"TH0002","errorMsg":"Theme could not be applied","errorAction":"RETRY",)"
              R"("errorKey":"TH0002","errorFields":[]})");
}

// The code is still carried into both errorCode and errorKey, so the reader of the record can see
// what was asked for even though no text was found for it.
TEST(ApiError, CodeOutsideTheCatalogueIsUnknownWithoutAction) {
    for (std::string_view code : {"NT0101", "th0002", ""}) {
        // A literal outside the catalogue does not compile when passed to from_code directly, and
        // these codes are loop values anyway, so they go through unchecked.
        auto e = ApiError::from_code(vozira_shared::error::ErrorCode::unchecked(code));
        EXPECT_EQ(wire(e), R"({"errorCode":")" + std::string(code) +
                               R"(","errorMsg":"Unknown error","errorAction":null,"errorKey":")" +
                               std::string(code) + R"(","errorFields":[]})");
    }
}

TEST(ApiError, TemplatePlaceholderStaysUntilFilled) {
    EXPECT_EQ(ApiError::from_code("TH0001").error_msg, "Theme {theme} not allowed");
}

// One run of with_var calls: the error to start from, the variables, and the message, action and
// recorded variables expected at the end. Code and key have no expected value here because they
// must equal those of the start.
struct VarCase {
    const char* name;
    ApiError start;
    std::vector<std::pair<std::string, std::string>> vars;  // applied in order
    std::string msg;
    // No value means the error has no action, which differs from an action with an empty text.
    std::optional<std::string> action;
    std::vector<ApiErrorField> fields;
    // GoogleTest finds this by argument-dependent lookup and prints the case name instead of
    // dumping the members.
    friend void PrintTo(const VarCase& c, std::ostream* os) { *os << c.name; }
};

// Makes an error with texts that no catalogue entry has, such as a placeholder in the action. It
// assigns the members directly because with_msg would also drop the key; this way code and key
// both stay IN0001.
ApiError with_texts(std::string msg, std::optional<std::string> action) {
    auto e = ApiError::from_code("IN0001");
    e.error_msg = std::move(msg);
    e.error_action = std::move(action);
    return e;
}

class WithVar : public testing::TestWithParam<VarCase> {};

// Applies the variables one after another to the same error, so a later call sees the text left by
// the earlier ones.
TEST_P(WithVar, FillsPlaceholdersAndRecordsVariables) {
    const auto& c = GetParam();
    // A copy, since the parameter is const and its start is needed again below for comparing key
    // and code.
    auto e = c.start;
    // Each result is assigned back so that the next variable works on it; dropping the assignment
    // would lose the fill.
    for (const auto& [name, value] : c.vars) e = std::move(e).with_var(name, value);
    EXPECT_EQ(e.error_msg, c.msg);
    EXPECT_EQ(e.error_action, c.action);
    // Order counts in this comparison: variables stand in the order they were first set.
    EXPECT_EQ(e.error_fields, c.fields);
    EXPECT_EQ(e.error_key, c.start.error_key);
    EXPECT_EQ(e.error_code, c.start.error_code);
}

// Filling replaces every occurrence: "{a} and {a}{a}" with a = 1 gives "1 and 11". The action is
// filled by the same call, so "DO_{x}" with x = IT gives "DO_IT". A variable is recorded even when
// no placeholder uses it, as in no_placeholder.
INSTANTIATE_TEST_SUITE_P(
    Cases, WithVar,
    testing::Values(
        VarCase{"one", ApiError::from_code("TH0001"), {{"theme", "dark"}}, "Theme dark not allowed",
                "CHOOSE_LIGHT_OR_DARK", {{"theme", "dark"}}},
        // The placeholder is gone after the first fill; the variable keeps its place and takes the new value.
        VarCase{"same_name_twice", ApiError::from_code("TH0001"), {{"theme", "dark"}, {"user", "u"}, {"theme", "blue"}},
                "Theme dark not allowed", "CHOOSE_LIGHT_OR_DARK", {{"theme", "blue"}, {"user", "u"}}},
        VarCase{"no_placeholder", ApiError::from_code("AU0109"), {{"detail", "x"}},
                "Adapter login response missing token", "CONTACT_SUPPORT", {{"detail", "x"}}},
        VarCase{"repeated_placeholder", with_texts("{a} and {a}{a}", "RETRY"), {{"a", "1"}}, "1 and 11", "RETRY",
                {{"a", "1"}}},
        // Inserted text is not scanned again, even when it holds a placeholder.
        VarCase{"value_holds_placeholder", ApiError::from_code("US0003"), {{"detail", "{detail}{detail}"}},
                "Failed to reach user service: {detail}{detail}", "RETRY", {{"detail", "{detail}{detail}"}}},
        VarCase{"action_filled_too", with_texts("m {x}", "DO_{x}"), {{"x", "IT"}}, "m IT", "DO_IT", {{"x", "IT"}}},
        VarCase{"absent_action_stays_absent", with_texts("m {x}", std::nullopt), {{"x", "1"}}, "m 1", std::nullopt,
                {{"x", "1"}}},
        VarCase{"several_placeholders", ApiError::from_code("ZELK0001"),
                {{"error_code", "E7"}, {"error_message", "bad"}, {"action_message", "wait"}},
                "Zelk REST error E7: bad (action: wait)", "CONTACT_SUPPORT",
                {{"error_code", "E7"}, {"error_message", "bad"}, {"action_message", "wait"}}}));

// The template's {error_code} happens to share its name with a member of ApiError. Only the
// placeholder takes the 42; the two placeholders without a variable stay in the text as they are.
TEST(ApiError, WithVarOnTheCodeNameFillsAVariableNotTheCode) {
    auto e = ApiError::from_code("ZELK0002").with_var("error_code", "42");
    EXPECT_EQ(e.error_code, "ZELK0002");
    EXPECT_EQ(e.error_msg, "Zelk WebSocket error 42: {error_message} (action: {action_message})");
}

TEST(ApiError, WithMsgDropsTheKeyAndWithKeyBringsItBack) {
    auto e = ApiError::from_code("TH0001").with_var("theme", "dark").with_msg("custom");
    // Code, action and variables survive the new message. The missing errorKey shows that an
    // absent key is left out of the text, whereas an absent action is written as null.
    EXPECT_EQ(wire(e), R"({"errorCode":"TH0001","errorMsg":"custom","errorAction":"CHOOSE_LIGHT_OR_DARK",)"
                       R"("errorFields":[{"key":"theme","value":"dark"}]})");
    // Setting the key leaves the custom message alone; the catalogue text does not come back with
    // it.
    e = std::move(e).with_key("TH0001.custom");
    EXPECT_EQ(e.error_key, "TH0001.custom");
    EXPECT_EQ(e.error_msg, "custom");
}

TEST(ApiError, WithoutActionStillWritesNull) {
    EXPECT_EQ(wire(ApiError::from_code("US0002").without_action()),
              R"({"errorCode":"US0002","errorMsg":"User authentication failed","errorAction":null,)"
              R"("errorKey":"US0002","errorFields":[]})");
}

// The base is const, so the first builder has to work on a copy; the rest of the chain runs on the
// temporaries it returns. The comparison with a freshly made error covers all members at once.
TEST(ApiError, BuildersOnAnLvalueLeaveTheOriginalUntouched) {
    const auto base = ApiError::from_code("TH0001");
    auto changed = base.with_var("theme", "dark").with_msg("m").without_action();
    EXPECT_EQ(base, ApiError::from_code("TH0001"));
    EXPECT_EQ(changed.error_msg, "m");
}

TEST(ApiError, DisplayText) {
    auto e = ApiError::from_code("US0002");
    EXPECT_EQ(e.display_text(), "[US0002] User authentication failed");
    std::ostringstream out;
    // The stream operator must give the same text as display_text, so the two cannot drift apart.
    out << e;
    EXPECT_EQ(out.str(), e.display_text());
}

TEST(ApiError, DebugTextNamesMembersAsDeclaredAndEscapesTexts) {
    // Unlike the JSON form, this one uses the C++ member names and shows optional members as
    // Some(...) or None.
    EXPECT_EQ(json::debug_text(ApiError::from_code("US0002")),
              R"(ApiError { error_code: "US0002", error_msg: "User authentication failed", )"
              R"(error_action: Some("RELOGIN"), error_key: Some("US0002"), error_fields: [] })");
    using namespace std::string_literals;
    // The s suffix keeps the whole literal. Without it the string would be built from a character
    // pointer and stop at the \0, losing the " e" and the escape character after it.
    ApiError e{"C1", "q\" b\\ t\t n\n r\r z\0 e\x1b"s, std::nullopt, std::nullopt,
               {{"k1", "v1"}, {"k2", "\x7f"}}};
    EXPECT_EQ(json::debug_text(e),
              R"(ApiError { error_code: "C1", error_msg: "q\" b\\ t\t n\n r\r z\0 e\u{1b}", error_action: None, )"
              R"(error_key: None, error_fields: [ApiErrorField { key: "k1", value: "v1" }, )"
              R"(ApiErrorField { key: "k2", value: "\u{7f}" }] })");
}

TEST(ApiError, LogText) {
    // The message stands bare in the log line, while key and action are shown in debug form with
    // Some and quotes.
    EXPECT_EQ(ApiError::from_code("US0002").log_text(),
              R"([ApiError] code=US0002 key=Some("US0002") msg=User authentication failed action=Some("RELOGIN") fields=[])");
    // Setting the message drops the key, hence key=None. The quotes in the message come out
    // unescaped, but the newline in the variable is escaped because the fields use the debug form:
    // the expected raw string holds a backslash and an n.
    auto e = ApiError::from_code(vozira_shared::error::ErrorCode::unchecked("NT0101")).with_msg("a \"b\"").with_var("detail", "x\ny");
    EXPECT_EQ(e.log_text(),
              R"([ApiError] code=NT0101 key=None msg=a "b" action=None fields=[ApiErrorField { key: "detail", value: "x\ny" }])");
}

// ---------------------------------------------------------------------------------------
// Reading

TEST(ApiErrorJson, ReadsMinimalRecordAndWritesItBackInFullForm) {
    // Reading does not consult the catalogue: AU0109 has the action CONTACT_SUPPORT there, yet the
    // action stays absent here, and the key is not derived from the code either.
    auto e = json::read_text<ApiError>(R"({"errorCode":"AU0109","errorMsg":"Adapter login response missing token"})");
    ASSERT_TRUE(e.ok()) << e.error().full_text();
    EXPECT_EQ(e->error_action, std::nullopt);
    EXPECT_EQ(e->error_key, std::nullopt);
    EXPECT_TRUE(e->error_fields.empty());
    EXPECT_EQ(wire(*e), R"({"errorCode":"AU0109","errorMsg":"Adapter login response missing token",)"
                        R"("errorAction":null,"errorFields":[]})");
}

TEST(ApiErrorJson, RoundTripsThroughTextAndValue) {
    // The key differs from the code, so a reader that rebuilt it from the code would fail the
    // comparison.
    auto e = ApiError::from_code("WN0002").with_var("window_id", "w1").with_var("detail", "gone").with_key("WN0002.x");
    EXPECT_EQ(json::read_text<ApiError>(wire(e)).value(), e);
    EXPECT_EQ(json::read_value<ApiError>(json::write_value(e)).value(), e);
}

TEST(ApiErrorJson, ValueFormSortsKeys) {
    // Going through a JSON value loses the member order of the direct writer: errorCode comes
    // first in the text form, errorAction here.
    EXPECT_EQ(json::write_text(json::write_value(ApiError::from_code("TH0002"))),
              R"({"errorAction":"RETRY","errorCode":"TH0002","errorFields":[],"errorKey":"TH0002",)"
              R"("errorMsg":"Theme could not be applied"})");
}

struct ReadCase {
    const char* name;
    const char* text;
    std::optional<std::string> failure;  // the reader's message; none when it reads
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ApiErrorRead : public testing::TestWithParam<ReadCase> {};

// A case without an expected failure only has to read; what the members then hold is checked by
// the other reading tests.
TEST_P(ApiErrorRead, AcceptsOrRefuses) {
    const auto& c = GetParam();
    auto e = json::read_text<ApiError>(c.text);
    if (!c.failure) {
        EXPECT_TRUE(e.ok()) << e.error().full_text();
        // Leaves before the checks below, which ask a failed result for its error.
        return;
    }
    ASSERT_FALSE(e.ok()) << c.text;
    // Only the message is compared. The line and column are not part of it, so the cases need not
    // count characters.
    EXPECT_EQ(e.error().message, *c.failure);
}

// In the object form only code and message are required, but the array form also needs the action:
// two elements are refused, three are enough, and key and variables may be left off. Unknown
// members are skipped, while a known one given twice is an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApiErrorRead,
    testing::Values(
        ReadCase{"any_order_unknown_skipped", R"({"extra":{"a":[1]},"errorMsg":"m","errorCode":"C","errorAction":null})",
                 std::nullopt},
        ReadCase{"null_key", R"({"errorCode":"C","errorMsg":"m","errorKey":null})", std::nullopt},
        ReadCase{"positional_three", R"(["C","m",null])", std::nullopt},
        ReadCase{"positional_five", R"(["C","m","RETRY","C.k",[["detail","x"]]])", std::nullopt},
        ReadCase{"missing_code", R"({"errorMsg":"m"})", "missing field `errorCode`"},
        ReadCase{"missing_msg", R"({"errorCode":"C"})", "missing field `errorMsg`"},
        ReadCase{"fields_null", R"({"errorCode":"C","errorMsg":"m","errorFields":null})",
                 "invalid type: null, expected a sequence"},
        ReadCase{"repeated_member", R"({"errorCode":"C","errorMsg":"m","errorCode":"D"})", "duplicate field `errorCode`"},
        ReadCase{"wrong_member_type", R"({"errorCode":1,"errorMsg":"m"})", "invalid type: integer `1`, expected a string"},
        ReadCase{"positional_two", R"(["C","m"])", "invalid length 2, expected struct ApiError with 5 elements"},
        ReadCase{"positional_six", R"(["C","m",null,null,[],1])", "trailing characters"},
        ReadCase{"not_a_record", R"("C")", "invalid type: string \"C\", expected struct ApiError"},
        ReadCase{"field_not_a_record", R"({"errorCode":"C","errorMsg":"m","errorFields":[1]})",
                 "invalid type: integer `1`, expected struct ApiErrorField"},
        ReadCase{"field_missing_value", R"({"errorCode":"C","errorMsg":"m","errorFields":[{"key":"k"}]})",
                 "missing field `value`"},
        ReadCase{"field_three_elements", R"({"errorCode":"C","errorMsg":"m","errorFields":[["k","v","w"]]})",
                 "trailing characters"}));

// Inside the variable list the array and object forms may be mixed, and the object may give value
// before key; both end up as the same kind of entry.
TEST(ApiErrorJson, PositionalFormFillsTheTrailingMembers) {
    auto e = json::read_text<ApiError>(R"(["C","m","RETRY","C.k",[["detail","x"],{"value":"2","key":"n"}]])");
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(*e, (ApiError{"C", "m", "RETRY", "C.k", {{"detail", "x"}, {"n", "2"}}}));
}

// The text reader answers the same array with "trailing characters", because it stops after the
// fifth element. Here the array is already complete, so its length of 6 can be reported.
TEST(ApiErrorJson, ValuePathRefusesAnOverlongArray) {
    auto value = json::parse(R"(["C","m",null,null,[],1])").value();
    EXPECT_EQ(json::read_value<ApiError>(value).error().message, "invalid length 6, expected fewer elements in array");
}

// ---------------------------------------------------------------------------------------
// Conversion of other failures

TEST(IntoApiError, SuccessPassesThroughUnchanged) {
    // The code is only used for a failure, so a success keeps its value and nothing of AU0109
    // shows.
    auto r = api(Result<int, std::string>(7), "AU0109");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, 7);
}

TEST(IntoApiError, EachFailureKindFillsDetailWithItsText) {
    auto from_json = api(json::read_text<ApiErrorField>("{\n  \"key\": 1}"), "PV0004").error();
    EXPECT_EQ(from_json.error_msg, "Failed to parse state file: invalid type: integer `1`, expected a string at line 2 column 10");
    EXPECT_EQ(from_json.error_action, "RESET_TO_DEFAULT");

    // The detail is the error code's own message, so the expected wording comes from the standard
    // library in use.
    auto io = api(Result<int, std::error_code>(std::make_error_code(std::errc::no_such_file_or_directory)), "SY0001");
    EXPECT_EQ(io.error().error_msg, "System I/O error: No such file or directory");

    // The given text ends up twice: filled into the message and recorded as the variable detail.
    auto text = api(Result<int, std::string>(std::string("boom")), "US0003").error();
    EXPECT_EQ(wire(text), R"({"errorCode":"US0003","errorMsg":"Failed to reach user service: boom","errorAction":"RETRY",)"
                          R"("errorKey":"US0003","errorFields":[{"key":"detail","value":"boom"}]})");
}

TEST(IntoApiError, ApiErrorConvertedAgainCarriesItsDisplayText) {
    // The new code replaces the old one, which survives only inside the text of the detail
    // variable.
    auto again = api(Result<int, ApiError>(ApiError::from_code("US0002")), "AU0110").error();
    EXPECT_EQ(again.error_code, "AU0110");
    EXPECT_EQ(again.error_msg, "Adapter rejected login request");  // no {detail} in this template
    EXPECT_EQ(again.error_fields, (std::vector<ApiErrorField>{{"detail", "[US0002] User authentication failed"}}));
}

}  // namespace
