// Products, product batches, contracts by product, metadata requests and the back-end's
// enumeration mappings.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/enum_mappings.hpp"
#include "shared/nats/nats_payload/ostrel/metadata.hpp"
#include "tests/shared/json/read_paths.hpp"
#include "tests/shared/nats_payload/wire_model/samples.hpp"
#include "tests/shared/nats_payload/wire_model/wire_model_checks.hpp"

namespace json = vozira_shared::json;
using namespace vozira_shared::nats::nats_payload::ostrel;
using vozira_shared::nats::nats_payload::enum_mappings::EnumMappings;
using read_paths::via_text;
using read_paths::via_value;

namespace {

// Reads metadata records from JSON text, and in a few places from parsed values, and compares the
// record written back, or the error, with literal text. Each parametrised suite takes `Case` rows
// of a body and its outcome, and the single tests cover lists, maps and round trips. Three rules
// recur: a missing member is an error unless it is optional or defaulted, a record may also be
// given as an array in declaration order, and a repeated key is refused in a record read from text
// but replaces the earlier entry in a map.
struct Case {
    std::string body;
    std::string result;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.body; }
};

std::string product_with(const std::string& product_type, const std::string& more = "") {
    // `product_type` is pasted in as raw JSON, so a caller can pass `7.0` or a quoted `"7"` to
    // test the type check. `more` goes before the closing brace and has to start with a comma.
    return R"({"contract_multiplier":10,"exchange_name":"SHFE","gtc_enabled":true,"product_name":"ag",)"
           R"("product_type":)" +
           product_type + R"(,"tick_size":1,"underlying_product_name":"ag")" + more + "}";
}

// The same product after reading and writing: the absent `option_type` shows up as null in its
// declared place, and the integers given for the multiplier and tick size come back as `10.0` and
// `1.0`.
const std::string written_product =
    R"({"contract_multiplier":10.0,"exchange_name":"SHFE","gtc_enabled":true,"option_type":null,"product_name":"ag",)"
    R"("product_type":-1,"tick_size":1.0,"underlying_product_name":"ag"})";

class ProductReads : public testing::TestWithParam<Case> {};

TEST_P(ProductReads, FollowTheMemberRules) { EXPECT_EQ(via_text<Product>(GetParam().body), GetParam().result); }

// A variant may be a string or an object such as `{"ber":null}`, and is written back as the
// string. In array form the elements are matched by position alone: leaving out the null for
// `option_type` moves the product name "ag" into its place, so the error is about a variant and
// not about the length. The repeated `gtc_enabled` is refused because the text is read straight
// into the record.
INSTANTIATE_TEST_SUITE_P(
    Product, ProductReads,
    testing::Values(
        Case{product_with("-1"), written_product},
        Case{product_with("-1", R"(,"option_type":null)"), written_product},
        Case{product_with("-1", R"(,"option_type":{"ber":null})"),
             R"({"contract_multiplier":10.0,"exchange_name":"SHFE","gtc_enabled":true,"option_type":"ber",)"
             R"("product_name":"ag","product_type":-1,"tick_size":1.0,"underlying_product_name":"ag"})"},
        Case{product_with("-1", R"(,"option_type":"Euro")"),
             "error: unknown variant `Euro`, expected one of `euro`, `ame`, `ber`"},
        Case{product_with("7.0"), "error: invalid type: floating point `7.0`, expected i32"},
        Case{product_with(R"("7")"), R"(error: invalid type: string "7", expected i32)"},
        Case{product_with("2147483648"), "error: invalid value: integer `2147483648`, expected i32"},
        Case{R"({"exchange_name":"SHFE","product_name":"ag"})", "error: missing field `contract_multiplier`"},
        Case{product_with("1", R"(,"gtc_enabled":false)"), "error: duplicate field `gtc_enabled`"},
        Case{R"([10,"SHFE",true,null,"ag",1,1,"ag"])",
             R"({"contract_multiplier":10.0,"exchange_name":"SHFE","gtc_enabled":true,"option_type":null,)"
             R"("product_name":"ag","product_type":1,"tick_size":1.0,"underlying_product_name":"ag"})"},
        Case{R"([10,"SHFE",true,"ag",1,1,"ag"])", "error: unknown variant `ag`, expected one of `euro`, `ame`, `ber`"},
        Case{R"([10,"SHFE",true,null,"ag",1,1])", "error: invalid length 7, expected struct Product with 8 elements"},
        Case{"true", "error: invalid type: boolean `true`, expected struct Product"}));

TEST(Product, AListOfProductsIsAJsonArrayAndOneBadProductFailsIt) {
    auto list = json::read_text<std::vector<Product>>("[" + product_with("1") + "," + product_with("2") + "]");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 2u);
    // The list is all or nothing: the valid first product is not returned when the second one
    // fails. The message is that of the product's member and does not say which element it came
    // from.
    EXPECT_EQ(via_text<std::vector<Product>>("[" + product_with("1") + "," + product_with("1.5") + "]"),
              "error: invalid type: floating point `1.5`, expected i32");
    // A null is not taken for an empty list.
    EXPECT_EQ(via_text<std::vector<Product>>("null"), "error: invalid type: null, expected a sequence");
}

