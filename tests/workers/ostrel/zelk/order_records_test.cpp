/*
 * Checks how order records from ZELK response frames are decoded and converted to the common
 * Order. Helpers build a frame from a set of required members plus the extras of a case, decode it
 * as an outright or a strategy record and pass it to to_order with a table of enum codes. The
 * result is compared as written JSON, or as the error message if decoding failed, so one string
 * covers both outcomes. The tests go from defaults and type checks through the positional form to
 * single conversion rules and the ways in which strategy orders differ.
 */
#include <gtest/gtest.h>

#include <string>

#include "workers/ostrel/adapters/zelk/domain/trade_order_dm.hpp"
#include "workers/ostrel/adapters/zelk/response.hpp"
#include "zelk_fixtures.hpp"

namespace {

using namespace ostrel::adapters::zelk;
namespace json = vozira_shared::json;

// The "U1|" prefix of order_id matters: the conversion tests expect it to be put before related
// order ids that have none. An extra may repeat one of these names, and the expected results then
// follow the extra's value, as with lots.
constexpr std::string_view required_members =
    R"("exchange_name":"EXA","contract_name":"ABC","contract_date":"202406","order_id":"U1|1001",)"
    R"("order_status":5,"order_type":3,"order_side":2,"lots":5,"client_order_id":"U1|1765")";

// The type and result are pasted in unescaped, so result must already be JSON text.
std::string frame_text(std::string_view type, const std::string& result) {
    return R"({"type":")" + std::string(type) + R"(","response_code":0,"result":)" + result + "}";
}

std::string result_with(const std::string& members) { return zelk_fixtures::members_with(required_members, members); }

// Z selects the record type, and with it the decoding rules and the to_order overload. A decode
// failure is returned before any conversion takes place.
template <class Z>
ostrel::Result<Order, ApiError> order_from(const std::string& extra,
                                           const ZelkEnumCodes& codes = zelk_fixtures::sample_codes()) {
    std::string text = frame_text("pbOrderInfo", result_with(extra));
    auto z = handle_zelk_response_typed<Z>(ZelkDocument::parse(text).value(), ErrorCode::unchecked("ZELK1102"));
    if (!z) return std::move(z).error();
    return to_order(codes, *z);
}

std::string outright(const std::string& extra, const ZelkEnumCodes& codes = zelk_fixtures::sample_codes()) {
    auto o = order_from<ZelkTradeOrder>(extra, codes);
    return o ? json::write_text(*o) : o.error().error_msg;
}

std::string strategy(const std::string& extra) {
    auto o = order_from<ZelkStrategyTradeOrder>(extra);
    return o ? json::write_text(*o) : o.error().error_msg;
}

// The written member `key` of the outright order, or the decode failure.
std::string member_of(const std::string& written, std::string_view key) {
    // A written order starts with a brace and an error message does not, so a failed decode is
    // passed on and appears in the caller's comparison.
    if (!written.starts_with('{')) return written;
    // The quotes and the colon belong to the marker, so that looking for price does not stop at
    // price1.
    std::string marker = "\"" + std::string(key) + "\":";
    auto at = written.find(marker);
    if (at == std::string::npos) return "absent";
    auto parsed = json::parse(written).value();
    std::string text;
    // Relies on the key being a top-level member, since the result of find is dereferenced
    // unchecked. The value is written back as JSON, so strings keep their quotes: "buy" is
    // returned with them and 3 without.
    json::TextWriter(text).value(*parsed.get_if<json::JsonObject>()->find(key));
    return text;
}

// Compares the full text, so member order counts too. Codes 5, 3 and 2 become part_filled, limit
// with gtc, and sell. The remaining quantity is 5 - 0 = 5. Absent members become empty strings,
// zeros or false, or are left out, as price is.
TEST(ZelkOrderRecords, RequiredMembersAloneMapWithDefaults) {
    EXPECT_EQ(outright(""),
              R"({"contract_id":"EXA\\ABC\\202406","api_id":"","user_id":"","trader_account":"","exchange_name":"EXA",)"
              R"("contract_name":"ABC","contract_date":"202406","order_id":"U1|1001","side":"sell","qty":5.0,)"
              R"("price1":"","order_type":"limit","time_in_force":"gtc","canonical_open_close":"open",)"
              R"("status":"part_filled","status_code":5,"order_side":2,"lots":5,"amount_filled":0,"remaining_qty":5,)"
              R"("client_order_id":"U1|1765","good_till_date":"","open_close":0,"hedge_flag":0,)"
              R"("upstream_open_close":0,"is_fixed_price":false,"min_volume":0,"exchange_update_time":"","latency":{}})");
}

// Null is accepted for api_id and price_2 but refused for exchange_name and amount_filled.
// Integers must be written as such and fit in 32 bits: 2.0 is refused, and so is 3000000000, which
// is above 2147483647. A client_order_id may have blanks around it but not consist of them; the
// last case includes the ideographic space U+3000.
TEST(ZelkOrderRecords, AcceptAndRejectDecisions) {
    const std::pair<std::string, std::string> cases[] = {
        {R"("api_id":null)", "ok"},
        {R"("price_2":null)", "ok"},
        {R"("price_1":"4123.5")", "ok"},
        {R"("is_fixed_price":true)", "ok"},
        {R"("st_group":"G")", "ok"},
        {R"("client_order_id":" A1 ")", "ok"},
        {R"("price_1":4123.5)", "price_1: invalid type: floating point `4123.5`, expected a string"},
        {R"("lots":2.0)", "lots: invalid type: floating point `2.0`, expected i32"},
        {R"("lots":"2")", "lots: invalid type: string \"2\", expected i32"},
        {R"("lots":3000000000)", "lots: invalid value: integer `3000000000`, expected i32"},
        {R"("is_fixed_price":1)", "is_fixed_price: invalid type: integer `1`, expected a boolean"},
        {R"("amount_filled":null)", "amount_filled: invalid type: null, expected i32"},
        {R"("exchange_name":null)", "exchange_name: invalid type: null, expected a string"},
        {R"("fok_fak":7)", "fok_fak: invalid type: integer `7`, expected a string"},
        {"\"client_order_id\":\"  \xE3\x80\x80\"", "client_order_id: expected a non-empty string"},
    };
    for (const auto& [member, expected] : cases) {
        std::string result = result_with(member);
        std::string text = frame_text("pbOrderInfo", result);
        auto z = handle_zelk_response_typed<ZelkTradeOrder>(ZelkDocument::parse(text).value(), ErrorCode::unchecked("ZELK1102"));
        std::string outcome = "ok";
        if (!z) {
            const std::string prefix = "failed to decode ZELK response payload for ZelkTradeOrder at ";
            // Cuts the common prefix so that the table lists just the path and reason. A message
            // without the prefix is kept whole and fails the comparison visibly.
            outcome = z.error().error_msg.substr(z.error().error_msg.starts_with(prefix) ? prefix.size() : 0);
            EXPECT_EQ(z.error().error_code, "ZELK1102");
        }
        EXPECT_EQ(outcome, expected) << member;
    }
}

// An array is read by position, with client_order_id at index 18, so 19 elements are enough and
// the later ones take defaults. The second array has 11 elements. Indexes 11 to 17 may be missing,
// and the error names 18, the first position that can't be defaulted, rather than the array's real
// length.
TEST(ZelkOrderRecords, PositionalFormAndShortArrays) {
    auto read = [](const std::string& result) -> std::string {
        std::string text = frame_text("pbOrderInfo", result);
        auto z = handle_zelk_response_typed<ZelkTradeOrder>(ZelkDocument::parse(text).value(), ErrorCode::unchecked("ZELK1102"));
        return z ? "ok " + z->client_order_id.text : z.error().error_msg;
    };
    EXPECT_EQ(read(R"(["a","u","T","EXA","ABC","2406","O1",1,2,1,3,0,"1","2","","","","","C1"])"), "ok C1");
    EXPECT_EQ(read(R"(["a","u","T","EXA","ABC","2406","O1",1,2,1,3])"),
              "failed to decode ZELK response payload for ZelkTradeOrder at <root>: invalid length 18, expected struct "
              "ZelkTradeOrder with 42 elements");
    EXPECT_EQ(read("7"),
              "failed to decode ZELK response payload for ZelkTradeOrder at <root>: invalid type: integer `7`, expected "
              "struct ZelkTradeOrder");
}

// With an empty code table the canonical members disappear while the raw codes are still written,
// so an unmapped code does not fail the order. The last check uses the sample table, where
// open_close 2 is close_today.
TEST(ZelkOrderRecords, WithoutMappingsCodesTravelAndCanonicalValuesAreAbsent) {
    std::string written = outright(R"("open_close":2,"hedge_flag":1)", ZelkEnumCodes());
    for (auto key : {"side", "status", "order_type", "time_in_force", "canonical_open_close", "canonical_hedge_flag"})
        EXPECT_EQ(member_of(written, key), "absent") << key;
    EXPECT_EQ(member_of(written, "status_code"), "5");
    EXPECT_EQ(member_of(written, "open_close"), "2");
    EXPECT_EQ(member_of(outright(R"("open_close":2,"hedge_flag":1)"), "canonical_open_close"), R"("close_today")");
}

TEST(ZelkOrderRecords, ConversionRules) {
    // Remaining quantity is lots minus filled, with a floor of 0: 5 - 2 = 3, but 5 - 7 gives 0.
    // For lots -2147483648 and 1 filled the difference does not fit in 32 bits, and the member is
    // left out. Price text must be a plain number, without a leading space or hex form. "INF" does
    // parse, but JSON has no infinity, so null is written. A related_order that is present but
    // blank still takes precedence over related_order_id, so the result is absent.
    const std::tuple<std::string, std::string_view, std::string> cases[] = {
        {R"("order_status":7)", "status", "absent"},  // "Partially Filled" is no canonical status
        {R"("order_status":-1)", "status", R"("rejected")"},
        {R"("order_status":99)", "status", "absent"},
        {R"("order_type":2)", "time_in_force", R"("day")"},
        {R"("order_type":16)", "order_type", R"("parked_stop_limit")"},
        {R"("order_type":16)", "time_in_force", R"("gtc")"},
        {R"("order_side":1)", "side", R"("buy")"},
        {R"("amount_filled":2)", "remaining_qty", "3"},
        {R"("amount_filled":7)", "remaining_qty", "0"},
        {R"("lots":0)", "qty", "absent"},
        {R"("lots":-2147483648,"amount_filled":1)", "remaining_qty", "absent"},
        {R"("price_1":"4123.5")", "price", "4123.5"},
        {R"("price_1":" 4123.5")", "price", "absent"},
        {R"("price_1":"0x10")", "price", "absent"},
        {R"("price_1":"INF")", "price", "null"},
        {R"("price_2":"")", "price2", "absent"},
        {R"("submit_time":"09:00")", "timestamp", R"("09:00")"},
        {R"("submit_time":"09:00")", "last_updated_time", "absent"},
        {R"("related_order":" 998 ")", "related_order_id", R"("U1|998")"},
        {R"("related_order":"U2|998")", "related_order_id", R"("U2|998")"},
        {R"("related_order_id":"997")", "related_order_id", R"("U1|997")"},
        {R"("related_order":"  ","related_order_id":"997")", "related_order_id", "absent"},
        {R"("non_exec_reason":"  ")", "non_exec_reason", R"("  ")"},
        {"\"exchange_update_time\":\" 10:00\xE2\x80\x83\"", "exchange_update_time", R"("10:00")"},
        {R"("broker_contract_symbol":"")", "broker_contract_symbol", R"("")"},
    };
    for (const auto& [extra, key, expected] : cases) EXPECT_EQ(member_of(outright(extra), key), expected) << extra;
    // With no prefix before the bar, or no bar at all, there is nothing to add and the related id
    // stays as it is.
    EXPECT_EQ(normalize_related_order_id("1001", "998"), "998");
    EXPECT_EQ(normalize_related_order_id("|1001", "998"), "998");
}

// Strategy records carry open_close and hedge_flag as lists, and the first element counts: [1,0]
// becomes 1, close. A blank non_exec_reason gives way to pause_reason, whereas an outright order
// keeps the blank text. st_group becomes order_reference and min_vol becomes min_volume. The
// api_id and fok_fak given here do not reach the output, and the related order id is the order's
// own.
TEST(ZelkStrategyOrderRecords, LegListsAndTheirOwnMembers) {
    EXPECT_EQ(strategy(R"("open_close":[1,0],"hedge_flag":[2],"st_group":"G7","pause_reason":"paused",)"
                       R"("non_exec_reason":" ","time_in_force":null,"min_vol":4,"api_id":"x","fok_fak":"y")"),
              R"({"contract_id":"EXA\\ABC\\202406","user_id":"","trader_account":"","exchange_name":"EXA",)"
              R"("contract_name":"ABC","contract_date":"202406","order_id":"U1|1001","side":"sell","qty":5.0,)"
              R"("price1":"","order_type":"limit","time_in_force":"gtc","canonical_open_close":"close",)"
              R"("canonical_hedge_flag":"hedge","status":"part_filled","status_code":5,"order_side":2,"lots":5,)"
              R"("amount_filled":0,"remaining_qty":5,"non_exec_reason":"paused","client_order_id":"U1|1765",)"
              R"("good_till_date":"","open_close":1,"hedge_flag":2,"upstream_open_close":1,"is_fixed_price":false,)"
              R"("min_volume":4,"order_reference":"G7","related_order_id":"U1|1001","exchange_update_time":"",)"
              R"("latency":{}})");
    // Without a list there is no first element, so the member is left out instead of defaulting to
    // 0 as in an outright order.
    EXPECT_EQ(member_of(strategy(""), "open_close"), "absent");
    EXPECT_EQ(member_of(strategy(R"("related_order":"  ","related_order_id":"997")"), "related_order_id"),
              R"("U1|1001")");
    EXPECT_EQ(strategy(R"("open_close":null)"),
              "failed to decode ZELK response payload for ZelkStrategyTradeOrder at open_close: invalid type: null, "
              "expected a sequence");
    // A bad element refuses the record even when it is not the first, and the path gives its
    // index.
    EXPECT_EQ(strategy(R"("hedge_flag":[1,"2"])"),
              "failed to decode ZELK response payload for ZelkStrategyTradeOrder at hedge_flag[1]: invalid type: "
              "string \"2\", expected i32");
}

}  // namespace
