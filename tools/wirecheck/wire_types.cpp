/*
 * Maps a wire type's name to three functions that put input text through that type and give the
 * result back as text. The function templates hold the shared steps, entry binds them to a
 * concrete type, and a constant table collects the rows, so a caller finds a row by name and calls
 * through its pointers without knowing the type. Every read that fails hands its ReadError
 * straight back, and no state is kept between calls.
 */
#include "tools/wirecheck/wire_types.hpp"

#include <array>

#include "shared/error/error_handler.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/enum_mappings.hpp"
#include "shared/nats/nats_payload/option_kind.hpp"
#include "shared/nats/nats_payload/option_style.hpp"
#include "shared/nats/nats_payload/order_enums.hpp"
#include "shared/nats/nats_payload/ostrel.hpp"

namespace wirecheck {

namespace {

namespace json = vozira_shared::json;
using namespace vozira_shared::nats::nats_payload;

// Takes the direct path from text to record, with no JSON value in between. What comes back is the
// record as the writer puts it, not the input echoed.
template <class T>
Outcome read_text(std::string_view input) {
    auto record = json::read_text<T>(input);
    if (!record) return std::move(record).error();
    return json::write_text(*record);
}

// Reads in two stages, so an error can come from the JSON syntax or from reading a well-formed
// value as T. It ends with the same writer as read_text, so differing output for one input points
// at the two readers.
template <class T>
Outcome read_value(std::string_view input) {
    auto value = json::parse(input);
    if (!value) return std::move(value).error();
    auto record = json::read_value<T>(*value);
    if (!record) return std::move(record).error();
    return json::write_text(*record);
}

// Shares its reader with read_text and differs only on the way out, where the record becomes a
// JSON value before it becomes text. Differing output for one input therefore comes from the
// writing side.
template <class T>
Outcome to_value(std::string_view input) {
    auto record = json::read_text<T>(input);
    if (!record) return std::move(record).error();
    return json::write_text(json::write_value(*record));
}

// Taking the three addresses instantiates the templates for T, so a type can stand in the table
// only if it can be read and written both as text and as a value. The name is kept as a view,
// which suits the string literals passed below because they live as long as the program.
template <class T>
constexpr WireType entry(std::string_view name) {
    return {name, &read_text<T>, &read_value<T>, &to_value<T>};
}

// The element type and length follow from the entries, so a new type needs one more line and no
// count to update. The compiler does not compare a name with its type, so a misspelt or repeated
// name still builds. The usage text lists the names in this order.
constexpr std::array types{
    entry<vozira_shared::error::ApiError>("ApiError"),
    entry<vozira_shared::error::ApiErrorField>("ApiErrorField"),
    entry<ostrel::PipelineTimestamps>("PipelineTimestamps"),
    entry<option_kind::OptionKind>("OptionKind"),
    entry<option_style::OptionStyle>("OptionStyle"),
    entry<order_enums::OrderType>("OrderType"),
    entry<order_enums::TimeInForce>("TimeInForce"),
    entry<order_enums::CanonicalHedgeFlag>("CanonicalHedgeFlag"),
    entry<order_enums::CanonicalOpenClose>("CanonicalOpenClose"),
    entry<order_enums::CanonicalOrderSide>("CanonicalOrderSide"),
    entry<order_enums::CanonicalOrderStatus>("CanonicalOrderStatus"),
    entry<ostrel::StrategyControlAction>("StrategyControlAction"),
    entry<ostrel::MarketDataPrice>("MarketDataPrice"),
    entry<ostrel::MarketDataPriceEnvelope>("MarketDataPriceEnvelope"),
    entry<ostrel::MarketDataSubAction>("MarketDataSubAction"),
    entry<ostrel::MarketDataActionKind>("MarketDataActionKind"),
    entry<ostrel::MarketDataSourceType>("MarketDataSourceType"),
    entry<ostrel::MarketDataDomPrice>("MarketDataDomPrice"),
    entry<ostrel::MarketDataDomLevel>("MarketDataDomLevel"),
    entry<ostrel::ConnectionStatusEvent>("ConnectionStatusEvent"),
    entry<ostrel::ConnectionStatus>("ConnectionStatus"),
    entry<ostrel::ConnectionReasonCode>("ConnectionReasonCode"),
    entry<ostrel::WsPingStatsEvent>("WsPingStatsEvent"),
    entry<ostrel::AuthLoginRequest>("AuthLoginRequest"),
    entry<ostrel::AuthLoginMeta>("AuthLoginMeta"),
    entry<ostrel::LoginSuccess>("LoginSuccess"),
    entry<ostrel::LoginUserDetails>("LoginUserDetails"),
    entry<ostrel::NetworkEndpoint>("NetworkEndpoint"),
    entry<ostrel::BrokerEndpointsUpdate>("BrokerEndpointsUpdate"),
    entry<ostrel::Product>("Product"),
    entry<ostrel::ProductBatchEvent>("ProductBatchEvent"),
    entry<ostrel::Contract>("Contract"),
    entry<ostrel::ContractsByProduct>("ContractsByProduct"),
    entry<ostrel::GetMetaDataRequest>("GetMetaDataRequest"),
    entry<enum_mappings::EnumMappings>("EnumMappings"),
    entry<ostrel::StrategyContract>("StrategyContract"),
    entry<ostrel::StrategyLegContract>("StrategyLegContract"),
    entry<ostrel::StrategyContractList>("StrategyContractList"),
    entry<ostrel::StrategyContractListRequest>("StrategyContractListRequest"),
    entry<ostrel::StrategyContractCreateRequest>("StrategyContractCreateRequest"),
    entry<ostrel::StrategyContractUpdateRequest>("StrategyContractUpdateRequest"),
    entry<ostrel::StrategyContractDeleteRequest>("StrategyContractDeleteRequest"),
    entry<ostrel::TradeFill>("TradeFill"),
    entry<ostrel::TraderAccountPosition>("TraderAccountPosition"),
    entry<ostrel::TraderAccountPositionsPacket>("TraderAccountPositionsPacket"),
    entry<ostrel::Order>("Order"),
    entry<ostrel::OrderListEvent>("OrderListEvent"),
    entry<ostrel::OutrightOrderRequest>("OutrightOrderRequest"),
    entry<ostrel::OutrightOrderAction>("OutrightOrderAction"),
    entry<ostrel::NewOutrightOrder>("NewOutrightOrder"),
    entry<ostrel::TwapOrderParams>("TwapOrderParams"),
    entry<ostrel::CancelOutrightOrder>("CancelOutrightOrder"),
    entry<ostrel::AmendOutrightOrder>("AmendOutrightOrder"),
    entry<ostrel::StrategyOrderRequest>("StrategyOrderRequest"),
    entry<ostrel::StrategyOrderAction>("StrategyOrderAction"),
    entry<ostrel::NewStrategyOrder>("NewStrategyOrder"),
    entry<ostrel::ControlStrategyOrder>("ControlStrategyOrder"),
    entry<ostrel::AmendStrategyOrder>("AmendStrategyOrder"),
};

}  // namespace

// The span looks into the constant table, so it stays valid for the whole run and nobody has to
// free it.
std::span<const WireType> wire_types() { return types; }

// The match is exact and case-sensitive: "order" does not find "Order". The pointer refers into
// the table, and an unknown name gives null, which the caller must check before calling through
// it.
const WireType* find_wire_type(std::string_view name) {
    for (const auto& t : types)
        if (t.name == name) return &t;
    return nullptr;
}

// Needs no table row, since the value is written back without being read as a record.
Outcome parse_and_write(std::string_view input) {
    auto value = json::parse(input);
    if (!value) return std::move(value).error();
    return json::write_text(*value);
}

}  // namespace wirecheck
