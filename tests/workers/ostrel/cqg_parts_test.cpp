// The CQG adapter's pure parts: the envelope's decoder (merges, skips, member-named
// errors, nesting bound) and encoder, the accounts report, and the logon's URL, base
// time, validation and keepalive pieces.

#include <gtest/gtest.h>

#include <string>

#include "workers/ostrel/adapters/cqg/domain/accounts.hpp"
#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"
#include "workers/ostrel/adapters/cqg/session/logon.hpp"
#include "workers/ostrel/adapters/cqg/session/runtime.hpp"
#include "workers/ostrel/adapters/cqg/ws_event_handler/server_msg.hpp"

namespace {

using namespace ostrel::adapters::cqg;

// Hand-made wire bytes: a varint, and a length-delimited entry of field `number`.
std::string varint(std::uint64_t value) {
    // Seven bits go into each byte, lowest first. 300 leaves 0x2C in the low bits and 2 above
    // them, giving 0xAC 0x02. The loop body runs before its test so that 0 still yields one byte.
    std::string out;
    do {
        auto byte = static_cast<char>(value & 0x7F);
        value >>= 7;
        // The value has been shifted already, so this asks whether more bytes follow; the last
        // byte keeps its top bit clear, which is how a reader finds the end.
        if (value) byte = static_cast<char>(byte | 0x80);
        out.push_back(byte);
    } while (value);
    return out;
}
std::string entry(std::uint32_t number, const std::string& body) {
    // The key packs the field number above a three-bit wire type, here 2 for length-delimited.
    // Field 100 gives 802, written as the bytes 0xA2 0x06. The length counts the body alone.
    return varint((std::uint64_t{number} << 3) | 2) + varint(body.size()) + body;
}
// Strings and nested messages look the same on the wire; the separate name just tells the reader
// which one is meant.
std::string text_field(std::uint32_t number, const std::string& text) { return entry(number, text); }
// Wire type 0 marks a varint, so the shifted number is already the whole key.
std::string uint_field(std::uint32_t number, std::uint64_t value) { return varint(std::uint64_t{number} << 3) + varint(value); }
// `depth` start groups of field 15, closed again: an unknown field nested that deep.
std::string nested_groups(int depth) {
    // Wire type 3 opens a group and 4 closes it. The groups share one field number, so writing the
    // openings first and the closings after them gives balanced nesting.
    std::string out;
    for (int i = 0; i < depth; ++i) out += varint((15u << 3) | 3);
    for (int i = 0; i < depth; ++i) out += varint((15u << 3) | 4);
    return out;
}

TEST(CqgEnvelope, DecodesMergesAndSkipsAsTheWireSays) {
    EXPECT_EQ(decode_server_msg("")->ByteSizeLong(), 0u) << "an empty message";

    // Two logon results merge field by field; two reports make a list; fields 6 and 7 are skipped.
    const std::string bytes = entry(100, uint_field(1, 5)) + entry(6, "x") + uint_field(7, 9) +
                              entry(100, text_field(3, "tok")) + entry(1, uint_field(1, 1)) + entry(1, uint_field(1, 7));
    auto message = decode_server_msg(bytes);
    ASSERT_TRUE(message) << message.error().text;
    // The code comes from the first entry of field 100 and the token from the second, although
    // other fields lie between them. A decoder that replaced the earlier entry would lose the 5.
    EXPECT_EQ(message->logon_result().result_code(), 5u);
    EXPECT_EQ(message->logon_result().session_token(), "tok");
    ASSERT_EQ(message->information_reports_size(), 2);
    EXPECT_EQ(message->information_reports(1).id(), 7u);
    // Twenty levels must pass here, while the refusal test below uses 120, so the bound has to lie
    // between the two.
    EXPECT_TRUE(decode_server_msg(entry(1, nested_groups(20)))) << "modest nesting reads";
}

TEST(CqgEnvelope, RefusesBadInputNamingTheEnvelopeAndMember) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string named;
    };
    // Each input is paired with text its error must contain. The truncated key has two bytes that
    // both announce another one; the oversized key is a complete varint whose value needs more
    // than 32 bits; the truncated member promises ten bytes and brings three. The malformed member
    // is framed correctly, so the error arises inside its body.
    const std::vector<Case> cases{
        {"a member with the wrong wire type", uint_field(100, 0), "ServerMsg.logon_result"},
        {"field number 0", uint_field(0, 1), "ServerMsg: field number 0"},
        {"wire type 6", varint((9u << 3) | 6), "ServerMsg: invalid wire type 6"},
        {"wire type 7", varint((9u << 3) | 7), "ServerMsg: invalid wire type 7"},
        {"a truncated key", "\xff\xff", "ServerMsg: truncated field key"},
        {"a key over 32 bits", varint(std::uint64_t{1} << 35 | 2), "ServerMsg: field key out of range"},
        {"a truncated member", varint((104u << 3) | 2) + varint(10) + "abc", "ServerMsg.user_messages"},
        {"a malformed member", entry(107, "\xff"), "ServerMsg.ping"},
        {"nesting over the limit", entry(1, nested_groups(120)), "ServerMsg.information_reports"},
    };
    for (const auto& c : cases) {
        auto message = decode_server_msg(c.bytes);
        // This stops the test on a wrongly accepted input, since the next line reads an error that
        // exists only after a refusal.
        ASSERT_FALSE(message) << c.name;
        EXPECT_NE(message.error().text.find(c.named), std::string::npos) << c.name << ": " << message.error().text;
    }
}

