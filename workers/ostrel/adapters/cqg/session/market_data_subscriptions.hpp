#pragma once
// One change of a session's price or depth subscriptions at CQG. The worker's registries
// have reduced a request to the symbols whose first holder came and whose last left; here
// they become CQG contract ids (resolving the symbols the session does not know yet, all
// in one batch) and at most three `MarketDataSubscription` frames: CQG keeps one level per
// contract, 3 for prices, 4 once depth is wanted (prices come with it), 0 to unsubscribe.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "workers/ostrel/adapters/cqg/domain/market_data.hpp"
#include "workers/ostrel/adapters/cqg/ws_event_handler/server_msg.hpp"

namespace ostrel::adapters::cqg {

enum class MarketDataKind { prices, depth };

struct RequestedKinds {
    bool prices = false;
    bool depth = false;
};

// What the session's commands asked for each canonical symbol (compared byte for byte).
// An entry is made the first time a command names the symbol, and removed once neither
// kind is wanted and the symbol has no subscription to undo.
using RequestedKindsTable = std::unordered_map<std::string, RequestedKinds>;

// Records the command's changes of `kind`, resolves the newly wanted symbols the session
// does not know, and sends the price, depth and unsubscribe batches, in that order, each
// only when not empty. Fails with the resolution's error (nothing sent), or the first batch
// that cannot be encoded (MD2106) or written (WS0002), the later ones left unsent; a failed
// command clears the flags it set for the symbols it did not subscribe, so that asking
// again subscribes them (what it released stays released). A symbol left unresolved by a
// successful resolution gets no subscription until a later command changes one of its flags.
boost::asio::awaitable<Result<std::monostate, ApiError>> apply_market_data_action(
    MarketDataKind kind, const std::vector<std::string>& subscribe, const std::vector<std::string>& unsubscribe,
    const ServerMsgContext& session, RequestedKindsTable& requested, std::chrono::milliseconds resolution_wait);

// One frame subscribing `contract_ids` at `level`; nothing sent for none.
boost::asio::awaitable<Result<std::monostate, ApiError>> send_market_data_subscriptions(
    CqgConnection& connection, const std::vector<std::uint32_t>& contract_ids, SubscriptionLevel level,
    std::optional<std::uint32_t> dom_subscription_type);

}  // namespace ostrel::adapters::cqg
