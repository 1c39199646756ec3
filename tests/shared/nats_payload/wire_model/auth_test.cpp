// Sign-in requests and results, endpoints and endpoint updates; secrets never reach a
// debug text.

#include <gtest/gtest.h>

#include <string>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "tests/shared/json/read_paths.hpp"
#include "tests/shared/nats_payload/wire_model/samples.hpp"

namespace json = vozira_shared::json;
using namespace vozira_shared::nats::nats_payload::ostrel;
using read_paths::via_text;
using read_paths::via_value;

namespace {

// The result is either the JSON written back from the record that was read, or "error: " followed
// by the message, so accepted and refused bodies can share one table.
struct Case {
    std::string body;
    std::string result;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.body; }
};

// An absent meta and an empty one stay distinct on the wire: the first leaves the key out, the
// second writes {}.
TEST(AuthLoginRequest, WritesMetaOnlyWhenPresentAndItsEnvironmentOnlyWhenSet) {
    EXPECT_EQ(json::write_text(samples::login_request()),
              R"({"username":"trader1","password":"s3cret!","meta":{"appEnv":"demo"}})");
    EXPECT_EQ(json::write_text(AuthLoginRequest{"u", "p", std::nullopt}), R"({"username":"u","password":"p"})");
    EXPECT_EQ(json::write_text(AuthLoginRequest{"u", "p", AuthLoginMeta{}}),
              R"({"username":"u","password":"p","meta":{}})");
}

// Each record has a fixture of its own, so that its table of cases runs only against the reader
// for that record.
class LoginRequestReads : public testing::TestWithParam<Case> {};

TEST_P(LoginRequestReads, FollowTheMemberRules) { EXPECT_EQ(via_text<AuthLoginRequest>(GetParam().body), GetParam().result); }

// Missing members are reported in declared order, so {} names username even though password is
// missing too. In the positional form only the optional tail may be left off: ["u","p"] reads,
// while ["u"] fails with its length. A null meta counts as absent, but an empty array counts as a
// present meta without an environment.
INSTANTIATE_TEST_SUITE_P(
    AuthLoginRequest, LoginRequestReads,
    testing::Values(Case{R"({"password":"p","username":"u"})", R"({"username":"u","password":"p"})"},
                    Case{R"({"username":"u","password":"p","meta":null})", R"({"username":"u","password":"p"})"},
                    Case{R"({"username":"u","password":"p","meta":{"appEnv":null,"x":1}})",
                         R"({"username":"u","password":"p","meta":{}})"},
                    Case{R"({"username":"u","password":"p","meta":[]})", R"({"username":"u","password":"p","meta":{}})"},
                    Case{R"({"password":"p"})", "error: missing field `username`"},
                    Case{R"({})", "error: missing field `username`"},
                    Case{R"({"username":"u"})", "error: missing field `password`"},
                    Case{R"(["u","p"])", R"({"username":"u","password":"p"})"},
                    Case{R"(["u","p",["production"]])",
                         R"({"username":"u","password":"p","meta":{"appEnv":"production"}})"},
                    Case{R"(["u"])", "error: invalid length 1, expected struct AuthLoginRequest with 3 elements"},
                    Case{"null", "error: invalid type: null, expected struct AuthLoginRequest"},
                    Case{R"({"username":"u","password":"p","meta":"demo"})",
                         R"(error: invalid type: string "demo", expected struct AuthLoginMeta)"}));

class LoginSuccessReads : public testing::TestWithParam<Case> {};

TEST_P(LoginSuccessReads, FollowTheMemberRules) { EXPECT_EQ(via_text<LoginSuccess>(GetParam().body), GetParam().result); }

