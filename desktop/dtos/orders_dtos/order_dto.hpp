#pragma once
// The order store as the pages read it once, before they follow the order events.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "desktop/domain/trade_dm/sequenced.hpp"
#include "shared/json/codec.hpp"

namespace vozira_kelvo::dtos::orders_dtos {

struct OrderSnapshot {
    std::uint64_t last_seq = 0;
    std::vector<domain::trade_dm::OrderWithSeq> orders;  // by ascending seq
    std::optional<vozira_shared::json::JsonValue> meta;  // never set

    static constexpr std::string_view wire_name = "OrderSnapshot";
    static constexpr std::string_view wire_doc = " Snapshot response for trade orders.";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = OrderSnapshot;
        return std::tuple{
            member("lastSeq", &T::last_seq, Read::required).debug_as("last_seq"),
            member("orders", &T::orders, Read::required),
            member("meta", &T::meta, Read::optional, Write::omitted_when_none)
                .documented(" Optional metadata for future filters/pagination."),
        };
    }
};

}  // namespace vozira_kelvo::dtos::orders_dtos
