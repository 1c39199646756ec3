// wirecheck on the records of the wire model: every record by its type name, and the
// verbs for the price-event reader, tick normalisation and strategy-contract validation.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shared/json/codec.hpp"
#include "tests/shared/nats_payload/wire_model/samples.hpp"
#include "tests/tools/wirecheck_run.hpp"

namespace {

namespace json = vozira_shared::json;

// Runs wirecheck on sample records and compares its printed line and exit status. Samples are
// written to JSON by the codec, passed in as the body with a verb, and expected back unchanged or
// as an exact result or error. Status 0 means success, 1 a refused input or argument value, and 2
// a command line that lacks an argument.
template <class T>
std::pair<std::string, std::string> named(std::string name, const T& record) {
    return {std::move(name), json::write_text(record)};
}

TEST(WirecheckRecords, KnowsEveryRecordByItsTypeName) {
    using namespace samples;
    // A name must be the one wirecheck knows the type by. Parts of a union are taken by position,
    // std::get<1> being cancel or control and std::get<2> amend, so a sample holding another
    // alternative would throw std::bad_variant_access while the table is built.
    const std::vector<std::pair<std::string, std::string>> records{
        named("MarketDataPrice", price()),
        named("MarketDataPriceEnvelope", envelope()),
        named("MarketDataSubAction", sub_action()),
        named("MarketDataActionKind", MarketDataActionKind::reset),
        named("MarketDataSourceType", MarketDataSourceType::task),
        named("MarketDataDomPrice", depth()),
        named("MarketDataDomLevel", depth().bid_dom[0]),
        named("ConnectionStatusEvent", status_event()),
        named("ConnectionStatus", ConnectionStatus::reconnecting),
        named("ConnectionReasonCode", ConnectionReasonCode::auth_failed),
        named("WsPingStatsEvent", ping_stats()),
        named("AuthLoginRequest", login_request()),
        named("AuthLoginMeta", *login_request().meta),
        named("LoginSuccess", login_success()),
        named("LoginUserDetails", *login_success().user_details),
        named("NetworkEndpoint", NetworkEndpoint{}),
        named("BrokerEndpointsUpdate", endpoints()),
        named("Product", product()),
        named("ProductBatchEvent", product_batch()),
        named("Contract", contract()),
        named("ContractsByProduct", contracts()),
        named("GetMetaDataRequest", metadata_request()),
        named("EnumMappings", mappings()),
        named("StrategyContract", strategy_contract()),
        named("StrategyLegContract", leg(1)),
        named("StrategyContractList", strategy_list()),
        named("StrategyContractListRequest", strategy_list_request()),
        named("StrategyContractCreateRequest", strategy_create_request()),
        named("StrategyContractUpdateRequest", strategy_update_request()),
        named("StrategyContractDeleteRequest", strategy_delete_request()),
        named("TradeFill", fill()),
        named("TraderAccountPosition", position()),
        named("TraderAccountPositionsPacket", positions()),
        named("Order", order()),
        named("OrderListEvent", OrderListEvent{1'714'557'600'000, {"C1", "C2"}, {"O9"}}),
        named("OutrightOrderRequest", outright_add()),
        named("OutrightOrderAction", outright_cancel().action),
        named("NewOutrightOrder", new_outright()),
        named("TwapOrderParams", twap()),
        named("CancelOutrightOrder", std::get<1>(outright_cancel().action.value)),
        named("AmendOutrightOrder", std::get<2>(outright_amend().action.value)),
        named("StrategyOrderRequest", strategy_add()),
        named("StrategyOrderAction", strategy_control().action),
        named("NewStrategyOrder", new_strategy()),
        named("ControlStrategyOrder", std::get<1>(strategy_control().action.value)),
        named("AmendStrategyOrder", std::get<2>(strategy_amend().action.value)),
    };
    for (const auto& [name, body] : records) {
        // The space at the end of the verb separates it from the record name, giving for example
        // `read-text Order`.
        for (std::string verb : {"read-text ", "read-value "}) {
            auto run = wirecheck(verb + name, body);
            // Output must equal input byte for byte, so member order, nulls and number formatting
            // all have to survive reading and writing again.
            EXPECT_EQ(run.out, body + "\n") << verb << name;
            EXPECT_EQ(run.status, 0) << verb << name;
        }
    }
}

TEST(WirecheckRecords, NamesTheRecordInItsErrors) {
    // The line break inside the raw literal is deliberate: it puts `qty` on the second line, so
    // the error has to count lines. An rfind from position 0 that returns 0 means "starts with",
    // which leaves the column number open.
    auto run = wirecheck("read-text TradeFill", R"({"contract_id":"X",
"qty":-1})");
    EXPECT_EQ(run.out.rfind("error: invalid value: integer `-1`, expected u64 at line 2 column ", 0), 0u) << run.out;
    EXPECT_EQ(run.status, 1);
    // An array is read as a record by position, so an empty one fails on its length, 0 against
    // Order's 52 members, and not on its type.
    auto order = wirecheck("read-text Order", "[]");
    EXPECT_EQ(order.out.rfind("error: invalid length 0, expected struct Order with 52 elements at line 1 column ", 0), 0u)
        << order.out;
}

