#include "workers/ostrel/state/subscription_registry.hpp"

namespace ostrel::state {

namespace {

using vozira_shared::nats::nats_payload::ostrel::MarketDataActionKind;

std::string source_key(const MarketDataSubAction& action) {
    if (action.service.empty()) return action.source_id;
    return action.service + ":" + action.source_id;
}

SubscriptionRegistry& price_registry() {
    static SubscriptionRegistry registry;
    return registry;
}

SubscriptionRegistry& depth_registry() {
    static SubscriptionRegistry registry;
    return registry;
}

}  // namespace

SubscriptionChanges SubscriptionRegistry::apply(const MarketDataSubAction& action) {
    std::string source = source_key(action);
    switch (action.action) {
        case MarketDataActionKind::sub: return subscribe(source, action.symbols);
        case MarketDataActionKind::unsub: return unsubscribe(source, action.symbols);
        case MarketDataActionKind::reset: return reset(source);
    }
    return {};
}

SubscriptionChanges SubscriptionRegistry::subscribe(const std::string& source, const std::vector<std::string>& symbols) {
    std::lock_guard sources_lock(sources_mutex_);
    auto& held = sources_[source];  // a source without symbols is kept
    std::lock_guard counts_lock(counts_mutex_);
    SubscriptionChanges changes;
    for (const auto& symbol : symbols) {
        if (!held.insert(symbol).second) continue;
        if (symbol_counts_[symbol]++ == 0) changes.subscribe.push_back(symbol);
    }
    return changes;
}

SubscriptionChanges SubscriptionRegistry::unsubscribe(const std::string& source,
                                                      const std::vector<std::string>& symbols) {
    std::lock_guard sources_lock(sources_mutex_);
    auto found = sources_.find(source);
    if (found == sources_.end()) return {};
    std::lock_guard counts_lock(counts_mutex_);
    SubscriptionChanges changes;
    for (const auto& symbol : symbols) {
        if (found->second.erase(symbol) == 0) continue;
        if (release(symbol)) changes.unsubscribe.push_back(symbol);
    }
    if (found->second.empty()) sources_.erase(found);
    return changes;
}

SubscriptionChanges SubscriptionRegistry::reset(const std::string& source) {
    std::lock_guard sources_lock(sources_mutex_);
    auto found = sources_.find(source);
    if (found == sources_.end()) return {};
    auto held = std::move(found->second);
    sources_.erase(found);
    std::lock_guard counts_lock(counts_mutex_);
    SubscriptionChanges changes;
    for (const auto& symbol : held) {
        if (release(symbol)) changes.unsubscribe.push_back(symbol);
    }
    return changes;
}

bool SubscriptionRegistry::release(const std::string& symbol) {
    auto& count = symbol_counts_[symbol];
    if (count == 0) return false;
    return --count == 0;
}

std::vector<std::string> SubscriptionRegistry::active_symbols() const {
    std::lock_guard lock(counts_mutex_);
    std::vector<std::string> active;
    for (const auto& [symbol, count] : symbol_counts_) {
        if (count > 0) active.push_back(symbol);
    }
    return active;
}

SubscriptionChanges handle_market_data_action(const MarketDataSubAction& action) {
    return price_registry().apply(action);
}

std::vector<std::string> active_market_data_symbols() { return price_registry().active_symbols(); }

SubscriptionChanges handle_market_data_dom_action(const MarketDataSubAction& action) {
    return depth_registry().apply(action);
}

std::vector<std::string> active_market_data_dom_symbols() { return depth_registry().active_symbols(); }

}  // namespace ostrel::state
