// The Zelk adapter's pure parts: URLs and pin-cache keys, the response envelope, key
// normalisation of strategy lists, the back-end's rows and the pin files.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "tests/desktop/temp_folder.hpp"
#include "workers/ostrel/adapters/zelk/certs/digest.hpp"
#include "workers/ostrel/adapters/zelk/certs/pinning.hpp"
#include "workers/ostrel/adapters/zelk/domain/contract_dm.hpp"
#include "workers/ostrel/adapters/zelk/domain/product_dm.hpp"
#include "workers/ostrel/adapters/zelk/response.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/strategy/contract_list.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/strategy/payload.hpp"
#include "workers/ostrel/adapters/zelk/url_builder.hpp"

namespace {

namespace zelk = ostrel::adapters::zelk;
namespace certs = zelk::certs;
namespace domain = zelk::domain;
namespace strategy = zelk::restful_events::strategy;
namespace json = vozira_shared::json;
using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

// Runs one endpoint through all three builders per row, so the base, REST and WebSocket forms are
// checked against each other. A change in how the scheme or port is chosen shows up in all three
// columns.
TEST(ZelkUrls, BaseRestAndWebSocketUrls) {
    struct Case {
        std::string ip;
        std::uint16_t port;
        std::string base, rest, ws;
    };
    const Case cases[] = {
        {"192.0.2.10", 8443, "https://192.0.2.10:8443", "https://192.0.2.10:8443/user/login", "wss://192.0.2.10:8443/ws"},
        {" 192.0.2.10// ", 0, "https://192.0.2.10", "https://192.0.2.10/user/login", "wss://192.0.2.10/ws"},
        {"http://192.0.2.10:9000/", 8443, "http://192.0.2.10:9000", "http://192.0.2.10:9000/user/login", "ws://192.0.2.10:9000/ws"},
        {"https://192.0.2.10", 8443, "https://192.0.2.10", "https://192.0.2.10/user/login", "wss://192.0.2.10/ws"},
    };
    for (const auto& c : cases) {
        NetworkEndpoint endpoint{c.ip, c.port};
        EXPECT_EQ(zelk::build_base_url(endpoint), c.base) << c.ip;
        EXPECT_EQ(zelk::build_zelk_url(endpoint, "/user/login"), c.rest) << c.ip;
        EXPECT_EQ(zelk::build_zelk_ws_url(endpoint, "/ws"), c.ws) << c.ip;
    }
    // Leading slashes in the path collapse into one, so three of them still give a single
    // separator after the port.
    EXPECT_EQ(zelk::build_zelk_url(NetworkEndpoint{"192.0.2.10", 1}, "///tls/certificate"), "https://192.0.2.10:1/tls/certificate");
}

TEST(ZelkPinCache, KeysHostsAndTheRefreshFlag) {
    // The file name comes from the base URL: `://` becomes three underscores, and the dots and the
    // port's colon become one each.
    EXPECT_EQ(certs::certificate_cache_paths(NetworkEndpoint{"192.0.2.10", 8443}, "/c").certificate,
              "/c/https___192_0_2_10_8443.cer");
    // The host is lower-cased, and the two UTF-8 bytes of the accented letter give a single
    // underscore. The second underscore before the 1 is the colon. Replacement therefore goes by
    // character and not by byte.
    EXPECT_EQ(certs::certificate_cache_paths(NetworkEndpoint{"http://Host\xC3\xA9:1/", 0}, "/c").thumbprint,
              "/c/http___host__1.sha256");
    // Two ports on one host must not share a pin, or storing one certificate would replace the
    // other.
    EXPECT_NE(certs::certificate_cache_paths(NetworkEndpoint{"192.0.2.10", 1}, "/c").certificate,
              certs::certificate_cache_paths(NetworkEndpoint{"192.0.2.10", 2}, "/c").certificate);

    // Without brackets, the text after the last colon is cut when it reads as a port, so `fe80::1`
    // loses its `1` and an IPv6 address has to be written in brackets. `+80` still counts as a
    // port, while 99999 exceeds 65535 and stays part of the host. Blank text and an unclosed
    // bracket give no host.
    const std::pair<std::string, std::optional<std::string>> hosts[] = {
        {"[2001:db8::1]", "2001:db8::1"}, {"fe80::1", "fe80:"},       {"https://192.0.2.10:8443/x", "192.0.2.10"},
        {"host:+80", "host"},             {"host:99999", "host:99999"}, {"  ", std::nullopt},
        {"[2001:db8::1", std::nullopt},
    };
    for (const auto& [ip, host] : hosts) EXPECT_EQ(certs::configured_endpoint_host(ip), host) << ip;

    // Blanks around the value and letter case are ignored. A number other than 1 does not enable
    // the flag, as `2` shows.
    const std::pair<const char*, bool> flags[] = {{" YES ", true}, {"on", true}, {"1", true}, {"2", false}, {"false", false}, {"", false}};
    for (const auto& [value, enabled] : flags) {
        ::setenv("VK_TEST_FLAG", value, 1);
        EXPECT_EQ(certs::env_flag_enabled("VK_TEST_FLAG"), enabled) << value;
    }
    ::unsetenv("VK_TEST_FLAG");
    // An unset variable reads as disabled, just like an empty one. Removing it also keeps the
    // value from reaching later tests in this process.
    EXPECT_FALSE(certs::env_flag_enabled("VK_TEST_FLAG"));
}

// Stores a pin through the adapter, then rewrites the thumbprint file by hand, first with an
// equivalent digest and then with a wrong one. The certificate file stays untouched, so the
// thumbprint text alone decides the outcome.
TEST(ZelkPinCache, ThumbprintFilesAreReadLeniently) {
    vk_test::TempFolder folder;
    auto paths = certs::certificate_cache_paths(NetworkEndpoint{"192.0.2.10", 1}, folder.path());
    // The pin is a hash over raw bytes, so plain text serves as a certificate here.
    auto written = certs::write_pinned_certificate(paths, "not really DER");
    ASSERT_TRUE(written);
    std::string digest = certs::sha256_hex("not really DER");
    EXPECT_EQ(written->thumbprint, digest);
    std::string upper;
    // The cast to unsigned char matters because `toupper` has undefined behaviour for negative
    // values other than EOF.
    for (char c : digest) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // the next line reads the file. Upper-case digits and trailing blank lines must still match.
    std::ofstream(paths.thumbprint) << upper << "\n\n  \n";
    EXPECT_TRUE(certs::read_pinned_certificate(paths));
    // Opening the stream truncates the file, so `abc` replaces the earlier digest entirely.
    std::ofstream(paths.thumbprint) << "abc\n";
    auto mismatch = certs::read_pinned_certificate(paths);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().error_code, "ZELK1205");
    EXPECT_TRUE(mismatch.error().error_msg.starts_with("ZELK server certificate pin mismatch. Expected pinned SHA-256 abc, got " + digest));
    EXPECT_FALSE(mismatch.error().error_action);
    EXPECT_EQ(mismatch.error().error_key, "ZELK1205");
    // Comparing whole vectors fixes the order of the fields as well as their content. `expected`
    // comes from the thumbprint file and `presented` is the hash of the stored certificate.
    EXPECT_EQ(mismatch.error().error_fields, (std::vector<vozira_shared::error::ApiErrorField>{
                                                 {"expected", "abc"}, {"presented", digest}, {"path", paths.certificate.string()}}));
}

