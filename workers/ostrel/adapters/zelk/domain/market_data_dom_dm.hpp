/*
 * Declares the received shape of a depth message and the function that maps it. Each struct lists
 * its JSON members in wire_members, which the shared codec uses to fill the fields. Absent numbers
 * stay empty in these structs and turn into zeros only in to_market_data_dom_price, so code that
 * must tell a missing number from a zero has to look here, before the mapping.
 */
#pragma once
// The Zelk back-end's depth message ("MarketDataDOMPrice") as it sends it, and its mapping
// onto the system's depth record: levels kept as sent, in their order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/depth.hpp"

namespace ostrel::adapters::zelk {

struct ZelkDomLevel {
    std::optional<std::uint64_t> v;
    std::optional<double> p;  // JSON numbers only

    friend bool operator==(const ZelkDomLevel&, const ZelkDomLevel&) = default;

    static constexpr std::string_view wire_name = "ZelkDomLevel";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        // Neither member is required, so a level may arrive with just one of them, or as an empty
        // object.
        return std::tuple{member("v", &ZelkDomLevel::v, Read::defaulted),
                          member("p", &ZelkDomLevel::p, Read::defaulted)};
    }
};

struct ZelkMarketDataDomPrice {
    std::string contract_id;
    std::vector<ZelkDomLevel> bid_dom;    // may be missing, never null
    std::vector<ZelkDomLevel> offer_dom;
    // Empty when the message has no such id; the mapping then writes 0.
    std::optional<std::uint64_t> last_incremental_price_id;
    std::optional<std::uint64_t> incremental_price_id;

    friend bool operator==(const ZelkMarketDataDomPrice&, const ZelkMarketDataDomPrice&) = default;

    static constexpr std::string_view wire_name = "ZelkMarketDataDomPrice";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = ZelkMarketDataDomPrice;
        constexpr auto d = Read::defaulted;
        // Only contract_id must be present. Both incremental ids are also accepted under a
        // spelling ending in "ID", and either spelling fills the same field.
        return std::tuple{
            member("contract_id", &T::contract_id, Read::required),
            member("bid_dom", &T::bid_dom, d),
            member("offer_dom", &T::offer_dom, d),
            member("last_incremental_price_id", &T::last_incremental_price_id, d)
                .also_read_as("last_incremental_price_ID"),
            member("incremental_price_id", &T::incremental_price_id, d).also_read_as("incremental_price_ID"),
        };
    }
};

vozira_shared::nats::nats_payload::ostrel::MarketDataDomPrice to_market_data_dom_price(const ZelkMarketDataDomPrice& dom);

}  // namespace ostrel::adapters::zelk
