/*
 * Copies a received depth message into the shared record, running both sides through one helper
 * and filling absent numbers with zero.
 */
#include "workers/ostrel/adapters/zelk/domain/market_data_dom_dm.hpp"

namespace ostrel::adapters::zelk {

namespace {

using vozira_shared::nats::nats_payload::ostrel::MarketDataDomLevel;

std::vector<MarketDataDomLevel> levels(const std::vector<ZelkDomLevel>& side) {
    std::vector<MarketDataDomLevel> out;
    out.reserve(side.size());
    // A level lacking a number is kept rather than skipped, so later levels hold their positions:
    // one with only p = 101.5 becomes {0, 101.5}. The braces fill the target by position, v before
    // p.
    for (const auto& level : side) out.push_back({level.v.value_or(0), level.p.value_or(0.0)});
    return out;
}

}  // namespace

vozira_shared::nats::nats_payload::ostrel::MarketDataDomPrice to_market_data_dom_price(const ZelkMarketDataDomPrice& dom) {
    vozira_shared::nats::nats_payload::ostrel::MarketDataDomPrice out;
    out.contract_id = dom.contract_id;
    out.bid_dom = levels(dom.bid_dom);
    out.offer_dom = levels(dom.offer_dom);
    out.last_incremental_price_id = dom.last_incremental_price_id.value_or(0);
    out.incremental_price_id = dom.incremental_price_id.value_or(0);
    return out;
}

}  // namespace ostrel::adapters::zelk