// Takes the parsed value without checking for failure, so it suits texts known to be valid. The
// tests for rejected texts call `parse` directly.
zelk::ZelkDocument document(std::string text) { return std::move(zelk::ZelkDocument::parse(std::move(text))).value(); }

TEST(ZelkResponse, EnvelopeDefaultsAndRejections) {
    // A successful envelope may leave out `result`, which then reads as null instead of failing.
    auto accepted = zelk::handle_zelk_response_code(document(R"({"response_code":0})"), "ZELK0001");
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(accepted->result.is_null());
    // Success needs the integer 0. The text `"0"`, the fraction 0.0, values that are not objects
    // and 9223372036854775808, one above the largest signed 64-bit integer, are all rejected. With
    // no details to report, the message falls back to `unknown`, `request rejected` and `n/a`.
    for (std::string text : {R"({"response_code":"0"})", R"({"response_code":0.0})", "[1,2]", R"("text")",
                             R"({"response_code":9223372036854775808})"}) {
        auto rejected = zelk::handle_zelk_response_code(document(text), "ZELK0001");
        ASSERT_FALSE(rejected) << text;
        EXPECT_EQ(rejected.error().error_msg, "Zelk REST error unknown: ZELK request rejected (action: n/a)") << text;
    }
    auto parts = R"({"response_code":7,"error_code":"E17","error_message":"bad price","action_message":"check"})";
    auto rejected = zelk::handle_zelk_response_code(document(parts), "ZELK0001").error();
    EXPECT_EQ(rejected.error_msg, "Zelk REST error E17: bad price (action: check)");
    // The last error field repeats the back-end's code, message and action in one text.
    EXPECT_EQ(rejected.error_fields.back().value, "code=E17 message=bad price action=check");

    // The same refusal is read under two caller codes. Under `ZELK0001` it gets a key of its own
    // and no action, while under `ST0001` the key is the plain code and the action is `RETRY`.
    auto refusal = R"({"response_code":1,"error_code":"USER0000","error_message":"WEB_USER_LOGIN_FAILED"})";
    auto login = zelk::handle_zelk_response_code(document(refusal), "ZELK0001").error();
    EXPECT_EQ(login.error_key, "ZELK0001.userLoginFailed");
    EXPECT_FALSE(login.error_action);
    auto listed = zelk::handle_zelk_response_code(document(refusal), "ST0001").error();
    EXPECT_EQ(listed.error_key, "ST0001");
    EXPECT_EQ(listed.error_action, "RETRY");

    // The WebSocket variant puts the back-end's own code first and moves `ZELK0002` into the
    // second error field.
    auto ws = zelk::handle_zelk_ws_response_code(
                  document(R"({"response_code":3,"error_code":"ORD9","error_message":"too late"})"))
                  .error();
    EXPECT_EQ(ws.error_code, "ORD9");
    EXPECT_EQ(ws.error_msg, "too late");
    EXPECT_EQ(ws.error_fields[1].key, "wrapped_error_code");
    EXPECT_EQ(ws.error_fields[1].value, "ZELK0002");
    // An empty object has no response code, so it is rejected, and with no back-end code to show
    // `ZELK0002` takes its place.
    EXPECT_EQ(zelk::handle_zelk_ws_response_code(document("{}")).error().error_code, "ZELK0002");
    EXPECT_EQ(zelk::normalize_decode_path("."), "<root>");
    EXPECT_EQ(zelk::normalize_decode_path("bid_dom[1].p"), "bid_dom[1].p");

    EXPECT_FALSE(zelk::ZelkDocument::parse(""));
    // The brackets balance, so nesting depth is the one reason left to refuse this text.
    EXPECT_FALSE(zelk::ZelkDocument::parse(std::string(200, '[') + std::string(200, ']')));
    EXPECT_FALSE(zelk::ZelkDocument::parse(R"({"result":[1,2})"));
}

