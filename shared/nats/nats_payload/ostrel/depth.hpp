#pragma once
// Depth of market for one contract: the volume waiting at each price on either side.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/pipeline_timestamps.hpp"

namespace vozira_shared::nats::nats_payload::ostrel {

struct MarketDataDomLevel {
    std::uint64_t v = 0;  // volume; 0 removes the price from its side of the book
    double p = 0;         // price

    friend bool operator==(const MarketDataDomLevel&, const MarketDataDomLevel&) = default;

    static constexpr std::string_view wire_name = "MarketDataDomLevel";
    static constexpr std::string_view wire_doc = "Single DOM (depth-of-market) price level (volume at price).";
    static constexpr auto wire_members() {
        using json::member, json::Read;
        using T = MarketDataDomLevel;
        return std::tuple{member("v", &T::v, Read::required), member("p", &T::p, Read::required)};
    }
};

struct MarketDataDomPrice {
    std::string contract_id;
    PipelineTimestamps latency;
    std::vector<MarketDataDomLevel> bid_dom;    // best bid outward
    std::vector<MarketDataDomLevel> offer_dom;  // best offer outward
    // 0 makes the message a full picture of the book rather than an increment.
    std::uint64_t last_incremental_price_id = 0;
    std::uint64_t incremental_price_id = 0;

    friend bool operator==(const MarketDataDomPrice&, const MarketDataDomPrice&) = default;

    static constexpr std::string_view wire_name = "MarketDataDomPrice";
    static constexpr std::string_view wire_doc = "DOM price snapshot payload (worker → backend) for market depth prices.";
    static constexpr auto wire_members() {
        using json::member, json::Read;
        using T = MarketDataDomPrice;
        return std::tuple{
            member("contract_id", &T::contract_id, Read::required)
                .documented("Canonical contract identifier for the DOM snapshot (e.g. \"SHFE\\\\ag\\\\202501\")."),
            member("latency", &T::latency, Read::defaulted),
            member("bid_dom", &T::bid_dom, Read::required)
                .documented("Bid-side DOM levels (typically sorted from best bid outward)."),
            member("offer_dom", &T::offer_dom, Read::required)
                .documented("Offer-side DOM levels (typically sorted from best offer outward)."),
            member("last_incremental_price_id", &T::last_incremental_price_id, Read::required),
            member("incremental_price_id", &T::incremental_price_id, Read::required),
        };
    }
};

}  // namespace vozira_shared::nats::nats_payload::ostrel
