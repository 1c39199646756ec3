// Subscription requests, depth messages, connection status and ping statistics.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/connection.hpp"
#include "shared/nats/nats_payload/ostrel/depth.hpp"
#include "shared/nats/nats_payload/ostrel/market_data_subscription.hpp"
#include "tests/shared/json/read_paths.hpp"
#include "tests/shared/nats_payload/wire_model/samples.hpp"

namespace json = vozira_shared::json;
using namespace vozira_shared::nats::nats_payload::ostrel;
using read_paths::via_text;
using read_paths::via_value;

namespace {

// Pins down the JSON contract of the stream records by reading a body and comparing the record
// written back, or the error message, with an exact string. Rows of `Case` feed the parameterised
// tests, so a new rule is usually a new row. Subscription, status and ping rows use the text path
// alone, while depth rows must give the same answer through text and through a JSON value. The
// plain tests cover what the rows leave out: debug text, a non-finite price, and an error whose
// wording depends on the path.
struct Case {
    std::string body;
    std::string result;  // the record written back, or "error: " and the message
    // GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so a
    // failing row is shown by its input body and not as a dump of the struct's bytes.
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.body; }
};

// ---------------------------------------------------------------------------------------
// Market-data subscription requests

class SubActionReads : public testing::TestWithParam<Case> {};

// Whole strings are compared, so member order, left-out members and the exact wording of an error
// are all part of what a row fixes.
TEST_P(SubActionReads, FollowTheMemberRules) { EXPECT_EQ(via_text<MarketDataSubAction>(GetParam().body), GetParam().result); }

// A missing `service` becomes an empty string that is still written, while the other three members
// are required. Arrays are filled by position, which explains the length reported for `[]`: index
// 0 (`service`) falls back to its default, index 1 (`action`) cannot, so the read stops there and
// says 1, not 0. In the same way `["desk","sub","w"]` stops at index 3. Variant names match by
// exact case, and an object with the variant as its one key and null as its value, such as
// `{"unsub":null}`, reads like the plain string.
INSTANTIATE_TEST_SUITE_P(
    MarketDataSubAction, SubActionReads,
    testing::Values(
        Case{R"({"action":"sub","source_id":"window:main","symbols":["A\\B\\1"]})",
             R"({"service":"","action":"sub","source_id":"window:main","symbols":["A\\B\\1"]})"},
        Case{R"({"service":"desk","action":"reset","source_id":"task:greeks","symbols":[]})",
             R"({"service":"desk","action":"reset","source_id":"task:greeks","symbols":[]})"},
        Case{R"({"action":{"unsub":null},"source_id":"w","symbols":[]})",
             R"({"service":"","action":"unsub","source_id":"w","symbols":[]})"},
        Case{R"({"action":"SUB","source_id":"w","symbols":[]})",
             "error: unknown variant `SUB`, expected one of `sub`, `unsub`, `reset`"},
        Case{R"({"action":"subscribe","source_id":"w","symbols":[]})",
             "error: unknown variant `subscribe`, expected one of `sub`, `unsub`, `reset`"},
        Case{R"({"action":"sub","source_id":"w"})", "error: missing field `symbols`"},
        Case{R"({"symbols":[]})", "error: missing field `action`"},
        Case{R"({"action":"sub","source_id":"w","symbols":[1]})", "error: invalid type: integer `1`, expected a string"},
        Case{R"(["desk","sub","w",["S"]])", R"({"service":"desk","action":"sub","source_id":"w","symbols":["S"]})"},
        Case{R"(["desk","sub","w"])", "error: invalid length 3, expected struct MarketDataSubAction with 4 elements"},
        Case{R"([])", "error: invalid length 1, expected struct MarketDataSubAction with 4 elements"}));

// Each variant is checked in one direction only: `window` by writing, `task` by reading.
TEST(MarketDataSourceType, HasTheTwoSourceKinds) {
    EXPECT_EQ(json::write_text(MarketDataSourceType::window), R"("window")");
    EXPECT_EQ(*json::read_text<MarketDataSourceType>(R"("task")"), MarketDataSourceType::task);
}