// A record shaped like a depth message: a required key and a list of levels.
struct Level {
    double p = 0;
    std::int64_t v = 0;
    // Error messages name the record by its wire name, as the expected texts for `DepthRecord`
    // below show.
    static constexpr std::string_view wire_name = "Level";
    static constexpr auto wire_members() {
        using json::member, json::Read;
        // A level without `v` must fail instead of keeping the 0 set above; a row below relies on
        // that.
        return std::tuple{member("p", &Level::p, Read::required), member("v", &Level::v, Read::required)};
    }
};
struct DepthRecord {
    std::string contract_id;
    std::vector<Level> bid_dom;
    static constexpr std::string_view wire_name = "DepthRecord";
    static constexpr auto wire_members() {
        using json::member, json::Read;
        // The required `contract_id` is what makes an empty object fail at the root. `bid_dom` may
        // be absent without being reported.
        return std::tuple{member("contract_id", &DepthRecord::contract_id, Read::required),
                          member("bid_dom", &DepthRecord::bid_dom, Read::defaulted)};
    }
};

// Feeds broken payloads to the typed decoder and checks that the error names the record and the
// exact place. A well-formed payload near the end shows that the same record does decode.
TEST(ZelkResponse, TypedDecodingNamesTheRecordAndThePath) {
    struct Case {
        std::string result;
        std::string path, reason;
    };
    // A missing field is reported at the object that lacks it, a bad value at the value itself.
    // With indexes from zero, the text `"a"` in the second level gives `bid_dom[1].p`, while a
    // first level without `v` gives `bid_dom[0]`. An empty reason means that just the path is
    // checked, because the comparison below is by prefix.
    const Case cases[] = {
        {"{}", "<root>", "missing field `contract_id`"},
        {R"({"bid_dom":[{"p":1,"v":1}]})", "<root>", "missing field `contract_id`"},
        {R"({"contract_id":"x","bid_dom":[{"p":1,"v":1},{"p":"a","v":1}]})", "bid_dom[1].p",
         "invalid type: string \"a\", expected f64"},
        {R"({"contract_id":"x","bid_dom":[{"p":1}]})", "bid_dom[0]", "missing field `v`"},
        {R"({"contract_id":"x",
  "bid_dom":[{"p":1,"v":1.5}]})", "bid_dom[0].v", ""},
        {"[]", "<root>", ""},
    };
    for (const auto& c : cases) {
        // The envelope reports success, so the error can come from the payload alone.
        auto d = document(R"({"response_code":0,"result":)" + c.result + "}");
        auto error = zelk::handle_zelk_response_typed<DepthRecord>(d, "ZELK0002").error();
        EXPECT_EQ(error.error_code, "ZELK0002");
        EXPECT_EQ(error.error_key, "ZELK.decodePayloadFailed");
        std::string head = "failed to decode ZELK response payload for DepthRecord at " + c.path + ": " + c.reason;
        EXPECT_TRUE(error.error_msg.starts_with(head)) << error.error_msg << " / " << head;
        EXPECT_EQ(error.error_fields.back().key, "field");
        EXPECT_EQ(error.error_fields.back().value, c.path);
    }
    // A missing result is decoded as null, which a record with required fields cannot accept.
    auto absent = zelk::handle_zelk_response_typed<DepthRecord>(document(R"({"response_code":0})"), vozira_shared::error::ErrorCode::unchecked("ZELK1102")).error();
    EXPECT_TRUE(absent.error_msg.starts_with("failed to decode ZELK response payload for DepthRecord at <root>: invalid type: null"))
        << absent.error_msg;
    auto read = zelk::handle_zelk_response_typed<DepthRecord>(
        document(R"({"response_code":0,"result":{"contract_id":"x","bid_dom":[{"p":1.5,"v":2}]}})"), "ZELK0002");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->bid_dom.at(0).v, 2);
    // A rejected envelope stops before decoding and keeps the caller's code.
    EXPECT_EQ(zelk::handle_zelk_response_typed<DepthRecord>(document(R"({"response_code":4})"), vozira_shared::error::ErrorCode::unchecked("ZELK1002")).error().error_code,
              "ZELK1002");
}

