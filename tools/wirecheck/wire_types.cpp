#include "tools/wirecheck/wire_types.hpp"

#include <array>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/option_kind.hpp"
#include "shared/nats/nats_payload/option_style.hpp"
#include "shared/nats/nats_payload/order_enums.hpp"
#include "shared/nats/nats_payload/ostrel/pipeline_timestamps.hpp"
#include "shared/nats/nats_payload/ostrel/strategy_control_action.hpp"

namespace wirecheck {

namespace {

namespace json = vozira_shared::json;
using namespace vozira_shared::nats::nats_payload;

template <class T>
Outcome read_text(std::string_view input) {
    auto record = json::read_text<T>(input);
    if (!record) return std::move(record).error();
    return json::write_text(*record);
}

template <class T>
Outcome read_value(std::string_view input) {
    auto value = json::parse(input);
    if (!value) return std::move(value).error();
    auto record = json::read_value<T>(*value);
    if (!record) return std::move(record).error();
    return json::write_text(*record);
}

template <class T>
Outcome to_value(std::string_view input) {
    auto record = json::read_text<T>(input);
    if (!record) return std::move(record).error();
    return json::write_text(json::write_value(*record));
}

template <class T>
constexpr WireType entry(std::string_view name) {
    return {name, &read_text<T>, &read_value<T>, &to_value<T>};
}

constexpr std::array types{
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
};

}  // namespace

std::span<const WireType> wire_types() { return types; }

const WireType* find_wire_type(std::string_view name) {
    for (const auto& t : types)
        if (t.name == name) return &t;
    return nullptr;
}

Outcome parse_and_write(std::string_view input) {
    auto value = json::parse(input);
    if (!value) return std::move(value).error();
    return json::write_text(*value);
}

}  // namespace wirecheck