TEST(CqgEnvelope, EncodesMembersInFieldOrderAndNumbersRequests) {
    ClientMsg message;
    // Descending ids show that list entries keep the order they were added in and are not sorted.
    for (std::uint32_t id : {4, 3, 2, 1}) message.add_information_requests()->set_id(id);
    // Touching the member makes it present although nothing in it is set, so it must still be
    // encoded, as a key with length zero.
    message.mutable_logoff();
    auto bytes = encode_client_msg(message);
    ASSERT_TRUE(bytes);
    // The expected bytes come from the hand-made helpers, so the encoder is not checked against
    // itself.
    std::string expected;
    for (std::uint32_t id : {4, 3, 2, 1}) expected += entry(1, uint_field(1, id));
    expected += entry(102, "");
    EXPECT_EQ(*bytes, expected);

    auto first = next_request_id();
    // Compared with the previous id and not with a fixed number, because the counter lives as long
    // as the process and its start here depends on what ran before.
    EXPECT_EQ(next_request_id(), first + 1);
}

ServerMsg accounts_answer(std::uint32_t status, const std::vector<std::vector<std::pair<int, std::string>>>& brokerages) {
    ServerMsg message;
    // A report with another id comes first, so a parser that simply took the first report would
    // fail; the answer is the one with id 1.
    message.add_information_reports()->set_id(7);
    auto& report = *message.add_information_reports();
    report.set_id(1);
    report.set_status_code(status);
    // Each inner list becomes a brokerage with one sales series. With no lists the accounts report
    // is never created, which leaves a refusal with a status alone.
    for (const auto& accounts : brokerages) {
        auto& series = *report.mutable_accounts_report()->add_brokerages()->add_sales_series();
        for (const auto& [id, number] : accounts) {
            auto& account = *series.add_accounts();
            account.set_account_id(id);
            account.set_brokerage_account_number(number);
        }
    }
    return message;
}

TEST(CqgAccounts, ReadTheAnswerInWalkOrderOrItsRefusal) {
    auto message = accounts_answer(99, {{{5, " A "}, {6, " "}}, {{7, "A"}, {8, "A"}}});
    auto numbers = parse_accounts_from_server_msg(message);
    // The result has two layers: the outer one tells whether the request was refused, the inner
    // one whether this message held the answer at all.
    ASSERT_TRUE(numbers && *numbers);
    EXPECT_EQ(**numbers, (std::vector<std::string>{" A ", "A", "A"}));
    auto accounts = parse_trade_accounts_from_server_msg(message);
    ASSERT_TRUE(accounts && *accounts);
    // Account 6 has a blank number and is dropped, so index 1 is account 7 and not 6.
    EXPECT_EQ((**accounts)[1], (CqgTradeAccount{"A", 7}));

    auto refused = accounts_answer(100, {});
    refused.mutable_information_reports(1)->set_text_message("");
    auto error = parse_accounts_from_server_msg(refused);
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error().error_msg, "") << "CQG's text, even empty";
    EXPECT_EQ(error.error().error_key, "AU0110.accountsRequestFailed");

    ServerMsg other;
    other.add_information_reports()->set_id(7);
    EXPECT_FALSE(parse_accounts_from_server_msg(other).value()) << "not the answer: the wait goes on";
    // A user message ends the wait with an error even though the report beside it is not the
    // answer, and the first of several texts is used.
    other.add_user_messages()->set_text("first");
    other.add_user_messages()->set_text("second");
    EXPECT_EQ(parse_trade_accounts_from_server_msg(other).error().error_msg, "first");
}