TEST(ZelkStrategyKeys, NormalisedDescribedAndPicked) {
    // An underscore goes in where a capital follows a small letter or digit, so `leg1Id` gives
    // `leg1_id`. A run of capitals is not split, hence `httpcode`. Blanks and dashes become
    // underscores, and doubled, leading and trailing ones disappear.
    const std::pair<std::string, std::string> keys[] = {
        {"StrategyContracts", "strategy_contracts"}, {"minActiveVol", "min_active_vol"}, {"LegID", "leg_id"},
        {"leg1Id", "leg1_id"}, {"Tick Size", "tick_size"}, {"max-vol_", "max_vol"},
        {"__price__formula", "price_formula"}, {"HTTPCode", "httpcode"},
    };
    for (const auto& [key, normal] : keys) EXPECT_EQ(strategy::normalize_key(key), normal) << key;

    // Three spellings fall onto one normal key. `contract_name` comes first and keeps its value
    // `a`; the later two are dropped instead of overwriting it.
    auto value = json::parse(R"([{"contract_name":"a","contractName":"b","ContractName":"c"}])").value();
    auto normal = strategy::normalize_json_keys(value);
    EXPECT_EQ(json::write_text(normal), R"([{"contract_name":"a"}])");
    // The description looks through nested lists to the object inside and sorts its keys, so `b`
    // before `a` still prints `[a, b]`.
    EXPECT_EQ(strategy::describe_value_keys(json::parse(R"([[{"b":1,"a":2}]])").value()), "[a, b]");
    EXPECT_EQ(strategy::describe_value_keys(json::JsonArray{}), "[]");
    EXPECT_EQ(strategy::describe_value_keys(json::JsonValue()), "<non-object>");

    // The number 1 is no contract, so the list comes out empty instead of failing.
    auto list = strategy::strategy_contracts_value(json::parse(R"({"strategy_contracts":[1]})").value());
    EXPECT_EQ(json::write_text(list), "[]");
    // Null cannot be decoded as a list, and the message ends with the keys that were seen, which
    // helps to spot an unexpected spelling.
    auto failed = strategy::decode_strategy_contracts(json::JsonValue());
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().error_msg.ends_with("; normalized_keys=<non-object>")) << failed.error().error_msg;

    // The fraction is cut towards zero in both directions, NaN becomes 0 and 1e12 stops at the
    // largest 32-bit value. A bare cast would be undefined for the last two.
    EXPECT_EQ(strategy::min_active_vol_code(2.9), 2);
    EXPECT_EQ(strategy::min_active_vol_code(-2.9), -2);
    EXPECT_EQ(strategy::min_active_vol_code(std::nan("")), 0);
    EXPECT_EQ(strategy::min_active_vol_code(1e12), std::numeric_limits<std::int32_t>::max());
}

