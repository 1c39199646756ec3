// Broker connection records as the pages see them, the argument readers with their
// rejects, the connection state, and the trading accounts with their cleaning rule and
// revision.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "desktop/domain/broker_dm/broker_connection_requests.hpp"
#include "desktop/state/broker_state/broker_connection_state.hpp"
#include "desktop/state/broker_state/trading_account_state.hpp"
#include "shared/json/codec.hpp"

namespace {

using namespace vozira_kelvo::domain::broker_dm;
using vozira_kelvo::state::BrokerConnectionState;
using vozira_kelvo::state::TradingAccountState;
namespace json = vozira_shared::json;

// Gives the text of whichever step failed, parsing or reading into T, or "read" when both succeed.
// The message carries no position; tests that check line and column use read_text and full_text()
// instead.
template <class T>
std::string failure_of(const std::string& text) {
    auto value = json::parse(text);
    if (!value) return value.error().message;
    auto read = json::read_value<T>(*value);
    return read ? "read" : read.error().message;
}

TEST(BrokerConnectionRecords, WritesEveryKeyInOrderWithNulls) {
    BrokerConnectionRecord record;
    record.connection_id = "cqg-main";
    record.display_name = "Main";
    record.broker_username = "trader";
    // The first record sets three fields only, so this text also pins the defaults: adapter "cqg",
    // environment "production", status "configured". Unset optionals are written as null, not left
    // out.
    EXPECT_EQ(json::write_text(record),
              R"({"connection_id":"cqg-main","adapter_kind":"cqg","display_name":"Main","broker_username":"trader",)"
              R"("api_endpoint":null,"environment":"production","credentials_ready":false,"enabled":false,)"
              R"("status":"configured","rtt_ms":null,"discovered_accounts":[],"last_error":null})");

    record.api_endpoint.emplace("api.example", 443);
    record.environment = vozira_kelvo::domain::general_dm::AppEnvironment::demo;
    record.status = BrokerConnectionStatus::failed;
    // The largest 64-bit value has more digits than a double can hold exactly, so a writer that
    // went through floating point would print a different number.
    record.rtt_ms = std::numeric_limits<std::uint64_t>::max();
    record.discovered_accounts = {"A1"};
    record.last_error = "no \"route\"";
    EXPECT_EQ(json::write_text(record),
              R"({"connection_id":"cqg-main","adapter_kind":"cqg","display_name":"Main","broker_username":"trader",)"
              R"("api_endpoint":{"ip":"api.example","port":443},"environment":"demo","credentials_ready":false,)"
              R"("enabled":false,"status":"failed","rtt_ms":18446744073709551615,"discovered_accounts":["A1"],)"
              R"("last_error":"no \"route\""})");
}

TEST(BrokerConnectionRecords, AdapterKindReadsTheBareNameOrTheUnitObjectOnly) {
    EXPECT_EQ(json::read_text<OstrelKind>(R"("tt")").value(), OstrelKind::tt);
    EXPECT_EQ(json::read_text<OstrelKind>(R"({"cqg":null})").value(), OstrelKind::cqg);
    // Names match exactly: a change of case, a trailing blank and the empty string are all unknown
    // variants.
    for (const char* bad : {R"("CQG")", R"("cqg ")", R"("")"})
        EXPECT_TRUE(json::read_text<OstrelKind>(bad).error().message.starts_with("unknown variant ")) << bad;
    // The column is where the reader stands after the value: "CQG" with its two quotes is five
    // characters.
    EXPECT_EQ(json::read_text<OstrelKind>(R"("CQG")").error().full_text(),
              "unknown variant `CQG`, expected one of `cqg`, `ctp`, `tt` at line 1 column 5");
    // In the object form the one key names the kind and its value must be null; a payload or a
    // second key is refused.
    EXPECT_FALSE(json::read_text<OstrelKind>(R"({"cqg":1})"));
    EXPECT_FALSE(json::read_text<OstrelKind>(R"({"cqg":null,"tt":null})"));
}

