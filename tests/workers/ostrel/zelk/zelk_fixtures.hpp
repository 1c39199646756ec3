#pragma once
// The enumeration tables of a back-end that labels its codes the way the simulator does:
// spaced words, capitals, one label whose code does not read.

#include <string>
#include <string_view>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/enum_mappings.hpp"
#include "workers/ostrel/adapters/zelk/enum_codes.hpp"

namespace zelk_fixtures {

inline vozira_shared::nats::nats_payload::enum_mappings::EnumMappings sample_mappings() {
    vozira_shared::nats::nats_payload::enum_mappings::EnumMappings m;
    m.order_side = {{"1", "Buy"}, {"2", "SELL"}};
    m.order_type = {{"1", "Market"},          {"2", "Limit"},          {"3", "GTC Limit"},       {"4", "GTD Limit"},
                    {"5", "Stop"},            {"6", "GTC Stop"},       {"7", "GTD Stop"},        {"8", "Stop Limit"},
                    {"9", "GTCStopLimit"},    {"10", "GTD Stop Limit"}, {"11", "Parked Limit"},   {"12", "Parked GTC Limit"},
                    {"13", "Parked Stop"},    {"14", "Parked GTC Stop"}, {"15", "Parked Stop Limit"},
                    {"16", "Parked GTC Stop Limit"}, {"17", "Float Limit"}, {"18", "Others"}, {"19", "Trailing Stop"},
                    {"20", "TWAP"},           {"21", "FAK Algo"},      {"22", "POV"}};
    m.open_close = {{"0", "Open"}, {"1", "Close"}, {"2", "Close Today"}, {"3", "Auto"}};
    m.hedge_flag = {{"1", "Speculate"}, {"2", "Hedge"}, {"3", "Arbitrage"}};
    m.strategy_control_action = {{"10", "Cancel"}, {"11", "Pause"}, {"12", "Resume"}};
    m.order_status = {{"1", "Working"}, {"5", "PartFilled"}, {"6", "Filled"}, {"-1", "Rejected"}, {"7", "Partially Filled"}};
    return m;
}

inline const ostrel::adapters::zelk::ZelkEnumCodes& sample_codes() {
    static const ostrel::adapters::zelk::ZelkEnumCodes codes(sample_mappings());
    return codes;
}

// The object of `members` (JSON members without braces) with `changes` added or put in
// place of their namesakes, as compact JSON.
inline std::string members_with(std::string_view members, std::string_view changes) {
    namespace json = vozira_shared::json;
    auto object = json::parse("{" + std::string(members) + "}").value();
    auto added = json::parse("{" + std::string(changes) + "}").value();
    for (const auto& m : *added.get_if<json::JsonObject>()) object.get_if<json::JsonObject>()->insert_or_assign(m.key, m.value);
    std::string text;
    json::TextWriter(text).value(object);
    return text;
}

}  // namespace zelk_fixtures
