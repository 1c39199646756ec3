/*
 * Feeds hand-written ZELK frames through parsing, typed decoding and mapping, and compares the
 * JSON text or error message that comes out. The helpers at the top wrap a bare result in a full
 * frame and flatten a failure at a later stage into a string, so one comparison covers success and
 * refusal alike. Price records come first, then the decimals read from the raw frame, then depth
 * records. The last test runs the same texts with the result's syntax checked at two different
 * moments and requires equal outcomes. The tests share no state: frames are built afresh for each
 * call.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "workers/ostrel/adapters/zelk/domain/market_data_dom_dm.hpp"
#include "workers/ostrel/adapters/zelk/domain/market_data_price_dm.hpp"
#include "workers/ostrel/adapters/zelk/response.hpp"

namespace {

using namespace ostrel::adapters::zelk;
namespace json = vozira_shared::json;

// Unwraps the parse at once, so it suits syntactically valid text; malformed text goes through
// tick_outcome, which looks at the parse result first.
ZelkDocument frame_of(const std::string& text) { return ZelkDocument::parse(text).value(); }

// The result is spliced in as it stands, so callers pass JSON text, quotes and braces included.
// The integer response_code 0 is what lets the frame through to decoding; other spellings of it
// are refused further down.
std::string pushed(const std::string& result) {
    return R"({"type":"MarketDataPrice","response_code":0,"result":)" + result + "}";
}

// The written price record, or the decode error's message.
std::string price_outcome(const std::string& result) {
    std::string text = pushed(result);
    // The second argument is the code a rejected response carries. These frames have response_code
    // 0, so a failure here comes from decoding the result, and its message names the member at
    // fault.
    auto price = handle_zelk_response_typed<ZelkMarketDataPrice>(frame_of(text), "ZELK0002");
    if (!price) return price.error().error_msg;
    auto mapped = into_market_data_price(*price);
    // A mapping failure is returned as its code, not its message, so it can't be mistaken for a
    // decode failure in an expectation.
    if (!mapped) return mapped.error().error_code;
    return json::write_text(*mapped);
}

// The depth mapping returns its record directly, so decoding is the one step that can fail here.
std::string dom_outcome(const std::string& result) {
    std::string text = pushed(result);
    auto dom = handle_zelk_response_typed<ZelkMarketDataDomPrice>(frame_of(text), "ZELK0002");
    if (!dom) return dom.error().error_msg;
    return json::write_text(to_market_data_dom_price(*dom));
}

// Needs the frame as well as the record: a decoded price is a number and no longer tells how many
// digits were written, as with "4235.50". A decode failure comes back as its message, so "none"
// means the record was read but gave no count.
std::string decimals(const std::string& text) {
    ZelkDocument frame = frame_of(text);
    auto price = handle_zelk_response_typed<ZelkMarketDataPrice>(frame, "ZELK0002");
    if (!price) return price.error().error_msg;
    auto places = price_decimals_from_raw(frame, *price);
    return places ? std::to_string(*places) : "none";
}

// Members absent from the message fall into two groups: last_price, change and volume become zero,
// the others null. The prices print as 0.0 and the volume as 0, since the comparison is on exact
// text.
TEST(ZelkPriceRecords, OnlyTheContractMapsToZerosAndNulls) {
    EXPECT_EQ(price_outcome(R"({"contract_id":"SGX\\FEF\\202606"})"),
              R"({"contract_id":"SGX\\FEF\\202606","latency":{},"last_price":0.0,"change":0.0,"volume":0,)"
              R"("last_vol":null,"bid_price":null,"offer_price":null,"bid_volume":null,"offer_volume":null,)"
              R"("open":null,"close":null,"high":null,"low":null,"limit_up":null,"limit_down":null,)"
              R"("prev_settlement":null,"settlement":null,"open_interest":null,"trading_day":null,"timestamp":null,)"
              R"("instrument_status_value":null,"instrument_status":null})");
}

// Shows where values end up: max.p becomes limit_up, min.p limit_down, and status value 0 gives
// instrument_status true. The change is last minus prev_sett, 100.3 - 100.1; doubles don't give
// exactly 0.2 there, so the expected 0.2 also pins the rounding. Quoted and bare prices are mixed,
// blanks around " 100.3 " are dropped, and the unknown member x is ignored.
TEST(ZelkPriceRecords, FullMessageMapsEveryMember) {
    EXPECT_EQ(price_outcome(R"({"contract_id":"C","instrument_status_value":0,"last":{"p":" 100.3 ","v":3},)"
                            R"("bid":{"p":"100.25","v":12},"offer":{"p":100.5,"v":7},"max":{"p":110,"v":9},)"
                            R"("min":{"p":90.0},"o":99,"c":98.5,"h":101,"l":97,"prev_sett":100.1,"sett":100,)"
                            R"("vol":1234,"timestamp":"t","tradeday":"20260301","open_interest":98765,"x":[1]})"),
              R"({"contract_id":"C","latency":{},"last_price":100.3,"change":0.2,"volume":1234,"last_vol":3,)"
              R"("bid_price":100.25,"offer_price":100.5,"bid_volume":12,"offer_volume":7,"open":99.0,"close":98.5,)"
              R"("high":101.0,"low":97.0,"limit_up":110.0,"limit_down":90.0,"prev_settlement":100.1,)"
              R"("settlement":100.0,"open_interest":98765,"trading_day":"20260301","timestamp":"t",)"
              R"("instrument_status_value":0,"instrument_status":true})");
}

TEST(ZelkPriceRecords, AcceptAndRejectDecisions) {
    // Takes the price as raw JSON, so a string case brings its own quotes.
    auto last_price = [](const std::string& p) {
        std::string out = price_outcome(R"({"contract_id":"C","last":{"p":)" + p + "}}");
        auto at = out.find("\"last_price\":");
        // 13 is the length of "last_price": with its quotes and colon, so the cut starts at the
        // value and ends before the next comma: from "last_price":101.5,"change" it takes 101.5.
        // An error message lacks that key and is returned whole.
        return at == std::string::npos ? out : out.substr(at + 13, out.find(',', at) - at - 13);
    };
    // Blank strings and null count as no price and give 0.0. Other strings must be one finite
    // decimal number: NaN, nan(1) and the hexadecimal 0x1p3 are refused although C's strtod would
    // read them. A value of another type, such as true, has its own message. The literal with the
    // white space is split in two because a hexadecimal escape would otherwise swallow the digits
    // of 101.5.
    const std::pair<std::string, std::string> cases[] = {
        {R"("101.5")", "101.5"},
        {"\"\xE3\x80\x80" "101.5\\t\"", "101.5"},  // Unicode white space around
        {R"("  ")", "0.0"},
        {"null", "0.0"},
        {R"("+1e2")", "100.0"},
        {R"("abc")", "failed to decode ZELK response payload for ZelkMarketDataPrice at last.p: expected finite string price"},
        {R"("NaN")", "failed to decode ZELK response payload for ZelkMarketDataPrice at last.p: expected finite string price"},
        {"\"nan(1)\"", "failed to decode ZELK response payload for ZelkMarketDataPrice at last.p: expected finite string price"},
        {R"("0x1p3")", "failed to decode ZELK response payload for ZelkMarketDataPrice at last.p: expected finite string price"},
        {R"("1 2")", "failed to decode ZELK response payload for ZelkMarketDataPrice at last.p: expected finite string price"},
        {"true", "failed to decode ZELK response payload for ZelkMarketDataPrice at last.p: expected numeric or string price"},
    };
    for (const auto& [p, expected] : cases) EXPECT_EQ(last_price(p), expected) << p;

    // The plain prices such as o are stricter than the p of a level: a quoted number is a type
    // error here.
    EXPECT_EQ(price_outcome(R"({"contract_id":"C","o":"99"})"),
              R"(failed to decode ZELK response payload for ZelkMarketDataPrice at o: invalid type: string "99", expected f64)");
    // A negative open interest decodes but doesn't fit the record, so it becomes null instead of
    // failing the message.
    EXPECT_EQ(price_outcome(R"({"contract_id":"C","open_interest":-5})").find("\"open_interest\":null") != std::string::npos,
              true);
    // 18446744073709551616 is 2 to the 64th, one more than an unsigned 64-bit integer holds; it
    // too becomes null, because the value is decoded as a wider i128 first.
    EXPECT_EQ(price_outcome(R"({"contract_id":"C","open_interest":18446744073709551616})").find("\"open_interest\":null") !=
                  std::string::npos,
              true);
    // Being whole is not enough: 12.0 is written as a floating point number and fails the integer
    // type.
    EXPECT_EQ(price_outcome(R"({"contract_id":"C","open_interest":12.0})"),
              "failed to decode ZELK response payload for ZelkMarketDataPrice at open_interest: invalid type: "
              "floating point `12.0`, expected i128");
    // Status value 0 gave true in the full message; 1 gives null here, not false.
    EXPECT_EQ(price_outcome(R"({"contract_id":"C","instrument_status_value":1})").find("\"instrument_status\":null") !=
                  std::string::npos,
              true);
    // Level volumes are decoded as unsigned, so a negative one fails the message, unlike a
    // negative open_interest.
    EXPECT_EQ(price_outcome(R"({"contract_id":"C","bid":{"v":-1}})"),
              "failed to decode ZELK response payload for ZelkMarketDataPrice at bid.v: invalid value: integer `-1`, "
              "expected u64");
    EXPECT_EQ(price_outcome(R"({"instrument_status_value":0})"),
              "failed to decode ZELK response payload for ZelkMarketDataPrice at <root>: missing field `contract_id`");
    // A record may also come as an array read by position, and trailing elements may be left out:
    // three of the 17 are enough. The first 40 characters of the output suffice to show that it
    // decoded.
    EXPECT_EQ(price_outcome(R"(["C",null,{"p":"5"}])").substr(0, 40), R"({"contract_id":"C","latency":{},"last_pr)");
    // An empty array lacks even the required contract_id, so it is refused by its length.
    EXPECT_EQ(price_outcome(R"([])"),
              "failed to decode ZELK response payload for ZelkMarketDataPrice at <root>: invalid length 0, expected "
              "struct ZelkMarketDataPrice with 17 elements");
}

TEST(ZelkPriceRecords, ResultMissingOrRejectedMessage) {
    // A frame without a result is decoded as if the result were null, which fails at the root, not
    // at a member.
    auto missing = handle_zelk_response_typed<ZelkMarketDataPrice>(frame_of(R"({"type":"MarketDataPrice","response_code":0})"),
                                                           "ZELK0002");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().error_msg,
              "failed to decode ZELK response payload for ZelkMarketDataPrice at <root>: invalid type: null, expected "
              "struct ZelkMarketDataPrice");
    EXPECT_EQ(missing.error().error_key, "ZELK.decodePayloadFailed");
    // The last error field holds the path of the failure, so the order of the fields matters to
    // this check.
    EXPECT_EQ(missing.error().error_fields.back().value, "<root>");

    // The code must be the integer 0: left out, quoted as "0" or written 0.0, it rejects the
    // response although the result itself would decode.
    for (std::string text : {R"({"type":"MarketDataPrice","result":{"contract_id":"C"}})",
                             R"({"response_code":"0","result":{"contract_id":"C"}})",
                             R"({"response_code":0.0,"result":{"contract_id":"C"}})"}) {
        auto rejected = handle_zelk_response_typed<ZelkMarketDataPrice>(frame_of(text), "ZELK0002");
        ASSERT_FALSE(rejected) << text;
        EXPECT_EQ(rejected.error().error_code, "ZELK0002");
        // The frames give no code, message or action of their own, so the summary shows the
        // fallback for each.
        EXPECT_EQ(rejected.error().error_fields.back().value, "code=unknown message=ZELK request rejected action=n/a");
    }
}

TEST(ZelkPriceRecords, DecimalsOfTheRawPrices) {
    auto of = [](const std::string& levels) { return decimals(pushed(R"({"contract_id":"C",)" + levels + "}")); };
    // The largest count among the levels wins: two places from "4235.50", one from 4235.5, and the
    // integer 7 adds none.
    EXPECT_EQ(of(R"("last":{"p":"4235.50"},"bid":{"p":4235.5},"offer":{"p":7})"), "2");
    // An integer price alone says nothing about decimals, which is reported as none, not as zero.
    EXPECT_EQ(of(R"("offer":{"p":7})"), "none");
    EXPECT_EQ(of(R"("last":{"p":4235.0})"), "1");
    // A bare number with an exponent reads as 100.0, hence one place, the same as for 4235.0.
    EXPECT_EQ(of(R"("last":{"p":1e2})"), "1");
    // For quoted prices with an exponent the places follow the exponent, 7 and 8 here, and the
    // larger is kept.
    EXPECT_EQ(of(R"("last":{"p":"1E-7"},"bid":{"p":" 2.5e-8 "})"), "8");
    // 1.5e-5 is 0.000015, six places.
    EXPECT_EQ(of(R"("last":{"p":1.5e-5})"), "6");
    EXPECT_EQ(of(R"("last":{"p":1e-7})"), "7");
    // An exponent of 300 is past what the count can hold and gives none, whereas 300 written
    // digits, in the next check, are capped at 255.
    EXPECT_EQ(of(R"("last":{"p":"1e-300"})"), "none");
    EXPECT_EQ(of(R"("last":{"p":"0.)" + std::string(300, '1') + R"("})"), "255");
    EXPECT_EQ(of(R"("max":{"p":"1.125"},"last":{"p":"1.5"})"), "1");  // limits do not count
    // The array form decodes, but the raw lookup goes by member names and finds no levels in it.
    EXPECT_EQ(decimals(pushed(R"(["C",null,{"p":"1.25"}])")), "none");
    // Without a "result" the message is not published, whatever its "data" shows.
    EXPECT_EQ(decimals(R"({"response_code":0,"data":{"contract_id":"C","last":{"p":"1.25"}}})").substr(0, 41),
              "failed to decode ZELK response payload fo");
}

TEST(ZelkDepthRecords, LevelsKeptInOrderWithDefaults) {
    // A level without v gets 0, a missing offer_dom becomes an empty list and a missing
    // incremental_price_id becomes 0. The spelling last_incremental_price_ID is accepted on input
    // and written back in lower case.
    EXPECT_EQ(dom_outcome(R"({"contract_id":"C","bid_dom":[{"p":10.5},{"p":10,"v":3}],"last_incremental_price_ID":7})"),
              R"({"contract_id":"C","latency":{},"bid_dom":[{"v":0,"p":10.5},{"v":3,"p":10.0}],"offer_dom":[],)"
              R"("last_incremental_price_id":7,"incremental_price_id":0})");
    // Leaving a list out is allowed, but an explicit null is not.
    EXPECT_EQ(dom_outcome(R"({"contract_id":"C","bid_dom":null})"),
              "failed to decode ZELK response payload for ZelkMarketDataDomPrice at bid_dom: invalid type: null, "
              "expected a sequence");
    // Depth prices must be bare numbers, unlike the p of a price record's levels. The path counts
    // levels from zero, so the second is bid_dom[1].
    EXPECT_EQ(dom_outcome(R"({"contract_id":"C","bid_dom":[{"p":1},{"p":"2"}]})"),
              R"(failed to decode ZELK response payload for ZelkMarketDataDomPrice at bid_dom[1].p: invalid type: string "2", expected f64)");
    // Both spellings fill the same field, so giving both is a duplicate and not a matter of the
    // later one winning.
    EXPECT_EQ(dom_outcome(R"({"contract_id":"C","last_incremental_price_id":1,"last_incremental_price_ID":2})"),
              "failed to decode ZELK response payload for ZelkMarketDataDomPrice at <root>: duplicate field "
              "`last_incremental_price_id`");
    EXPECT_EQ(dom_outcome(R"({"bid_dom":[]})"),
              "failed to decode ZELK response payload for ZelkMarketDataDomPrice at <root>: missing field `contract_id`");
}

// A tick's result is left unchecked by the router's parse and checked as its record is
// read: every frame must end exactly as it would have with the whole frame checked first,
// the first syntax failure of the text winning as "ZELK0003".
template <class Record>
std::string tick_outcome(const std::string& text, ResultCheck check) {
    auto frame = ZelkDocument::parse(text, check);
    if (!frame) return "ZELK0003 " + vozira_shared::error::into_api_error("ZELK0003", frame.error()).error_msg;
    // When the result is checked with its record, a syntax failure inside it surfaces here, and
    // its code must then still be ZELK0003 and not the ZELK0002 passed in.
    auto record = handle_zelk_response_typed<Record>(*frame, "ZELK0002");
    if (!record) return record.error().error_code + " " + record.error().error_msg;
    // The branch must be chosen at compile time: the two mappings take different record types, and
    // the one not taken would not compile for this Record.
    if constexpr (std::is_same_v<Record, ZelkMarketDataPrice>) return json::write_text(*into_market_data_price(*record));
    else return json::write_text(to_market_data_dom_price(*record));
}

TEST(ZelkTickRecords, AResultCheckedAsItIsReadEndsAsIfTheWholeFrameWereCheckedFirst) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The text in after goes right behind the result, either as a further member or glued to the
    // value to spoil it.
    auto frame = [](const std::string& result, const std::string& after = "") {
        return R"({"type":"MarketDataPrice","response_code":0,"result":)" + result + after + "}";
    };
    struct Case {
        std::string text;
        // Whether checking the whole frame first must end in ZELK0003. Without it, two modes that
        // agreed on a wrong outcome would pass.
        bool syntax_error;
    };
    // Brackets and escaped quotes inside strings must not disturb the search for the result's end.
    // The frame and the result object add two levels of nesting, so 125 arrays make 127 levels and
    // pass, while 126 make 128 and fail. A broken result counts as a syntax error even where its
    // content isn't needed: under a rejecting response_code, or when a second result follows. A
    // wrong type, as in "o":"1", does not.
    const std::vector<Case> cases = {
        {frame(R"({"contract_id":"C","o":99.5,"x":{"y":[1,"}",{"z":"\"]"}]}})"), false},
        {frame(R"({"contract_id":"C\\","last":{"p":"1.5","v":2}})"), false},
        {frame(R"({"contract_id":"C","o":01})"), true},
        {frame(R"({"contract_id":"C","x":tru})"), true},
        {frame(R"({"contract_id":"C","x":1,})"), true},
        {frame(R"({"contract_id":"C","x":[1}})"), true},
        {frame(R"({"contract_id":"C","x":{]})"), true},
        {frame(R"({"contract_id":"C","x":"{[\"","y":[{},[]]})"), false},
        {frame(R"({"contract_id":"C","x":"a)" "\x01" R"("})"), true},
        {frame(R"({"contract_id":"C","x":"\xff"})"), true},
        {frame(R"({"contract_id":"C","x":"\q"})"), true},
        {frame(R"({"contract_id":"C","x":1e400})"), true},
        {frame(R"({"contract_id":"C","o":1e400})"), true},
        {frame(R"({"contract_id":"C","o":"1"})"), false},
        {frame(R"({"contract_id":"C","x":)" + nested(100) + "}"), false},
        {frame(R"({"contract_id":"C","x":)" + nested(126) + "}"), true},
        {frame(R"({"contract_id":"C","x":)" + nested(125) + "}"), false},
        {frame(R"({"contract_id":"C","x":)" + nested(5000) + "}"), true},
        {frame(R"({"contract_id":"C","o":01})", R"(,"message":tru)"), true},
        {frame(R"({"contract_id":"C"})", R"(,"message":tru)"), true},
        {frame(R"({"contract_id":"C")"), true},
        {frame(R"({"contract_id":"C})"), true},
        {frame(R"({"contract_id":"C"}})"), true},
        {frame(R"(["C",null,{"p":"5"},01])"), true},
        {frame(R"(["C",null,{"p":"5"}])"), false},
        {frame("null"), false},
        {frame("nul"), true},
        {R"({"type":"MarketDataPrice","response_code":1,"result":{"o":01}})", true},
        {R"({"type":"MarketDataPrice","response_code":1,"error_code":"E1","result":{"o":1}})", false},
        {R"({"type":"MarketDataPrice","response_code":0,"result":{"o":01},"result":{"contract_id":"C"}})", true},
        {R"({"type":"MarketDataPrice","response_code":0,"result":{"o":1},"result":{"contract_id":"C"}})", false},
        {R"({"type":"MarketDataPrice","response_code":0,"result":{"contract_id":"C"}} x)", true},
        // A value that ends before the bracket counting does.
        {frame("7", R"({"contract_id":"C"})"), true},
        {frame("null", R"({"contract_id":"C"})"), true},
        {frame("truex"), true},
        {frame("nullx"), true},
        {frame("-1.5e3x"), true},
        {frame("7[1]"), true},
        {R"({"type":"MarketDataPrice","response_code":1,"error_code":"E1","result":7{"o":1}})", true},
        {R"({"type":"MarketDataPrice","response_code":0,"result":7{},"result":{"contract_id":"C"}})", true},
    };
    for (const auto& c : cases) {
        auto whole = tick_outcome<ZelkMarketDataPrice>(c.text, ResultCheck::at_parse);
        EXPECT_EQ(whole.starts_with("ZELK0003"), c.syntax_error) << c.text.substr(0, 200) << "\n" << whole;
        // The full text is compared, not just the code, so when both the result and a later member
        // are broken the same first failure has to be reported.
        EXPECT_EQ(tick_outcome<ZelkMarketDataPrice>(c.text, ResultCheck::with_its_record), whole) << c.text.substr(0, 200);
        // The depth record looks for other members in the same texts, so a fault has to be found
        // in parts of the result that the record passes over too.
        EXPECT_EQ(tick_outcome<ZelkMarketDataDomPrice>(c.text, ResultCheck::with_its_record),
                  tick_outcome<ZelkMarketDataDomPrice>(c.text, ResultCheck::at_parse))
            << c.text.substr(0, 200);
    }
}

}  // namespace
