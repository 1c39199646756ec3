#pragma once
// Subscriptions counted per symbol across their sources (windows, tasks), so that the
// broker is asked for a symbol only when its first holder comes and told to drop it only
// when its last holder leaves. One registry for prices, one for depth.

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "shared/nats/nats_payload/ostrel/market_data_subscription.hpp"

namespace ostrel::state {

using vozira_shared::nats::nats_payload::ostrel::MarketDataSubAction;

// What the caller must now do at the broker; at most one list is not empty. Each lists
// its symbols in the order they were met.
struct SubscriptionChanges {
    std::vector<std::string> subscribe;
    std::vector<std::string> unsubscribe;
    friend bool operator==(const SubscriptionChanges&, const SubscriptionChanges&) = default;
};

// Takes what one action asks of the broker, or the symbols to ask for again, while the
// registry is still locked: whatever it queues leaves in the order of the decisions, so
// the broker ends in the state the registry records.
using ChangesSink = std::function<void(const SubscriptionChanges&)>;
using SymbolsSink = std::function<void(const std::vector<std::string>&)>;

class SubscriptionRegistry {
public:
    // Applies a sub, unsub or reset of the action's source ("service:source_id", or the
    // bare source id when the service is empty) and hands its changes to `queue`.
    SubscriptionChanges apply(const MarketDataSubAction& action, const ChangesSink& queue = {});

    // Every symbol some source holds, in ascending byte order.
    std::vector<std::string> active_symbols() const;

    // Hands the held symbols, sorted, to `queue` unless there are none.
    void resubscribe(const SymbolsSink& queue) const;

private:
    SubscriptionChanges subscribe(const std::string& source, const std::vector<std::string>& symbols);
    SubscriptionChanges unsubscribe(const std::string& source, const std::vector<std::string>& symbols);
    SubscriptionChanges reset(const std::string& source);
    // Lowers the symbol's count; true when its last holder just left.
    bool release(const std::string& symbol);
    std::vector<std::string> held_symbols() const;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::unordered_set<std::string>> sources_;
    std::unordered_map<std::string, unsigned> symbol_counts_;  // entries stay, at 0
};

// The worker's price registry.
SubscriptionChanges handle_market_data_action(const MarketDataSubAction& action, const ChangesSink& queue = {});
std::vector<std::string> active_market_data_symbols();
void resubscribe_market_data(const SymbolsSink& queue);

// The worker's depth registry.
SubscriptionChanges handle_market_data_dom_action(const MarketDataSubAction& action, const ChangesSink& queue = {});
void resubscribe_market_data_dom(const SymbolsSink& queue);

}  // namespace ostrel::state
