#include "desktop/state/broker_state/market_data_subscriptions.hpp"

#include <utility>

namespace vozira_kelvo::state {

namespace {

template <class Change>
Result<SubscriptionDelta, ApiError> on_key(const MarketDataSourceId& source, Change change) {
    auto key = source.to_source_id();
    if (!key) return std::move(key).error();
    return change(std::move(key).value());
}

}  // namespace

Result<SubscriptionDelta, ApiError> MarketDataSubscriptions::add_symbols(const MarketDataSourceId& source,
                                                                         const std::vector<std::string>& symbols) {
    return on_key(source, [&](std::string key) { return add_to_key(std::move(key), symbols); });
}

Result<SubscriptionDelta, ApiError> MarketDataSubscriptions::remove_symbols(const MarketDataSourceId& source,
                                                                            const std::vector<std::string>& symbols) {
    return on_key(source, [&](std::string key) { return remove_from_key(std::move(key), symbols); });
}

Result<SubscriptionDelta, ApiError> MarketDataSubscriptions::set_visible(const MarketDataSourceId& source,
                                                                         bool visible) {
    return on_key(source, [&](std::string key) {
        return visible ? SubscriptionDelta{std::move(key), {}, {}} : hide_key(std::move(key));
    });
}

SubscriptionDelta MarketDataSubscriptions::add_to_key(std::string source_id, const std::vector<std::string>& symbols) {
    SubscriptionDelta delta{std::move(source_id), {}, {}};
    std::lock_guard lock(mutex_);
    auto& held = sources_[delta.source_id];
    for (const auto& symbol : symbols) {
        if (!held.insert(symbol).second) continue;
        if (counts_[symbol]++ == 0) delta.subscribe.push_back(symbol);
    }
    return delta;
}

SubscriptionDelta MarketDataSubscriptions::remove_from_key(std::string source_id,
                                                           const std::vector<std::string>& symbols) {
    SubscriptionDelta delta{std::move(source_id), {}, {}};
    std::lock_guard lock(mutex_);
    auto source = sources_.find(delta.source_id);
    if (source == sources_.end()) return delta;
    for (const auto& symbol : symbols)
        if (source->second.erase(symbol) && release_one(symbol)) delta.unsubscribe.push_back(symbol);
    if (source->second.empty()) sources_.erase(source);
    return delta;
}

SubscriptionDelta MarketDataSubscriptions::hide_key(std::string source_id) {
    SubscriptionDelta delta{std::move(source_id), {}, {}};
    std::lock_guard lock(mutex_);
    if (auto source = sources_.find(delta.source_id); source != sources_.end())
        drop_source(source, &delta.unsubscribe);
    return delta;
}

std::vector<std::string> MarketDataSubscriptions::clear_window_sources(std::string_view label) {
    std::vector<std::string> dropped;
    std::lock_guard lock(mutex_);
    for (auto source = sources_.begin(); source != sources_.end();) {
        auto next = std::next(source);
        if (domain::marketdata_dm::is_window_source_of(source->first, label)) {
            dropped.push_back(source->first);
            drop_source(source, nullptr);
        }
        source = next;
    }
    return dropped;
}

RevokedSubscription MarketDataSubscriptions::revoke_failed_sub(const std::string& source_id,
                                                               const std::vector<std::string>& symbols) {
    RevokedSubscription revoked;
    std::lock_guard lock(mutex_);
    auto source = sources_.find(source_id);
    if (source == sources_.end()) return revoked;
    std::unordered_set<std::string> still_held;
    for (const auto& symbol : symbols) {
        if (!source->second.erase(symbol)) continue;
        revoked.released.push_back(symbol);
        if (!release_one(symbol)) still_held.insert(symbol);
    }
    if (source->second.empty()) sources_.erase(source);
    // Rare (a failure while another source took the symbol): one pass over the holders.
    for (auto& [holder, held] : sources_) {
        if (still_held.empty()) break;
        SubscriptionRetry retry{holder, {}};
        for (auto symbol = still_held.begin(); symbol != still_held.end();) {
            if (held.contains(*symbol)) {
                retry.symbols.push_back(*symbol);
                symbol = still_held.erase(symbol);
            } else {
                ++symbol;
            }
        }
        if (!retry.symbols.empty()) revoked.retries.push_back(std::move(retry));
    }
    return revoked;
}

void MarketDataSubscriptions::clear() {
    std::lock_guard lock(mutex_);
    sources_.clear();
    counts_.clear();
}

std::size_t MarketDataSubscriptions::holders(const std::string& symbol) const {
    std::lock_guard lock(mutex_);
    auto count = counts_.find(symbol);
    return count == counts_.end() ? 0 : count->second;
}

bool MarketDataSubscriptions::has_source(const std::string& source_id) const {
    std::lock_guard lock(mutex_);
    return sources_.contains(source_id);
}

bool MarketDataSubscriptions::release_one(const std::string& symbol) {
    auto count = counts_.find(symbol);
    if (count == counts_.end()) return false;
    if (--count->second > 0) return false;
    counts_.erase(count);
    return true;
}

void MarketDataSubscriptions::drop_source(std::unordered_map<std::string, Symbols>::iterator source,
                                          std::vector<std::string>* released) {
    for (const auto& symbol : source->second)
        if (release_one(symbol) && released) released->push_back(symbol);
    sources_.erase(source);
}

}  // namespace vozira_kelvo::state
