#pragma once
// CQG depth of market as numbered ticks: each delta's depth quotes, in the order CQG sent
// them (quotes, then corrections), become the levels of one `MarketDataDomPrice`; a quote
// flagged as removed becomes a level of volume 0. A tick is not a full book: a snapshot
// delta restarts the chain (last id 0), the ids keep counting per symbol.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "shared/nats/nats_payload/ostrel/depth.hpp"
#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"
#include "workers/ostrel/adapters/cqg/session/resolved_contracts.hpp"

namespace ostrel::adapters::cqg {

using vozira_shared::nats::nats_payload::ostrel::MarketDataDomLevel;
using vozira_shared::nats::nats_payload::ostrel::MarketDataDomPrice;

// The last incremental id handed out per symbol.
using DomSequenceCounters = std::unordered_map<std::string, std::uint64_t>;

enum class DomSide { bid, ask };

struct DomQuoteLevel {
    DomSide side;
    MarketDataDomLevel level;
};

// A depth quote (type 3 bid, 4 ask) as a level snapped to `tick_size` (unsnapped when the
// snap gives nothing); none for another type, or a volume that is absent or does not
// convert, unless the quote is flagged removed (indicator 8: volume 0).
std::optional<DomQuoteLevel> quote_to_dom_level(const cqg_ws_envelope::Quote& quote, double scale, double tick_size);

// The tick of the delta's depth quotes; none for a delta that is no snapshot and carries none.
std::optional<MarketDataDomPrice> build_dom_tick(const std::string& symbol,
                                                 const cqg_ws_envelope::RealTimeMarketData& delta,
                                                 std::uint64_t last_id, std::uint64_t id, double price_scale,
                                                 double tick_size);

// The contract's next tick, stamped `sent_to_nats_ms`, its id counted; none (nothing
// counted) when the delta gives no tick.
std::optional<MarketDataDomPrice> next_dom_tick(const ResolvedContract& contract,
                                                const cqg_ws_envelope::RealTimeMarketData& delta,
                                                DomSequenceCounters& counters, std::uint64_t sent_to_nats_ms);

}  // namespace ostrel::adapters::cqg