TEST(ProductBatchEvent, IsCompleteDefaultsToFalse) {
    EXPECT_EQ(via_text<ProductBatchEvent>(R"({"products":[]})"), R"({"products":[],"is_complete":false})");
    // The outer array is the record and the inner one its `products`. The flag may be missing at
    // the end because it has a default, but `[]` lacks the list itself and fails at index 0.
    EXPECT_EQ(via_text<ProductBatchEvent>(R"([[]])"), R"({"products":[],"is_complete":false})");
    EXPECT_EQ(via_text<ProductBatchEvent>(R"([[],true])"), R"({"products":[],"is_complete":true})");
    EXPECT_EQ(via_text<ProductBatchEvent>(R"([])"), "error: invalid length 0, expected struct ProductBatchEvent with 2 elements");
    EXPECT_EQ(via_text<ProductBatchEvent>(R"({"is_complete":true})"), "error: missing field `products`");
    EXPECT_EQ(via_text<ProductBatchEvent>(R"({"products":[{}]})"), "error: missing field `contract_multiplier`");
}

class ContractReads : public testing::TestWithParam<Case> {};

TEST_P(ContractReads, FollowTheMemberRules) { EXPECT_EQ(via_text<Contract>(GetParam().body), GetParam().result); }

// Members are found by key, so `tick_size` may come first in the input, but they are written in
// declared order. It is the only number that must be present: a null `strike_price` means none, a
// null `tick_size` is an error. As it is also last in the array form, the four optionals before it
// need explicit nulls, and five elements are one too few. Variant names are case-sensitive, so
// `CALL` is unknown.
INSTANTIATE_TEST_SUITE_P(
    Contract, ContractReads,
    testing::Values(
        Case{R"({"tick_size":10,"contract_date":"202501"})",
             R"({"contract_date":"202501","expiry_date":null,"c_p":null,"strike_price":null,"contract_term":null,)"
             R"("tick_size":10.0})"},
        Case{R"({"tick_size":1,"contract_date":"202501","c_p":{"put":null},"strike_price":7800})",
             R"({"contract_date":"202501","expiry_date":null,"c_p":"put","strike_price":7800.0,"contract_term":null,)"
             R"("tick_size":1.0})"},
        Case{R"({"tick_size":1,"contract_date":"202501","c_p":"CALL"})",
             "error: unknown variant `CALL`, expected `call` or `put`"},
        Case{R"({"tick_size":1,"contract_date":"202501","c_p":1})", "error: expected value"},
        Case{R"({"contract_date":"202501"})", "error: missing field `tick_size`"},
        Case{R"({"tick_size":null,"contract_date":"202501"})", "error: invalid type: null, expected f64"},
        Case{R"(["202501",null,null,null,null,1])",
             R"({"contract_date":"202501","expiry_date":null,"c_p":null,"strike_price":null,"contract_term":null,)"
             R"("tick_size":1.0})"},
        Case{R"(["202501",null,null,null,null])", "error: invalid length 5, expected struct Contract with 6 elements"}));

TEST(Contract, ANonFiniteStrikeReadsBackAsNoneAndANonFiniteTickSizeDoesNotReadBack) {
    Contract c = samples::contract();
    c.strike_price = std::numeric_limits<double>::quiet_NaN();
    auto back = json::read_text<Contract>(json::write_text(c));
    ASSERT_TRUE(back);
    // The NaN was written as null, which an optional member reads as absent.
    EXPECT_EQ(back->strike_price, std::nullopt);
    // The strike is still NaN at this point, but its null is acceptable. The error below therefore
    // comes from the tick size, which is required.
    c.tick_size = std::numeric_limits<double>::infinity();
    EXPECT_EQ(via_text<Contract>(json::write_text(c)), "error: invalid type: null, expected f64");
}

TEST(ContractsByProduct, IsAMapOfContractListsWhereALaterKeyWins) {
    EXPECT_EQ(json::write_text(ContractsByProduct{}), R"({"contracts_by_product":{}})");
    EXPECT_EQ(via_text<ContractsByProduct>(R"({})"), "error: missing field `contracts_by_product`");
    // These keys are map entries, not record members, so the second `SHFE\\ag` replaces the first
    // instead of raising a duplicate error. One contract in the result shows that the lists are
    // not merged and that the empty one is gone. In the lookup below the key has one backslash,
    // because JSON has decoded the pair.
    auto later = json::read_text<ContractsByProduct>(
        R"({"contracts_by_product":{"SHFE\\ag":[],"SHFE\\ag":[{"contract_date":"202501","tick_size":1}]}})");
    ASSERT_TRUE(later);
    ASSERT_EQ(later->contracts_by_product.at(R"(SHFE\ag)").size(), 1u);
    EXPECT_EQ(via_text<ContractsByProduct>(R"({"contracts_by_product":{"A\\b":[{"contract_date":"1","tick_size":1,)"
                                           R"("c_p":"Put"}]}})"),
              "error: unknown variant `Put`, expected `call` or `put`");
    // An array of one element stands for the record, and that element is the empty map.
    EXPECT_EQ(via_text<ContractsByProduct>(R"([{}])"), R"({"contracts_by_product":{}})");
    EXPECT_EQ(via_text<ContractsByProduct>(R"([])"),
              "error: invalid length 0, expected struct ContractsByProduct with 1 element");
}

