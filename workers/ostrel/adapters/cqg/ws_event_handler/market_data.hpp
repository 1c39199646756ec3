#pragma once
// A session's prices and depth: every subscription status and every delta of a known
// contract is merged into that contract's snapshot, which is published whole at once
// (no coalescing); each delta then gives its depth tick, when it carries one. Contracts
// the session does not know are skipped.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "shared/nats/nats_payload/ostrel/market_data.hpp"
#include "workers/ostrel/adapters/cqg/domain/dom.hpp"
#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"
#include "workers/ostrel/adapters/event_publisher.hpp"

namespace ostrel::adapters::cqg {

using vozira_shared::nats::nats_payload::ostrel::MarketDataPrice;

// What the session keeps of its market data, for its whole life.
struct MarketDataState {
    // One snapshot per canonical symbol, never removed during the session.
    std::unordered_map<std::string, MarketDataPrice> snapshots;
    DomSequenceCounters dom_counters;
    // Where the events go on the session's publisher; null when a subject could not be built.
    Topic status_topic;
    Topic price_topic;
    Topic dom_topic;
};

// The topics of the price and depth subjects (either may be absent).
MarketDataState market_data_state(const std::optional<std::string>& price_subject,
                                  const std::optional<std::string>& dom_subject);

struct ServerMsgContext;

// The message's subscription statuses, then its deltas.
void process_market_data_server_msg(const ServerMsgContext& context, const ServerMsg& message);

}  // namespace ostrel::adapters::cqg