// ---------------------------------------------------------------------------------------
// Depth

const std::string empty_depth =
    R"({"contract_id":"X","latency":{},"bid_dom":[],"offer_dom":[],"last_incremental_price_id":0,"incremental_price_id":0})";

class DepthReads : public testing::TestWithParam<Case> {};

TEST_P(DepthReads, FollowTheMemberRules) {
    // Both paths share one expected string, so a row belongs here only if text and JSON value
    // agree on it. Input on which they differ, such as a repeated key, needs a test of its own.
    EXPECT_EQ(via_text<MarketDataDomPrice>(GetParam().body), GetParam().result);
    EXPECT_EQ(via_value<MarketDataDomPrice>(GetParam().body), GetParam().result);
}

// `latency` is the one member that may be absent, and it is written as `{}` even then. That shifts
// the reported length: `["X"]` takes the default at index 1 and fails at index 2, so the message
// says 2. A level reads from an object or from a `[v,p]` pair but is written as an object, so
// `[0,101.5]` becomes `{"v":0,"p":101.5}`. For the unsigned members, -1 is an invalid value and
// 1.5 an invalid type, and 18446744073709551615, the largest u64, must survive without rounding.
INSTANTIATE_TEST_SUITE_P(
    MarketDataDomPrice, DepthReads,
    testing::Values(
        Case{R"({"incremental_price_id":0,"contract_id":"X","bid_dom":[],"offer_dom":[],"last_incremental_price_id":0})",
             empty_depth},
        Case{R"({"contract_id":"X","bid_dom":[{"v":3,"p":101}],"offer_dom":[[0,101.5]],)"
             R"("last_incremental_price_id":18446744073709551615,"incremental_price_id":7})",
             R"({"contract_id":"X","latency":{},"bid_dom":[{"v":3,"p":101.0}],"offer_dom":[{"v":0,"p":101.5}],)"
             R"("last_incremental_price_id":18446744073709551615,"incremental_price_id":7})"},
        Case{R"({"contract_id":"X","bid_dom":[],"last_incremental_price_id":0,"incremental_price_id":0})",
             "error: missing field `offer_dom`"},
        Case{R"({"offer_dom":[],"last_incremental_price_id":0,"incremental_price_id":0})",
             "error: missing field `contract_id`"},
        Case{R"({"contract_id":"X","bid_dom":[{"v":-1,"p":1}],"offer_dom":[],"last_incremental_price_id":0,)"
             R"("incremental_price_id":0})",
             "error: invalid value: integer `-1`, expected u64"},
        Case{R"({"contract_id":"X","bid_dom":[{"v":1.5,"p":1}],"offer_dom":[],"last_incremental_price_id":0,)"
             R"("incremental_price_id":0})",
             "error: invalid type: floating point `1.5`, expected u64"},
        Case{R"({"contract_id":"X","bid_dom":[[1]],"offer_dom":[],"last_incremental_price_id":0,"incremental_price_id":0})",
             "error: invalid length 1, expected struct MarketDataDomLevel with 2 elements"},
        Case{R"({"contract_id":"X","bid_dom":[{"p":1}],"offer_dom":[],"last_incremental_price_id":0,)"
             R"("incremental_price_id":0})",
             "error: missing field `v`"},
        Case{R"({"contract_id":"X","bid_dom":null,"offer_dom":[],"last_incremental_price_id":0,"incremental_price_id":0})",
             "error: invalid type: null, expected a sequence"},
        Case{R"({"contract_id":"X","bid_dom":[],"offer_dom":[],"last_incremental_price_id":-1,"incremental_price_id":0})",
             "error: invalid value: integer `-1`, expected u64"},
        Case{R"(["X"])", "error: invalid length 2, expected struct MarketDataDomPrice with 6 elements"},
        Case{R"(["X",{},[],[],0])", "error: invalid length 5, expected struct MarketDataDomPrice with 6 elements"},
        Case{R"([])", "error: invalid length 0, expected struct MarketDataDomPrice with 6 elements"},
        Case{R"(["X",[],[],[],0,0])", empty_depth},
        Case{"null", "error: invalid type: null, expected struct MarketDataDomPrice"}));

