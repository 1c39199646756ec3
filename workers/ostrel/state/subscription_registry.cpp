/*
 * Turns the sub, unsub and reset actions of many sources into the changes the broker must be told.
 * Each registry keeps two maps in step under one mutex: the symbols each source holds, and how
 * many sources hold each symbol. An action edits both, and only a count that leaves or reaches 0
 * yields a change. The private methods take no lock; the public ones lock before calling them.
 */
#include "workers/ostrel/state/subscription_registry.hpp"

#include <algorithm>

namespace ostrel::state {

namespace {

using vozira_shared::nats::nats_payload::ostrel::MarketDataActionKind;

// The prefix keeps equal ids of different services apart: service "a" with id "7" gives "a:7",
// service "b" gives "b:7".
std::string source_key(const MarketDataSubAction& action) {
    if (action.service.empty()) return action.source_id;
    return action.service + ":" + action.source_id;
}

SubscriptionRegistry& price_registry() {
    static SubscriptionRegistry registry;
    return registry;
}

// Counted apart from prices, so dropping a symbol's last price holder leaves its depth
// subscription alone.
SubscriptionRegistry& depth_registry() {
    static SubscriptionRegistry registry;
    return registry;
}

}  // namespace

SubscriptionChanges SubscriptionRegistry::apply(const MarketDataSubAction& action, const ChangesSink& queue) {
    std::string source = source_key(action);
    std::lock_guard lock(mutex_);
    SubscriptionChanges changes;
    switch (action.action) {
        case MarketDataActionKind::sub: changes = subscribe(source, action.symbols); break;
        case MarketDataActionKind::unsub: changes = unsubscribe(source, action.symbols); break;
        case MarketDataActionKind::reset: changes = reset(source); break;
    }
    // Runs with the mutex held, so the sink must not call back into this registry: the mutex is
    // not recursive. It is called even when both lists are empty.
    if (queue) queue(changes);
    return changes;
}

SubscriptionChanges SubscriptionRegistry::subscribe(const std::string& source, const std::vector<std::string>& symbols) {
    auto& held = sources_[source];  // a source without symbols is kept
    SubscriptionChanges changes;
    for (const auto& symbol : symbols) {
        // A symbol repeated in the list or already held is skipped, so one source adds at most 1
        // to a count.
        if (!held.insert(symbol).second) continue;
        // When A and then B take X, A moves the count from 0 to 1 and reports X; B moves it from 1
        // to 2 and reports nothing.
        if (symbol_counts_[symbol]++ == 0) changes.subscribe.push_back(symbol);
    }
    return changes;
}

SubscriptionChanges SubscriptionRegistry::unsubscribe(const std::string& source,
                                                      const std::vector<std::string>& symbols) {
    auto found = sources_.find(source);
    if (found == sources_.end()) return {};
    SubscriptionChanges changes;
    for (const auto& symbol : symbols) {
        // Only a symbol this source held lowers a count, so a stray unsub cannot end another
        // source's hold.
        if (found->second.erase(symbol) == 0) continue;
        if (release(symbol)) changes.unsubscribe.push_back(symbol);
    }
    if (found->second.empty()) sources_.erase(found);
    return changes;
}

SubscriptionChanges SubscriptionRegistry::reset(const std::string& source) {
    auto found = sources_.find(source);
    if (found == sources_.end()) return {};
    // Moved out first, since erasing the entry destroys its set.
    auto held = std::move(found->second);
    sources_.erase(found);
    SubscriptionChanges changes;
    for (const auto& symbol : held) {
        if (release(symbol)) changes.unsubscribe.push_back(symbol);
    }
    return changes;
}

bool SubscriptionRegistry::release(const std::string& symbol) {
    auto& count = symbol_counts_[symbol];
    // An unknown symbol has just been inserted at 0; lowering that would wrap the unsigned count.
    if (count == 0) return false;
    return --count == 0;
}

std::vector<std::string> SubscriptionRegistry::held_symbols() const {
    std::vector<std::string> active;
    for (const auto& [symbol, count] : symbol_counts_) {
        if (count > 0) active.push_back(symbol);
    }
    // The map iterates in no fixed order.
    std::sort(active.begin(), active.end());
    return active;
}

std::vector<std::string> SubscriptionRegistry::active_symbols() const {
    std::lock_guard lock(mutex_);
    return held_symbols();
}

void SubscriptionRegistry::resubscribe(const SymbolsSink& queue) const {
    std::lock_guard lock(mutex_);
    // Not active_symbols(), which would lock the mutex a second time.
    auto symbols = held_symbols();
    if (!symbols.empty()) queue(symbols);
}

SubscriptionChanges handle_market_data_action(const MarketDataSubAction& action, const ChangesSink& queue) {
    return price_registry().apply(action, queue);
}

std::vector<std::string> active_market_data_symbols() { return price_registry().active_symbols(); }

void resubscribe_market_data(const SymbolsSink& queue) { price_registry().resubscribe(queue); }

SubscriptionChanges handle_market_data_dom_action(const MarketDataSubAction& action, const ChangesSink& queue) {
    return depth_registry().apply(action, queue);
}

void resubscribe_market_data_dom(const SymbolsSink& queue) { depth_registry().resubscribe(queue); }

}  // namespace ostrel::state