TEST(BrokerConnectionRecords, CreateRequestInBothFormsWithItsRejects) {
    // Left without its closing brace on purpose: each use below appends the remaining keys and the
    // brace.
    const std::string head = R"({"adapter_kind":"cqg","display_name":" Main ","broker_username":"u","broker_password":"pw")";
    auto without = json::read_value<BrokerConnectionCreateRequest>(*json::parse(head + R"(,"environment":"demo"})"));
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->api_endpoint);
    EXPECT_EQ(without->display_name, " Main ") << "values are taken unchanged";
    // Two tolerances in one text: an explicit null endpoint reads like a missing one, and the
    // unknown key "x" is skipped with its value.
    EXPECT_EQ(failure_of<BrokerConnectionCreateRequest>(head + R"(,"api_endpoint":null,"environment":"demo","x":[1]})"),
              "read");
    // The array form takes the fields by position: adapter kind, display name, username, password,
    // endpoint, environment.
    auto positional = json::read_value<BrokerConnectionCreateRequest>(
        *json::parse(R"(["cqg","Main","u","pw",{"ip":"h","port":7},"production"])"));
    ASSERT_TRUE(positional);
    EXPECT_EQ(positional->api_endpoint->port, 7);

    struct Case {
        std::string text;
        std::string message;
    };
    // An object may leave out the endpoint, but an array may not: with five elements it is too
    // short, and the endpoint's place must be filled with null. Port 70000 is refused because a
    // u16 ends at 65535.
    for (const auto& [text, message] : std::vector<Case>{
             {head + "}", "missing field `environment`"},
             {head + R"(,"environment":"Demo"})", "unknown variant `Demo`, expected `production` or `demo`"},
             {R"({"adapter_kind":"CQG","display_name":"M","broker_username":"u","broker_password":"p","environment":"demo"})",
              "unknown variant `CQG`, expected one of `cqg`, `ctp`, `tt`"},
             {head + R"(,"environment":"demo","api_endpoint":{"ip":"h","port":70000}})",
              "invalid value: integer `70000`, expected u16"},
             {R"(["cqg","Main","u","pw",null])",
              "invalid length 5, expected struct BrokerConnectionCreateRequest with 6 elements"},
             {R"(["cqg","Main","u","pw",null,"demo",1])", "invalid length 7, expected fewer elements in array"},
         })
        EXPECT_EQ(failure_of<BrokerConnectionCreateRequest>(text), message) << text;
    // The password's value never shows in a reject.
    const auto wrong = failure_of<BrokerConnectionCredentialsUpdateRequest>(R"({"connection_id":"c","broker_password":987654})");
    // A number where a string belongs would normally be quoted in the message, as the connection
    // id's `7` is below; for the password that would leak it into errors and logs.
    EXPECT_EQ(wrong.find("987654"), std::string::npos) << wrong;
    EXPECT_EQ(failure_of<BrokerConnectionCredentialsUpdateRequest>(R"({"connection_id":"c"})"),
              "missing field `broker_password`");
    EXPECT_EQ(failure_of<BrokerConnectionIdRequest>(R"(["cqg-main"])"), "read");
    EXPECT_EQ(failure_of<BrokerConnectionIdRequest>(R"({"connection_id":7})"),
              "invalid type: integer `7`, expected a string");
    // Column 36 is the closing quote of the second key, so the duplicate is refused before its
    // value is read.
    EXPECT_EQ(json::read_text<BrokerConnectionIdRequest>(R"({"connection_id":"a","connection_id":"b"})").error().full_text(),
              "duplicate field `connection_id` at line 1 column 36");
}

// Copies, replacement and removal are covered beside the telemetry that updates records.
TEST(BrokerConnectionStates, UpsertReplacesAndIdsMatchByteForByte) {
    BrokerConnectionState state;
    BrokerConnectionRecord record;
    record.connection_id = "cqg-b";
    record.display_name = "first";
    state.upsert(record);
    record.display_name = "replaced";
    state.upsert(record);
    // The id is the key: the second upsert overwrote the first record instead of adding one.
    EXPECT_EQ(state.all_records().size(), 1u);
    EXPECT_EQ(state.get("cqg-b")->display_name, "replaced");
    // No trimming or case folding happens here, unlike in the password store, which trims the
    // connection id. A padded id therefore finds no record.
    for (const char* other : {"CQG-B", "cqg-b ", " cqg-b", "cqg-b\u3000"}) EXPECT_FALSE(state.get(other)) << other;
    EXPECT_FALSE(state.remove("CQG-B"));
    state.clear();
    EXPECT_TRUE(state.all_records().empty());
}

