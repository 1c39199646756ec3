#pragma once
// Price and depth subscriptions at the Zelk back-end: the four commands that start and
// stop the streams for a list of symbols, the reading of the desktop's subscription
// requests, and their application to the worker's registries.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/nats/nats_payload/ostrel/market_data_subscription.hpp"
#include "workers/ostrel/adapters/zelk/ws_command.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::adapters::zelk {

using vozira_shared::nats::nats_payload::ostrel::MarketDataSubAction;

enum class MarketDataStream { price, depth };

// Each is one complete command with a fresh request GUID; the symbols go as given.
std::string build_md_price_subscribe(const std::vector<std::string>& symbols);
std::string build_md_price_unsubscribe(const std::vector<std::string>& symbols);
std::string build_md_dom_price_subscribe(const std::vector<std::string>& symbols);
std::string build_md_dom_price_unsubscribe(const std::vector<std::string>& symbols);

// The body of a subscription request for `stream`, or why it is refused (MD1001).
Result<MarketDataSubAction, RequestRefusal> read_market_data_request(std::string_view body, MarketDataStream stream);

// Where a subscription command goes: the live session's command bus in the worker.
using CommandSink = std::function<void(std::string command)>;

// Records an accepted request in the stream's registry and, under its lock, hands `send`
// one subscribe command for the symbols whose first holder came, then one unsubscribe
// command for those whose last holder left (each only when it lists any).
void apply_market_data_request(const MarketDataSubAction& action, MarketDataStream stream, const CommandSink& send);

// After a session authenticates: one subscribe command with every symbol the stream's
// registry holds, sorted, or nothing when it holds none.
void resubscribe(MarketDataStream stream, const CommandSink& send);

}  // namespace ostrel::adapters::zelk