// The two optional members are written differently: an absent userDetails appears as null, while
// an absent wsRttMs is left out, and 0 is kept as a real measurement. Only the camel-case names
// are known, so user_details and ws_rtt_ms are skipped like any other unknown key. Inside the
// details, trader_accs may be missing and becomes an empty list, but null is refused.
INSTANTIATE_TEST_SUITE_P(
    LoginSuccess, LoginSuccessReads,
    testing::Values(Case{R"({"token":"t"})", R"({"token":"t","userDetails":null})"},
                    Case{R"({"token":"t","userDetails":{}})", R"({"token":"t","userDetails":{"trader_accs":[]}})"},
                    Case{R"({"token":"t","userDetails":{"trader_accs":null}})",
                         "error: invalid type: null, expected a sequence"},
                    Case{R"({"token":"t","wsRttMs":0})", R"({"token":"t","userDetails":null,"wsRttMs":0})"},
                    Case{R"({"token":"t","wsRttMs":18446744073709551615})",
                         R"({"token":"t","userDetails":null,"wsRttMs":18446744073709551615})"},
                    Case{R"({"token":"t","wsRttMs":-1})", "error: invalid value: integer `-1`, expected u64"},
                    Case{R"({"token":"t","wsRttMs":1.5})", "error: invalid type: floating point `1.5`, expected u64"},
                    Case{R"({"user_details":{},"token":"t","ws_rtt_ms":5})", R"({"token":"t","userDetails":null})"},
                    Case{R"(["t"])", R"({"token":"t","userDetails":null})"},
                    Case{R"(["t",[["A"]],7])", R"({"token":"t","userDetails":{"trader_accs":["A"]},"wsRttMs":7})"},
                    Case{R"([])", "error: invalid length 0, expected struct LoginSuccess with 3 elements"},
                    Case{"null", "error: invalid type: null, expected struct LoginSuccess"}));

// The account list is the only member written here and it has a default, so neither empty form is
// an error.
TEST(LoginUserDetails, ReadsFromAnEmptyObjectOrArrayAndFromAJsonValue) {
    EXPECT_EQ(via_text<LoginUserDetails>("{}"), R"({"trader_accs":[]})");
    EXPECT_EQ(via_text<LoginUserDetails>("[]"), R"({"trader_accs":[]})");
    EXPECT_EQ(via_value<LoginUserDetails>(R"({"trader_accs":["A","B"],"other":{}})"), R"({"trader_accs":["A","B"]})");
}