// Of the eight names three stay. " ACC1\t" and the second "ACC2" repeat earlier ones once trimmed;
// "   ", "" and the line separator U+2028 trim to nothing and are dropped; "acc1" differs from
// "ACC1" by case and is kept.
TEST(TradingAccounts, CleaningTrimsUnicodeWhiteSpaceAndKeepsFirstSeenCaseSensitively) {
    EXPECT_EQ(dedupe_accounts({"ACC1", " ACC1\t", "   ", "acc1", "\u3000ACC2\u00a0", "ACC2", "", "\u2028"}),
              (std::vector<std::string>{"ACC1", "acc1", "ACC2"}));
    EXPECT_EQ(dedupe_accounts({"A B", "\u200bA"}), (std::vector<std::string>{"A B", "\u200bA"}))
        << "inner blanks stay; a zero-width space is no white space";
}

TEST(TradingAccounts, SnapshotMergesSortedAndFilesEachSourceUnderItsKeys) {
    TradingAccountState state;
    const auto empty = state.snapshot();
    EXPECT_EQ(json::write_text(empty), R"({"revision":0,"merged_accounts":[],"accounts_by_connection":{}})");

    state.set_source_accounts(BrokerConnectionSource{"cqg-main", "trader"}, {"Z9", " A1 ", "A1"});
    state.set_source_accounts(BrokerConnectionSource{"cqg-alt", "other"}, {"A1", "b2"});
    state.set_source_accounts(ZelkLoginSource{"alice"}, {"Z9"});
    // An empty list is still a write: it raises the revision and leaves the source listed with no
    // accounts.
    state.set_source_accounts(BrokerConnectionSource{"cqg-none", "nobody"}, {});
    // Two orders meet here. A source's own list keeps the order given, so "Z9" stays before "A1",
    // while the merged list is sorted by bytes, which puts the lower-case "b2" after "Z9". "A1"
    // and "Z9" each come from two sources but are merged once.
    EXPECT_EQ(json::write_text(state.snapshot()),
              R"({"revision":4,"merged_accounts":["A1","Z9","b2"],"accounts_by_connection":{)"
              R"("cqg-alt":{"other":["A1","b2"]},"cqg-main":{"trader":["Z9","A1"]},"cqg-none":{"nobody":[]},)"
              R"("zelk":{"alice":["Z9"]}}})");
}

TEST(TradingAccounts, EveryWriteRaisesTheRevisionAndClearsOnlyItsSources) {
    TradingAccountState state;
    state.set_source_accounts(BrokerConnectionSource{"cqg-main", "trader"}, {"A"});
    state.set_source_accounts(BrokerConnectionSource{"cqg-main", "second-login"}, {"B"});
    state.set_source_accounts(BrokerConnectionSource{"cqg-alt", "trader"}, {"C"});
    state.set_source_accounts(ZelkLoginSource{"cqg-main"}, {"D"});
    state.clear_source(ZelkLoginSource{"nobody"});
    // Four writes and one clear that matched nothing make five, so a raised revision does not
    // prove that the accounts changed.
    EXPECT_EQ(state.snapshot().revision, 5u) << "a clear of nothing still counts";

    // Takes out both logins filed under the connection, "trader" with A and "second-login" with B.
    // C stays although its login is also "trader", since it belongs to "cqg-alt".
    state.clear_broker_connection("cqg-main");
    auto after = state.snapshot();
    EXPECT_EQ(after.revision, 6u);
    EXPECT_EQ(after.merged_accounts, (std::vector<std::string>{"C", "D"}));
    EXPECT_EQ(after.accounts_by_connection.count("cqg-main"), 0u);
    EXPECT_EQ(after.accounts_by_connection["zelk"]["cqg-main"], std::vector<std::string>{"D"})
        << "a Zelk user named like a connection is another source";

    state.clear_broker_connection("cqg-unknown");
    state.clear_all();
    after = state.snapshot();
    // The unknown connection makes seven and clear_all eight: clearing everything empties the
    // accounts but does not set the revision back to zero.
    EXPECT_EQ(after.revision, 8u);
    EXPECT_TRUE(after.accounts_by_connection.empty());
}

}  // namespace