template <class Row>
auto read_row(const std::string& text) {
    return json::read_text<Row>(text);
}

TEST(ZelkRows, CodesFormsAndConversions) {
    // `OT` stands where the option code belongs and is not valid JSON, so the text has to be
    // filled in before it is read.
    const std::string product = R"({"contract_multiplier":10,"exchange_name":"KMX","gtc_enabled":true,"option_type":OT,)"
                                R"("product_name":"cu","product_type":1,"tick_size":0.5,"underlying_product_name":"cu"})";
    // Works on a copy, so the template can be filled again with another code. The search is
    // case-sensitive and finds just the placeholder.
    auto with_option = [&](const std::string& code) {
        std::string text = product;
        text.replace(text.find("OT"), 2, code);
        return read_row<domain::ZelkProductRow>(text);
    };
    using vozira_shared::nats::nats_payload::option_style::OptionStyle;
    // Numbers and texts holding numbers are both accepted, with blanks trimmed. Null, 0 and text
    // that is not a number mean no option style, not an error.
    const std::pair<std::string, std::optional<OptionStyle>> styles[] = {
        {R"(" 2 ")", OptionStyle::ame}, {R"("")", std::nullopt}, {R"("-")", std::nullopt}, {R"("x")", std::nullopt},
        {"null", std::nullopt},         {"0", std::nullopt},     {"3", OptionStyle::ber}};
    for (const auto& [code, style] : styles) {
        auto row = with_option(code);
        ASSERT_TRUE(row) << code << row.error().full_text();
        auto shared = std::move(row->fields).into_shared();
        ASSERT_TRUE(shared) << code;
        EXPECT_EQ(shared->option_type, style) << code;
    }
    // `"-1"` does read as a number, so the row is accepted and the failure comes from the
    // conversion.
    auto negative = std::move(with_option(R"("-1")")->fields).into_shared();
    EXPECT_EQ(negative.error().error_msg, "unknown option_type code from ZELK: -1 (expected 1|2|3)");
    // A fraction is neither an integer nor text, so reading the row already fails.
    EXPECT_EQ(with_option("1.5").error().message, "data did not match any variant of untagged enum OptionTypeCode");

    auto contract = read_row<domain::ZelkContractRow>(R"({"contract_date":"2601"})");
    ASSERT_TRUE(contract);
    auto shared = std::move(contract->fields).into_shared();
    // Only the date was supplied: a missing tick size becomes 0 and a missing `c_p` stays empty.
    EXPECT_EQ(shared->tick_size, 0);
    EXPECT_FALSE(shared->c_p);
    EXPECT_EQ(std::move(read_row<domain::ZelkContractRow>(R"({"contract_date":"1","c_p":3})")->fields).into_shared().error().error_msg,
              "unknown c_p code from ZELK: 3 (expected 1|2)");
    EXPECT_EQ(read_row<domain::ZelkContractRow>(R"({"contract_date":"1","c_p":true})").error().message,
              "data did not match any variant of untagged enum OptionKindCode");
    // A row may also be a plain list, but then its length must be exact: five elements are refused
    // where six are expected.
    EXPECT_EQ(read_row<domain::ZelkContractRow>(R"(["1",null,null,null,null])").error().message,
              "invalid length 5, expected struct ZelkContract with 6 elements");
    EXPECT_EQ(read_row<domain::ZelkContractRow>(R"({"contract_date":"1","contract_date":"2"})").error().message,
              "duplicate field `contract_date`");
    std::string fractional_type = product;
    fractional_type.replace(fractional_type.find("OT"), 2, "null");
    // 16 is the length of `"product_type":1`. The placeholder was filled first, so the text is
    // valid JSON and `1.0` in an integer field is the one thing left to refuse.
    fractional_type.replace(fractional_type.find(R"("product_type":1)"), 16, R"("product_type":1.0)");
    EXPECT_FALSE(read_row<domain::ZelkProductRow>(fractional_type));
}

}  // namespace