// JSON has no infinity, so the writer emits null. A level's `p` is a plain number and not an
// optional, so reading that null back is an error and the round trip is lossy by design of the
// types.
TEST(MarketDataDomPrice, ALevelWithANonFinitePriceIsWrittenNullAndDoesNotReadBack) {
    MarketDataDomPrice d = samples::depth();
    d.offer_dom[0].p = std::numeric_limits<double>::infinity();
    std::string text = json::write_text(d);
    // The closing bracket is part of the match, so the sample must hold exactly one offer level,
    // with a volume of 2.
    EXPECT_NE(text.find(R"("offer_dom":[{"v":2,"p":null}])"), std::string::npos);
    EXPECT_EQ(json::read_text<MarketDataDomPrice>(text).error().message, "invalid type: null, expected f64");
}

TEST(MarketDataDomPrice, DebugTextShowsTheLevels) {
    // Members are set by position: contract, empty latency, one bid level of 5 at 1.5, no offers,
    // then the two ids 0 and 1, which differ so that swapped ids would show.
    MarketDataDomPrice d{"X", {}, {{5, 1.5}}, {}, 0, 1};
    // Unlike the JSON form, which writes an empty latency as `{}`, debug text lists every unset
    // timestamp as None.
    EXPECT_EQ(json::debug_text(d),
              R"(MarketDataDomPrice { contract_id: "X", latency: PipelineTimestamps { zelk_received_ms: None, )"
              R"(sent_to_nats_ms: None, backend_received_ms: None, compute_started_ms: None, compute_finished_ms: None, )"
              R"(backend_emitted_ms: None, frontend_received_ms: None, frontend_rendered_ms: None }, )"
              R"(bid_dom: [MarketDataDomLevel { v: 5, p: 1.5 }], offer_dom: [], last_incremental_price_id: 0, )"
              R"(incremental_price_id: 1 })");
}

// ---------------------------------------------------------------------------------------
// Connection status and ping statistics

class StatusReads : public testing::TestWithParam<Case> {};

// Only the text path runs here, because the row with `{"status":3}` gets a different message from
// the value path.
TEST_P(StatusReads, FollowTheMemberRules) { EXPECT_EQ(via_text<ConnectionStatusEvent>(GetParam().body), GetParam().result); }

// Common tail of the unknown-status errors. The variants stand in the order the message lists
// them, so adding or reordering a status means changing this string.
const std::string status_list = "one of `connecting`, `connected`, `reconnecting`, `disconnected`, `failed`";

