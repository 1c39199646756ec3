#pragma once
// CQG market data as the system knows it: the CQG symbols worth trying for a canonical
// key, the symbol-resolution request and the reading of its answer, the subscription
// message, and CQG's price deltas merged into one `MarketDataPrice` per contract. Pure
// functions: the session does the sending, waiting and publishing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"
#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"
#include "workers/ostrel/adapters/cqg/session/resolved_contracts.hpp"

namespace ostrel::adapters::cqg {

using vozira_shared::error::ApiError;
using vozira_shared::nats::nats_payload::ostrel::MarketDataPrice;

// The CQG symbols to try for a canonical symbol, in ascending byte order without repeats
// (the order they are tried in): CBOT\ZC\202507 gives CBOTZC202507, CBOTZC2507, F.US.ZCN25,
// ZC202507, ZC2507, ZCN25. None for a symbol of blanks and backslashes only.
std::vector<std::string> symbol_resolution_candidates(std::string_view canonical_symbol);

// One request id and the candidate it asks CQG to resolve.
struct ResolutionEntry {
    std::uint32_t request_id = 0;
    std::string candidate;
};

// One information request per entry, all in one message.
ClientMsg build_symbol_resolution_message(const std::vector<ResolutionEntry>& entries);

// What a message's reports say of one request: nothing yet (no report of that id, or one
// without a resolution report), the contract under `canonical_symbol`, or MD2104 (a failure
// status, or an expired contract).
using ResolutionOutcome = Result<ResolvedContract, ApiError>;
std::optional<ResolutionOutcome> extract_symbol_resolution_report(
    const google::protobuf::RepeatedPtrField<cqg_ws_envelope::InformationReport>& reports, std::uint32_t request_id,
    std::string_view canonical_symbol);

// CQG's subscription levels: one per contract, depth implying prices.
enum class SubscriptionLevel : std::uint32_t { none = 0, prices = 3, depth = 4 };

// One `MarketDataSubscription` per contract id, each with its own request id; the DOM
// subscription type only when given.
ClientMsg build_market_data_subscription_message(const std::vector<std::uint32_t>& contract_ids,
                                                 SubscriptionLevel level,
                                                 std::optional<std::uint32_t> dom_subscription_type);

// A CQG count: none for a negative significand, or one that does not fit 64 bits;
// a negative exponent divides and rounds halves away from zero.
std::optional<std::uint64_t> decimal_to_u64(const cqg_ws_envelope::Decimal& decimal);

// A scaled price times the scale.
inline double scaled_to_price(std::int64_t scaled_price, double scale) {
    return static_cast<double>(scaled_price) * scale;
}

// The delta's own price scale, else the contract's.
inline double delta_price_scale(const cqg_ws_envelope::RealTimeMarketData& delta, double contract_scale) {
    return delta.has_correct_price_scale() ? delta.correct_price_scale() : contract_scale;
}

// The RFC 3339 text of a CQG quote time (milliseconds after `base_time`, or without a base
// time Unix milliseconds or, up to 99,999,999,999, seconds); none when the instant falls
// outside the years 2000 to 2100.
std::optional<std::string> quote_time_text(std::int64_t quote_time, std::optional<std::int64_t> base_time);

// Merges one delta into the contract's snapshot: a snapshot delta clears what it replaces,
// quotes then the current day's market values set prices and volumes, the latest quote
// time becomes the timestamp, the market state the instrument status; then the change is
// computed and every price snapped to `tick_size`.
void merge_real_time_market_data(MarketDataPrice& snapshot, const cqg_ws_envelope::RealTimeMarketData& delta,
                                 std::optional<std::int64_t> base_time, double price_scale, double tick_size);

}  // namespace ostrel::adapters::cqg
