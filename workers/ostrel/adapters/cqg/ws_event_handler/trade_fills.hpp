#pragma once
// CQG's fills published as `TradeFill` records: every trade of a fill transaction, with
// the contract fields of its order, once per fill event id while the session remembers
// it. A fill whose publish failed is forgotten again, so CQG's repeat of it goes out.

#include <cstdint>
#include <unordered_set>

#include "workers/ostrel/adapters/cqg/ws_event_handler/orders.hpp"

namespace ostrel::adapters::cqg {

void process_trade_fill_updates(const StatusList& statuses, const TradeEventContext& context);

// Puts the fill on the fill subject; a failed publish is told to the session by its event id.
void publish_fill(const TradePublishing& publishing, const std::string& fill_event_id, const TradeFill& fill);

// Publishes again, under their canonical keys, the cached fills of the contracts just
// resolved whose key changed, and keeps the new form; returns how many went out.
std::size_t republish_cached_fills_for_resolved_contracts(const std::unordered_set<std::uint32_t>& resolved_ids,
                                                          const TradeEventContext& context);

}  // namespace ostrel::adapters::cqg