TEST(CqgLogon, BuildsTheWebSocketUrl) {
    const std::vector<std::tuple<std::string, std::uint16_t, std::string>> cases{
        {"  host.example//  ", 443, "wss://host.example:443"},
        {"host.example", 0, "wss://host.example"},
        {"ws://127.0.0.1:9000", 1, "ws://127.0.0.1:9000"},
        {"WSS://host", 5, "wss://WSS://host:5"},
        {"wss://host/api/v1", 8443, "wss://host:8443/api/v1"},
        {"", 7, "wss://:7"},
        {"ws://host:", 7, "ws://host:"},
    };
    for (const auto& [ip, port, url] : cases) EXPECT_EQ(build_cqg_ws_url({ip, port}), url) << ip;
}

TEST(CqgLogon, ReadsTheBaseTime) {
    const auto instant = std::optional<std::int64_t>(1767323045000);  // 2026-01-02T03:04:05Z
    EXPECT_EQ(parse_cqg_base_time_millis("2026-01-02T03:04:05Z"), instant);
    EXPECT_EQ(parse_cqg_base_time_millis("2026-01-02T03:04:05"), instant);
    // The offset is taken off, 05:04:05 at +02:00 being 03:04:05 UTC, and the fraction adds 250
    // ms.
    EXPECT_EQ(parse_cqg_base_time_millis("2026-01-02T05:04:05.250+02:00"), *instant + 250);
    // This lies half a millisecond before the epoch, so -0.5 becomes 0; rounding down would give
    // -1.
    EXPECT_EQ(parse_cqg_base_time_millis("1969-12-31T23:59:59.9995Z"), std::optional<std::int64_t>(0))
        << "toward zero";
    // A time without an offset is accepted above in whole seconds, but not with a fraction.
    for (const char* none : {"2026-01-02T03:04:05.5", " 2026-01-02T03:04:05Z", "", "2026-02-30T00:00:00Z"})
        EXPECT_EQ(parse_cqg_base_time_millis(none), std::nullopt) << none;
}

TEST(CqgLogon, ChecksTheRequestAndBuildsItsMessages) {
    EXPECT_EQ(validate_login_request({" ", " ", {}}).error().error_code, "US0001") << "the username first";
    EXPECT_EQ(validate_login_request({"u", "\t", {}}).error().error_code, "US0002");
    EXPECT_TRUE(validate_login_request({" u ", "p", {}}));
    EXPECT_EQ(build_logon_message({" u ", "p w", {}}).logon().user_name(), " u ") << "not trimmed";
    const auto accounts = build_accounts_request_message();
    // The flag is false yet must be present on the wire, so presence is tested and not the value.
    EXPECT_TRUE(accounts.information_requests(0).accounts_request().has_include_details());
    EXPECT_FALSE(accounts.information_requests(0).has_subscribe());
}

TEST(CqgKeepalive, MeasuresPongsAndCqgPings) {
    // The time is written highest byte first in exactly eight bytes.
    EXPECT_EQ(keepalive_ping_payload(0x0102030405060708), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    EXPECT_EQ(keepalive_pong_rtt(keepalive_ping_payload(1000), 1250), 250u);
    EXPECT_EQ(keepalive_pong_rtt(std::string(7, '\0'), 10), std::nullopt);
    EXPECT_EQ(keepalive_pong_rtt(std::string(9, '\0'), 10), std::nullopt);
    // The length is passed because the text holds zero bytes, which would otherwise end the string
    // at the first of them.
    EXPECT_EQ(keepalive_pong_rtt(std::string("\x80\0\0\0\0\0\0\0", 8), 10), std::nullopt) << "top bit set";
    EXPECT_EQ(keepalive_pong_rtt(keepalive_ping_payload(2000), 1000), std::nullopt) << "later than now";
    EXPECT_EQ(cqg_ping_rtt(0, 100), std::nullopt);
    EXPECT_EQ(cqg_ping_rtt(200, 100), std::nullopt);
    EXPECT_EQ(cqg_ping_rtt(40, 100), 60);

    // auto copies the entry out of the temporary message; a reference would dangle after this
    // line.
    auto subscription = build_trade_subscription({{"a", -1}, {"b", 4}}, 123).trade_subscriptions(0);
    EXPECT_EQ(subscription.id(), 123u);
    ASSERT_EQ(subscription.account_ids_size(), 1);
    EXPECT_TRUE(subscription.has_confirmed_positions_only()) << "false, written";
    // With no usable account the subscription itself remains, with an empty account list.
    EXPECT_EQ(build_trade_subscription({{"a", -1}}, 1).trade_subscriptions(0).account_ids_size(), 0);
}

}  // namespace
