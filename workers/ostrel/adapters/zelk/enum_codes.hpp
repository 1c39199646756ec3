#pragma once
// The back-end's enumeration tables, indexed both ways once per fetch: canonical value to
// the back-end's integer code (outgoing commands) and code to canonical code text (pushed
// orders, fills and positions). Built empty, it stands for tables not fetched yet, where
// every look-up misses.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shared/nats/nats_payload/enum_mappings.hpp"

namespace ostrel::adapters::zelk {

using vozira_shared::nats::nats_payload::enum_mappings::EnumMappings;

class ZelkEnumCodes {
public:
    ZelkEnumCodes() = default;
    explicit ZelkEnumCodes(const EnumMappings& mappings);

    // The code of the first entry, in the table's order, whose label normalises to
    // `canonical` and whose code text reads as a 32-bit integer. Only the tables
    // "order_type", "order_side", "open_close", "hedge_flag" and "strategy_control_action"
    // are searched.
    std::optional<std::int32_t> canonical_to_code(std::string_view mapping_name, std::string_view canonical) const;

    // The normalised label stored under the code's decimal text in the table of that name.
    std::optional<std::string_view> lookup_enum_mapping(std::string_view mapping_name, std::int32_t code) const;

private:
    struct Table {
        std::unordered_map<std::string, std::int32_t> code_by_label;
        std::unordered_map<std::int32_t, std::string> label_by_code;
    };
    static constexpr std::size_t table_count = 17;
    const Table* table(std::string_view mapping_name) const;

    std::array<Table, table_count> tables_;
};

}  // namespace ostrel::adapters::zelk