// Debug texts may end up in logs, so the password and the token are replaced by a fixed "***" that
// does not give away their length. The members carry their declared names here, such as app_env,
// and not the wire name appEnv.
TEST(SignInSecrets, NeverAppearInDebugTexts) {
    std::string request = json::debug_text(samples::login_request());
    EXPECT_EQ(request, R"(AuthLoginRequest { username: "trader1", password: "***", meta: Some(AuthLoginMeta { )"
                       R"(app_env: Some("demo") }) })");
    std::string success = json::debug_text(samples::login_success());
    EXPECT_EQ(success, R"(LoginSuccess { token: "***", user_details: Some(LoginUserDetails { trader_accs: )"
                       R"(["ACC1", "ACC2"] }), ws_rtt_ms: Some(42) })");
    // These searches prove something only as long as the samples carry this very token, so the two
    // have to be changed together.
    EXPECT_EQ(json::debug_text(samples::metadata_request()).find("tok-123"), std::string::npos);
    EXPECT_EQ(json::debug_text(samples::strategy_list_request()), R"(StrategyContractListRequest { token: "***" })");
    EXPECT_EQ(json::debug_text(samples::strategy_create_request()).find("tok-123"), std::string::npos);
    EXPECT_EQ(json::debug_text(samples::strategy_update_request()).find("tok-123"), std::string::npos);
    EXPECT_EQ(json::debug_text(samples::strategy_delete_request()).find("tok-123"), std::string::npos);
    // The wire keeps them: the worker needs the password, the desktop the token.
    EXPECT_NE(json::write_text(samples::login_request()).find("s3cret!"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Endpoints

TEST(NetworkEndpoint, TheDefaultIsTheLocalEndpointAndTheConstructorKeepsTheHostAsGiven) {
    // An endpoint nobody has set is still a complete one, with an address and a port, so it can be
    // written without a special case.
    EXPECT_EQ(json::write_text(NetworkEndpoint{}), R"({"ip":"127.0.0.1","port":8080})");
    // The host is neither trimmed nor checked, and port 0 is accepted, so a caller that needs a
    // usable address has to check it first.
    NetworkEndpoint e(" host ", 0);
    EXPECT_EQ(e.ip, " host ");
    EXPECT_EQ(e.port, 0);
    EXPECT_EQ(json::write_text(NetworkEndpoint{"::1", 65535}, 2), "{\n  \"ip\": \"::1\",\n  \"port\": 65535\n}");
    EXPECT_EQ(json::write_text(json::write_value(NetworkEndpoint{"h", 1})), R"({"ip":"h","port":1})");
}

class EndpointReads : public testing::TestWithParam<Case> {};

TEST_P(EndpointReads, FollowTheMemberRules) { EXPECT_EQ(via_text<NetworkEndpoint>(GetParam().body), GetParam().result); }

// A port must fit 16 bits: 65535 is read, while 65536 is refused instead of wrapping round to 0.
// Text such as "80" is not converted to a number. Neither member has a default, and with both
// missing ip is reported, as it is declared first.
INSTANTIATE_TEST_SUITE_P(
    NetworkEndpoint, EndpointReads,
    testing::Values(Case{R"({"ip":"h","port":0})", R"({"ip":"h","port":0})"},
                    Case{R"({"ip":"h","port":65535,"scheme":"wss"})", R"({"ip":"h","port":65535})"},
                    Case{R"({"ip":"h","port":65536})", "error: invalid value: integer `65536`, expected u16"},
                    Case{R"({"ip":"h","port":-1})", "error: invalid value: integer `-1`, expected u16"},
                    Case{R"({"ip":"h","port":80.5})", "error: invalid type: floating point `80.5`, expected u16"},
                    Case{R"({"ip":"h","port":"80"})", R"(error: invalid type: string "80", expected u16)"},
                    Case{R"({"ip":"h","port":null})", "error: invalid type: null, expected u16"},
                    Case{R"({"ip":"h"})", "error: missing field `port`"},
                    Case{R"({"port":1})", "error: missing field `ip`"},
                    Case{R"({})", "error: missing field `ip`"}));

// With a parsed value the length of the array is known, so one element too few and one too many
// each get an error that states the count. A single "host:port" string is not taken apart.
TEST(NetworkEndpoint, FromAJsonValueAnArrayMustHoldExactlyHostAndPort) {
    EXPECT_EQ(via_value<NetworkEndpoint>(R"(["10.0.0.1",443])"), R"({"ip":"10.0.0.1","port":443})");
    EXPECT_EQ(via_value<NetworkEndpoint>(R"(["10.0.0.1"])"),
              "error: invalid length 1, expected struct NetworkEndpoint with 2 elements");
    EXPECT_EQ(via_value<NetworkEndpoint>(R"(["10.0.0.1",443,1])"),
              "error: invalid length 3, expected fewer elements in array");
    EXPECT_EQ(via_value<NetworkEndpoint>(R"("10.0.0.1:443")"),
              R"(error: invalid type: string "10.0.0.1:443", expected struct NetworkEndpoint)");
}

// An update always replaces both endpoints, so a missing or null one fails the whole read and does
// not fall back to the local default.
TEST(BrokerEndpointsUpdate, NeedsBothEndpoints) {
    EXPECT_EQ(json::write_text(samples::endpoints()),
              R"({"trade":{"ip":"10.0.0.1","port":443},"market_data":{"ip":"md.example.net","port":8443}})");
    EXPECT_EQ(via_text<BrokerEndpointsUpdate>(R"({"trade":{"ip":"h","port":1}})"), "error: missing field `market_data`");
    EXPECT_EQ(via_text<BrokerEndpointsUpdate>(R"({"trade":null,"market_data":{"ip":"h","port":1}})"),
              "error: invalid type: null, expected struct NetworkEndpoint");
    // The positional form nests: the outer array gives trade and then market_data, and each inner
    // one gives host and then port.
    EXPECT_EQ(via_text<BrokerEndpointsUpdate>(R"([["a",1],["b",2]])"),
              R"({"trade":{"ip":"a","port":1},"market_data":{"ip":"b","port":2}})");
    EXPECT_EQ(via_text<BrokerEndpointsUpdate>(R"([["a",1]])"),
              "error: invalid length 1, expected struct BrokerEndpointsUpdate with 2 elements");
}

}  // namespace