TEST(GetMetaDataRequest, WritesAnAbsentQueryAsNull) {
    // The initialiser follows the member order `data_type`, `query`, `token`. The absent query is
    // written as null, although an object that omits it is read as well.
    EXPECT_EQ(json::write_text(GetMetaDataRequest{"product_list", std::nullopt, ""}),
              R"({"data_type":"product_list","query":null,"token":""})");
    EXPECT_EQ(via_text<GetMetaDataRequest>(R"({"data_type":"enum_mappings","token":"t"})"),
              R"({"data_type":"enum_mappings","query":null,"token":"t"})");
    EXPECT_EQ(via_text<GetMetaDataRequest>(R"({"data_type":"x","query":null})"), "error: missing field `token`");
    // Here "t" is taken for the query, the second member, so it is the token at index 2 that is
    // missing.
    EXPECT_EQ(via_text<GetMetaDataRequest>(R"(["x","t"])"),
              "error: invalid length 2, expected struct GetMetaDataRequest with 3 elements");
}

// ---------------------------------------------------------------------------------------
// Enumeration mappings

const std::string empty_mappings =
    R"({"strategy_control_action":{},"twap_algo_type":{},"strategy_leg_contract_mode":{},)"
    R"("strategy_leg_contract_side":{},"product_type":{},"option_type":{},"c_p":{},"execorder_status":{},)"
    R"("order_status":{},"order_type":{},"order_side":{},"open_close":{},"hedge_flag":{},"condition_type":{},)"
    R"("instrument_status":{},"strategy_message_type":{},"server_request_device_data_type":{}})";

TEST(EnumMappings, TheDefaultHasSeventeenEmptyTables) {
    EXPECT_EQ(json::write_text(EnumMappings{}), empty_mappings);
    // An empty object and an empty array both give the default record, so no table is required in
    // either form.
    EXPECT_EQ(*json::read_text<EnumMappings>("{}"), EnumMappings{});
    EXPECT_EQ(*json::read_text<EnumMappings>("[]"), EnumMappings{});
    EXPECT_EQ(*json::read_text<EnumMappings>(empty_mappings), EnumMappings{});
}

TEST(EnumMappings, TablesTakeAnyCodeAndKeepTheLaterOfARepeatedCode) {
    // `Order_Status` differs from the member only in case and is an unknown key, so its 5 is never
    // checked against a table. Codes are plain strings, which is why `x` is as good as `1`, and
    // the second `1` overwrites "Working" with "Filled".
    auto m = json::read_text<EnumMappings>(
        R"({"order_status":{"1":"Working","x":"Word","1":"Filled"},"Order_Status":5,"other":[null,{}]})");
    ASSERT_TRUE(m);
    EnumMappings expected;
    expected.order_status = {{"1", "Filled"}, {"x", "Word"}};
    EXPECT_EQ(*m, expected);
    auto value = json::read_value<EnumMappings>(*json::parse(R"({"hedge_flag":{"0":"speculate"}})"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->hedge_flag.at("0"), "speculate");
}

TEST(EnumMappings, TheReaderRefusals) {
    // The table itself is a record member and may appear only once, while a code inside a table
    // may repeat.
    EXPECT_EQ(via_text<EnumMappings>(R"({"order_status":{},"order_status":{}})"), "error: duplicate field `order_status`");
    EXPECT_EQ(via_text<EnumMappings>(R"({"order_status":null})"), "error: invalid type: null, expected a map");
    EXPECT_EQ(via_text<EnumMappings>(R"({"order_status":{"1":2}})"), "error: invalid type: integer `2`, expected a string");
    EXPECT_EQ(via_text<EnumMappings>("null"), "error: invalid type: null, expected struct EnumMappings");
    EXPECT_EQ(via_value<EnumMappings>("null"), "error: invalid type: null, expected struct EnumMappings");
    std::string eighteen = "[{}";
    // One table is already there and the loop adds 17, which makes 18, one more than the record
    // has. The text reader takes the first 17 and then fails on what follows.
    for (int i = 1; i < 18; ++i) eighteen += ",{}";
    EXPECT_EQ(via_text<EnumMappings>(eighteen + "]"), "error: trailing characters");
}

TEST(EnumMappings, AShortArrayFillsTheFirstTables) {
    auto m = json::read_text<EnumMappings>(R"([{"1":"cancel"},{"1":"fak"},{"2":"active"}])");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->strategy_control_action.at("1"), "cancel");
    EXPECT_EQ(m->twap_algo_type.at("1"), "fak");
    EXPECT_EQ(m->strategy_leg_contract_mode.at("2"), "active");
    // The fourth table and the last one stand for the tables the array did not reach: they stay
    // empty, and the short length is no error.
    EXPECT_TRUE(m->strategy_leg_contract_side.empty());
    EXPECT_TRUE(m->server_request_device_data_type.empty());
}

}  // namespace