TEST(WirecheckReadPrice, ReadsEnvelopesAndBarePricesWithoutPositionsInRecordErrors) {
    std::string price = json::write_text(samples::price());
    auto bare = wirecheck("read-price", price);
    // A bare price comes back wrapped under `price`, while an envelope is printed as it went in.
    EXPECT_EQ(bare.out, R"({"price":)" + price + "}\n");
    EXPECT_EQ(bare.status, 0);
    EXPECT_EQ(wirecheck("read-price", json::write_text(samples::envelope())).out,
              json::write_text(samples::envelope()) + "\n");
    auto bad = wirecheck("read-price", R"({"price":null})");
    EXPECT_EQ(bad.out, "error: invalid type: null, expected struct MarketDataPrice\n");
    EXPECT_EQ(bad.status, 1);
    // Text that breaks off is a syntax error and keeps its position: the input is 9 characters
    // long, hence column 9. The null price above is well-formed JSON of the wrong type, and its
    // message ends without a position.
    EXPECT_EQ(wirecheck("read-price", R"({"price":)").out, "error: EOF while parsing a value at line 1 column 9\n");
}

TEST(WirecheckNormalize, SnapsThePricesOfARecord) {
    // With a tick of 0.5, 3500.25 is 7000.5 ticks and goes up to 7001, or 3500.5; 3500.26 lands
    // there too, and 3490.2 is 6980.4 ticks and drops to 3490.0. `change` is worked out afresh as
    // 3500.5 - 3490.0 = 10.5, replacing the 1 passed in.
    auto run = wirecheck("normalize 0.5", R"({"contract_id":"X","last_price":3500.25,"change":1,"volume":0,)"
                                          R"("bid_price":3500.26,"prev_settlement":3490.2})");
    EXPECT_EQ(run.out, R"({"contract_id":"X","latency":{},"last_price":3500.5,"change":10.5,"volume":0,"last_vol":null,)"
                       R"("bid_price":3500.5,"offer_price":null,"bid_volume":null,"offer_volume":null,"open":null,)"
                       R"("close":null,"high":null,"low":null,"limit_up":null,"limit_down":null,"prev_settlement":3490.0,)"
                       R"("settlement":null,"open_interest":null,"trading_day":null,"timestamp":null,)"
                       R"("instrument_status_value":null,"instrument_status":null})"
                       "\n");
    EXPECT_EQ(run.status, 0);
    std::string price = json::write_text(samples::price());
    // A tick of zero leaves the prices as they are.
    EXPECT_EQ(wirecheck("normalize 0", price).out, price + "\n");
    auto bad_tick = wirecheck("normalize half", price);
    EXPECT_EQ(bad_tick.out.rfind("error: TICK is not a number: expected value", 0), 0u) << bad_tick.out;
    EXPECT_EQ(bad_tick.status, 1);
    // Leaving the tick out is a usage error with status 2, unlike a tick that cannot be read,
    // which gives 1.
    EXPECT_EQ(wirecheck("normalize", price).status, 2);
}

TEST(WirecheckValidate, PrintsOkOrTheErrorOfTheGivenCode) {
    std::string contract = json::write_text(samples::strategy_contract());
    auto ok = wirecheck("validate ST0002", contract);
    EXPECT_EQ(ok.out, "ok\n");
    EXPECT_EQ(ok.status, 0);
    auto blank = samples::strategy_contract();
    // A value of blanks counts as missing. The code given on the command line comes back as
    // `errorCode`.
    blank.max_vol = " ";
    auto refused = wirecheck("validate ST0003", json::write_text(blank));
    EXPECT_EQ(refused.out, R"({"errorCode":"ST0003","errorMsg":"max_vol is required","errorAction":"RETRY",)"
                           R"("errorFields":[]})"
                           "\n");
    EXPECT_EQ(refused.status, 1);
    // The record has to be readable before it can be validated, so this fails with a plain read
    // error and the given code does not appear.
    auto unreadable = wirecheck("validate ST0002", R"({"contract_name":"A"})");
    EXPECT_EQ(unreadable.out, "error: missing field `contract_date`\n");
    EXPECT_EQ(unreadable.status, 1);
}

}  // namespace
