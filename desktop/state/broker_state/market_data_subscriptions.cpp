/*
 * Counts which sources hold which symbols, so that the first hold asks for a subscription and the
 * last release ends it. The source whose hold came first owns the symbol, and the release is
 * addressed to that owner even if it let go earlier. Changes other than clear run through
 * changing, which holds the mutex for the books and calls the crossing hook afterwards. Closing a
 * window or revoking a failed subscription can leave a symbol held without its owner; hand_over
 * then picks a new one among the holders.
 */
#include "desktop/state/broker_state/market_data_subscriptions.hpp"

#include <algorithm>
#include <utility>

namespace vozira_kelvo::state {

namespace {

// Turns the source into its id and passes that to the change. When no id can be made, the error
// returns before a book or an out-parameter is touched.
template <class Change>
Result<SubscriptionDelta, ApiError> on_key(const MarketDataSourceId& source, Change change) {
    auto key = source.to_source_id();
    if (!key) return std::move(key).error();
    return change(std::move(key).value());
}

// Groups symbols by source: adding X and Y for A, then Z for B, gives two requests, A with X and
// Y, and B with Z.
void add_request(std::vector<SymbolRequest>& requests, const std::string& source_id, const std::string& symbol) {
    auto found = std::find_if(requests.begin(), requests.end(),
                              [&](const SymbolRequest& request) { return request.source_id == source_id; });
    if (found == requests.end()) found = requests.insert(requests.end(), SymbolRequest{source_id, {}});
    found->symbols.push_back(symbol);
}

}  // namespace

// Runs one change under the lock, then reports the symbols that went from unheld to held or back.
// The change must use the helpers that expect the lock, not the public methods that take it.
template <class Change>
auto MarketDataSubscriptions::changing(Change change) {
    std::vector<std::string> crossed;
    auto result = [&] {
        std::lock_guard lock(mutex_);
        auto changed = change();
        // Emptied under the lock, so each change reports its own crossings and not those of
        // another thread.
        crossed.swap(crossed_);
        return changed;
    }();
    // The lock is free by now, so the hook may call back into the books; another thread may also
    // have changed the counts since.
    if (!crossed.empty()) on_crossing_(crossed);
    return result;
}

void MarketDataSubscriptions::note_crossing(const std::string& symbol) {
    // Without a hook nothing is recorded, which lets changing call on_crossing_ without testing
    // it.
    if (on_crossing_) crossed_.push_back(symbol);
}

Result<SubscriptionDelta, ApiError> MarketDataSubscriptions::add_symbols(const MarketDataSourceId& source,
                                                                         const std::vector<std::string>& symbols,
                                                                         std::vector<std::string>* gained) {
    return on_key(source, [&](std::string key) { return add_to_key(std::move(key), symbols, gained); });
}

Result<SubscriptionDelta, ApiError> MarketDataSubscriptions::remove_symbols(const MarketDataSourceId& source,
                                                                            const std::vector<std::string>& symbols,
                                                                            std::vector<std::string>* lost) {
    return on_key(source, [&](std::string key) { return remove_from_key(std::move(key), symbols, lost); });
}

Result<SubscriptionDelta, ApiError> MarketDataSubscriptions::set_visible(const MarketDataSourceId& source,
                                                                         bool visible) {
    return on_key(source, [&](std::string key) {
        // Showing a source changes no book and gives an empty delta; hiding it drops its holds,
        // which only add_symbols brings back.
        return visible ? SubscriptionDelta{std::move(key), {}, {}} : hide_key(std::move(key));
    });
}

SubscriptionDelta MarketDataSubscriptions::add_to_key(std::string source_id, const std::vector<std::string>& symbols,
                                                      std::vector<std::string>* gained) {
    return changing([&] {
        SubscriptionDelta delta{std::move(source_id), {}, {}};
        // The source gets an entry even when the symbol list is empty.
        auto& held = source_entry(delta.source_id);
        for (const auto& symbol : symbols) {
            // A symbol the source already holds, or one repeated in the list, is skipped, so a
            // source counts at most once per symbol.
            if (!held.insert(symbol).second) continue;
            if (gained) gained->push_back(symbol);
            // gained lists what is new to this source, subscribe only what no source held before.
            if (hold_one(symbol, delta.source_id)) delta.subscribe.push_back(symbol);
        }
        return delta;
    });
}

SubscriptionDelta MarketDataSubscriptions::remove_from_key(std::string source_id,
                                                           const std::vector<std::string>& symbols,
                                                           std::vector<std::string>* lost) {
    return changing([&] {
        SubscriptionDelta delta{std::move(source_id), {}, {}};
        auto source = sources_.find(delta.source_id);
        if (source == sources_.end()) return delta;
        for (const auto& symbol : symbols) {
            if (!source->second.erase(symbol)) continue;
            if (lost) lost->push_back(symbol);
            release_one(symbol, &delta.unsubscribe);
        }
        // The symbol loop keeps the iterator valid; the entry goes only once nothing is left in
        // it.
        if (source->second.empty()) erase_source(source);
        return delta;
    });
}

SubscriptionDelta MarketDataSubscriptions::hide_key(std::string source_id) {
    return changing([&] {
        SubscriptionDelta delta{std::move(source_id), {}, {}};
        if (auto source = sources_.find(delta.source_id); source != sources_.end())
            drop_source(source, &delta.unsubscribe);
        return delta;
    });
}

WindowClearance MarketDataSubscriptions::clear_window_sources(std::string_view label, std::vector<std::string>* freed) {
    return changing([&] { return clear_window_sources_locked(label, freed); });
}

WindowClearance MarketDataSubscriptions::clear_window_sources_locked(std::string_view label,
                                                                     std::vector<std::string>* freed) {
    WindowClearance clearance;
    // Taking the window out of the index first keeps the key set stable during the loop:
    // erase_source no longer finds the window and cannot erase from the set being walked.
    auto window = window_sources_.extract(std::string(label));
    if (!window) return clearance;
    for (const auto& key : window.mapped()) {
        auto source = sources_.find(key);
        if (source == sources_.end()) continue;
        clearance.dropped.push_back(key);
        drop_source(source, &clearance.released);
    }
    // Copied before the filter below, so freed also names the symbols whose release is left to a
    // reset.
    if (freed)
        for (const auto& release : clearance.released) freed->insert(freed->end(), release.symbols.begin(), release.symbols.end());
    // The resets release what the dropped keys own.
    std::erase_if(clearance.released, [&](const SymbolRequest& release) {
        return std::ranges::find(clearance.dropped, release.source_id) != clearance.dropped.end();
    });
    // What a dropped key still owns, others hold: its reset would release it at the worker.
    std::unordered_set<std::string> orphaned;
    for (const auto& key : clearance.dropped) {
        auto owned = owned_.find(key);
        if (owned == owned_.end()) continue;
        orphaned.merge(owned->second);
        owned_.erase(owned);
    }
    clearance.handovers = hand_over(std::move(orphaned));
    return clearance;
}

RevokedSubscription MarketDataSubscriptions::revoke_failed_sub(const std::string& source_id,
                                                               const std::vector<std::string>& symbols) {
    return changing([&] { return revoke_failed_sub_locked(source_id, symbols); });
}

// Undoes only what source_id owns. If A owns X and B holds it too, A's hold goes, the count falls
// from 2 to 1, and X is handed over with a request in B's name. If A was the only holder, X simply
// leaves the books.
RevokedSubscription MarketDataSubscriptions::revoke_failed_sub_locked(const std::string& source_id,
                                                                      const std::vector<std::string>& symbols) {
    RevokedSubscription revoked;
    std::unordered_set<std::string> orphaned;
    auto source = sources_.find(source_id);
    for (const auto& symbol : symbols) {
        auto holding = counts_.find(symbol);
        if (holding == counts_.end() || holding->second.owner != source_id) continue;
        revoked.released.push_back(symbol);
        if (source != sources_.end() && source->second.erase(symbol)) release_one(symbol, nullptr);  // never subscribed
        // Looked up afresh, because release_one may have erased the entry that holding points to.
        if (counts_.contains(symbol)) orphaned.insert(symbol);
    }
    if (source != sources_.end() && source->second.empty()) erase_source(source);
    // The old ownership goes first, since hand_over records only the new one.
    for (const auto& symbol : orphaned) forget_owned(source_id, symbol);
    revoked.handovers = hand_over(std::move(orphaned));
    return revoked;
}

// Takes the symbols from whichever sources hold them. For X held by A and B and owned by A, the
// first release lowers the count to 1 and the second to 0, so released gets one request, for A.
std::vector<SymbolRequest> MarketDataSubscriptions::drop_refused(const std::vector<std::string>& symbols) {
    return changing([&] {
        std::vector<SymbolRequest> released;
        for (const auto& symbol : symbols) {
            if (!counts_.contains(symbol)) continue;
            // Rare (a contract the broker does not know): one pass over the holders.
            for (auto& [key, held] : sources_)
                if (held.erase(symbol)) release_one(symbol, &released);
        }
        return released;
    });
}

// Gives back no release requests and reports no crossings.
void MarketDataSubscriptions::clear() {
    std::lock_guard lock(mutex_);
    sources_.clear();
    window_sources_.clear();
    counts_.clear();
    owned_.clear();
}

std::size_t MarketDataSubscriptions::holders(const std::string& symbol) const {
    std::lock_guard lock(mutex_);
    auto holding = counts_.find(symbol);
    // An entry leaves counts_ when its count reaches 0, so a missing one means no holders.
    return holding == counts_.end() ? 0 : holding->second.count;
}

bool MarketDataSubscriptions::has_source(const std::string& source_id) const {
    std::lock_guard lock(mutex_);
    return sources_.contains(source_id);
}

std::vector<std::string> MarketDataSubscriptions::symbols_of(const std::string& source_id) const {
    std::lock_guard lock(mutex_);
    auto source = sources_.find(source_id);
    if (source == sources_.end()) return {};
    return {source->second.begin(), source->second.end()};
}

bool MarketDataSubscriptions::hold_one(const std::string& symbol, const std::string& source_id) {
    auto& holding = counts_[symbol];
    // Only the step from 0 to 1 passes; later holders raise the count and leave the owner alone.
    if (holding.count++ > 0) return false;
    note_crossing(symbol);
    holding.owner = source_id;
    owned_[source_id].insert(symbol);
    return true;
}

// Lowers the count and acts only when it reaches 0. If A and then B add X, and A removes it, the
// count is 1 and A stays the owner; when B removes it, the request names A. A null released drops
// the hold without a request.
void MarketDataSubscriptions::release_one(const std::string& symbol, std::vector<SymbolRequest>* released) {
    auto holding = counts_.find(symbol);
    if (holding == counts_.end() || --holding->second.count > 0) return;
    note_crossing(symbol);
    if (released) add_request(*released, holding->second.owner, symbol);
    forget_owned(holding->second.owner, symbol);
    // Erased last, because the lines above still read the owner from it.
    counts_.erase(holding);
}

MarketDataSubscriptions::Symbols& MarketDataSubscriptions::source_entry(const std::string& source_id) {
    auto [source, added] = sources_.try_emplace(source_id);
    // Only a new entry is indexed, and only if its id carries a window label; clear_window_sources
    // does not reach the others.
    if (added)
        if (auto label = domain::marketdata_dm::window_label_of(source_id))
            window_sources_[std::string(*label)].insert(source_id);
    return source->second;
}

void MarketDataSubscriptions::erase_source(Sources::iterator source) {
    if (auto label = domain::marketdata_dm::window_label_of(source->first))
        if (auto window = window_sources_.find(std::string(*label)); window != window_sources_.end()) {
            window->second.erase(source->first);
            if (window->second.empty()) window_sources_.erase(window);
        }
    // The entry goes last, since its key is read above; the caller's iterator is invalid from here
    // on.
    sources_.erase(source);
}

void MarketDataSubscriptions::forget_owned(const std::string& owner, const std::string& symbol) {
    auto owned = owned_.find(owner);
    if (owned == owned_.end()) return;
    owned->second.erase(symbol);
    if (owned->second.empty()) owned_.erase(owned);
}

void MarketDataSubscriptions::drop_source(Sources::iterator source, std::vector<SymbolRequest>* released) {
    // release_one leaves the source's own set alone, so the loop over it stays valid.
    for (const auto& symbol : source->second) release_one(symbol, released);
    erase_source(source);
}

// Gives each orphaned symbol to the first source found holding it and returns the subscriptions to
// request in the new owners' names. Callers pass symbols that still have a holder and whose former
// ownership is already forgotten.
std::vector<SymbolRequest> MarketDataSubscriptions::hand_over(std::unordered_set<std::string> orphaned) {
    std::vector<SymbolRequest> handovers;
    // Rare (a window closing with symbols others took later): one pass over the holders.
    for (const auto& [holder, held] : sources_) {
        if (orphaned.empty()) break;
        for (auto symbol = orphaned.begin(); symbol != orphaned.end();) {
            if (!held.contains(*symbol)) {
                ++symbol;
                continue;
            }
            add_request(handovers, holder, *symbol);
            counts_[*symbol].owner = holder;
            owned_[holder].insert(*symbol);
            // Erased once assigned, so a later holder cannot claim the symbol again.
            symbol = orphaned.erase(symbol);
        }
    }
    return handovers;
}

}  // namespace vozira_kelvo::state