// Only `status` is required. A null `reason_code` counts as absent and is dropped on writing, and
// the trailing array elements may be missing too, so `["connecting"]` is a full event while `[]`
// fails at index 0. Keys may arrive in any order but are written with `status` first. Both enums
// also accept the single-key object form, and a name that differs only in case, such as
// `Connected`, is refused.
INSTANTIATE_TEST_SUITE_P(
    ConnectionStatusEvent, StatusReads,
    testing::Values(
        Case{R"({"status":"failed"})", R"({"status":"failed"})"},
        Case{R"({"reason_code":"ping_timeout","status":"failed"})", R"({"status":"failed","reason_code":"ping_timeout"})"},
        Case{R"({"status":"failed","reason_code":null})", R"({"status":"failed"})"},
        Case{R"({"status":{"connected":null}})", R"({"status":"connected"})"},
        Case{R"({"status":{"failed":null},"reason_code":{"pong_recovered":null}})",
             R"({"status":"failed","reason_code":"pong_recovered"})"},
        Case{R"({"status":"open"})", "error: unknown variant `open`, expected " + status_list},
        Case{R"({"status":"Connected"})", "error: unknown variant `Connected`, expected " + status_list},
        Case{R"({"status":"CONNECTED"})", "error: unknown variant `CONNECTED`, expected " + status_list},
        Case{R"({"status":3})", "error: expected value"},
        Case{R"({"status":"failed","reason_code":"timeout"})",
             "error: unknown variant `timeout`, expected one of `initial_send_error`, `local_shutdown`, "
             "`ping_send_error`, `command_send_error`, `auth_failed`, `receive_error`, `peer_closed`, "
             "`connect_error`, `ping_timeout`, `pong_recovered`"},
        Case{R"({})", "error: missing field `status`"},
        Case{R"(["connecting"])", R"({"status":"connecting"})"},
        Case{R"(["connecting",null])", R"({"status":"connecting"})"},
        Case{R"({"status":"reconnecting","relaunch":{"attempt":1,"limit":3,"given_up":false}})",
             R"({"status":"reconnecting","relaunch":{"attempt":1,"limit":3,"given_up":false}})"},
        Case{R"([])", "error: invalid length 0, expected struct ConnectionStatusEvent with 3 elements"},
        Case{"null", "error: invalid type: null, expected struct ConnectionStatusEvent"}));

TEST(ConnectionStatusEvent, TheValuePathAndDebugText) {
    // A parsed value already knows that 3 is an integer and can name it, whereas the text reader
    // reports just "expected value" for the same body.
    EXPECT_EQ(via_value<ConnectionStatusEvent>(R"({"status":3})"),
              "error: invalid type: integer `3`, expected string or map");
    // Going through a JSON value loses the declaration order: `reason_code` comes out ahead of
    // `status`, the reverse of what writing the record directly gives.
    EXPECT_EQ(json::write_text(json::write_value(samples::status_event())),
              R"({"reason_code":"ping_timeout","status":"failed"})");
    // Debug text uses the CamelCase variant names and keeps absent members as None, where the JSON
    // text has snake_case names and leaves them out.
    EXPECT_EQ(json::debug_text(samples::status_event()),
              "ConnectionStatusEvent { status: Failed, reason_code: Some(PingTimeout), relaunch: None }");
    // The initialiser stops after the second member, so `relaunch` takes its default and must
    // print as None.
    EXPECT_EQ(json::debug_text(ConnectionStatusEvent{ConnectionStatus::connected, std::nullopt}),
              "ConnectionStatusEvent { status: Connected, reason_code: None, relaunch: None }");
    EXPECT_EQ(json::debug_text(ConnectionReasonCode::peer_closed), "PeerClosed");
}

class PingReads : public testing::TestWithParam<Case> {};

// Both counters are plain unsigned integers, so the rows mostly probe number handling and missing
// members.
TEST_P(PingReads, FollowTheMemberRules) { EXPECT_EQ(via_text<WsPingStatsEvent>(GetParam().body), GetParam().result); }

// Neither member has a default: `{}` reports `rtt_ms`, the first in declaration order, and `[5]`
// stops at index 1. A fractional round-trip time such as 1.5 is rejected, not rounded.
INSTANTIATE_TEST_SUITE_P(
    WsPingStatsEvent, PingReads,
    testing::Values(Case{R"({"missed_pongs":0,"rtt_ms":0})", R"({"rtt_ms":0,"missed_pongs":0})"},
                    Case{R"({"rtt_ms":12})", "error: missing field `missed_pongs`"},
                    Case{R"({})", "error: missing field `rtt_ms`"},
                    Case{R"({"rtt_ms":1,"missed_pongs":-1})", "error: invalid value: integer `-1`, expected u64"},
                    Case{R"({"rtt_ms":1.5,"missed_pongs":0})", "error: invalid type: floating point `1.5`, expected u64"},
                    Case{R"([5,1])", R"({"rtt_ms":5,"missed_pongs":1})"},
                    Case{R"([5])", "error: invalid length 1, expected struct WsPingStatsEvent with 2 elements"}));

}  // namespace
