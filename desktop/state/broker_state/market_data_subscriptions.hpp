#pragma once
// Who holds which market-data symbols: per source key the symbols the source holds, per
// symbol how many sources hold it. Each change reports the symbols that gained their first
// holder and those that lost their last, the only ones a worker is told about, so five
// panels on one symbol cost one broker subscription. Prices and depth each have one
// (MarketDataSubState, MarketDataDomSubState). Every operation holds the lock for its
// whole body and never across a request.
//
// The worker files each symbol under the source key its "sub" carried and releases only
// what a key holds, so every symbol also keeps that key, its owner: the last release is
// asked under the owner's key, whoever released last, and when the owner's window goes
// while others still hold the symbol, one of them takes it over with a "sub" of its own.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "desktop/domain/marketdata_dm/market_data_source.hpp"

namespace vozira_kelvo::state {

using domain::marketdata_dm::MarketDataSourceId;
using vozira_shared::Result;
using vozira_shared::error::ApiError;

// Symbols to ask the worker about under one source key.
struct SymbolRequest {
    std::string source_id;
    std::vector<std::string> symbols;

    friend bool operator==(const SymbolRequest&, const SymbolRequest&) = default;
};

// What one change of a source's symbols means at the worker; at most one of `subscribe`
// and `unsubscribe` is filled, each without repeats and in no particular order.
struct SubscriptionDelta {
    std::string source_id;
    std::vector<std::string> subscribe;  // count went from zero to one, now owned by the source
    // Count went from one to zero: the symbols by the owner key to release them under.
    std::vector<SymbolRequest> unsubscribe;

    friend bool operator==(const SubscriptionDelta&, const SubscriptionDelta&) = default;
};

// A failed "sub" taken back for the source that sent it.
struct RevokedSubscription {
    std::vector<std::string> released;    // the request's symbols the source held until now
    std::vector<SymbolRequest> handovers;  // those another source took meanwhile, by new owner

    friend bool operator==(const RevokedSubscription&, const RevokedSubscription&) = default;
};

// The sources of a closed window dropped.
struct WindowClearance {
    std::vector<std::string> dropped;      // their keys, in no particular order
    std::vector<SymbolRequest> handovers;  // symbols they owned that others hold, by new owner
    // Symbols whose last holder went with the window but whose owner is another key (a
    // source that let go of them earlier, while the window still held them): no reset
    // releases them, so they are released under that key.
    std::vector<SymbolRequest> released;

    friend bool operator==(const WindowClearance&, const WindowClearance&) = default;
};

class MarketDataSubscriptions {
public:
    // Told, after a change and outside the lock, the symbols whose count crossed zero
    // either way (first holder or last release).
    using CrossingHook = std::function<void(const std::vector<std::string>&)>;

    explicit MarketDataSubscriptions(CrossingHook on_crossing = {}) : on_crossing_(std::move(on_crossing)) {}

    // Each source operation builds the source key first; when it cannot be built its error
    // (MD3002, MD3003) comes back and nothing changes.

    // The source is present afterwards, also with no symbols. `gained`, when given, gets
    // the symbols the source did not hold before, in list order without repeats.
    Result<SubscriptionDelta, ApiError> add_symbols(const MarketDataSourceId& source,
                                                    const std::vector<std::string>& symbols,
                                                    std::vector<std::string>* gained = nullptr);
    // Symbols the source does not hold are ignored; a source left without symbols goes.
    // `lost`, when given, gets the symbols the source held and let go, in list order.
    Result<SubscriptionDelta, ApiError> remove_symbols(const MarketDataSourceId& source,
                                                       const std::vector<std::string>& symbols,
                                                       std::vector<std::string>* lost = nullptr);
    // Hidden: the source goes with all its symbols. Visible: nothing changes (the screen
    // subscribes its symbols again itself).
    Result<SubscriptionDelta, ApiError> set_visible(const MarketDataSourceId& source, bool visible);
    // Drops every source of the window's panels. Releasing their symbols at the worker is
    // the caller's (one reset per key, and the releases under other keys), after the
    // handovers. `freed`, when given, gets the symbols no source holds any more.
    WindowClearance clear_window_sources(std::string_view label, std::vector<std::string>* freed = nullptr);
    // Takes back a "sub" the worker did not confirm: the symbols the source still holds are
    // released as remove_symbols would, and those another source holds meanwhile are
    // handed over to one of their holders, which has to subscribe them instead.
    RevokedSubscription revoke_failed_sub(const std::string& source_id, const std::vector<std::string>& symbols);
    // The broker refused the symbols after the worker took them (contracts it does not
    // know): every source lets go of them, so that the next source to hold one subscribes
    // it anew. The releases by owner key, for the worker to forget them too.
    std::vector<SymbolRequest> drop_refused(const std::vector<std::string>& symbols);
    void clear();

    // The sources holding the symbol (0 when none).
    std::size_t holders(const std::string& symbol) const;
    bool has_source(const std::string& source_id) const;
    // The symbols the source holds, in no particular order.
    std::vector<std::string> symbols_of(const std::string& source_id) const;

    // The same operations on a source key already built.
    SubscriptionDelta add_to_key(std::string source_id, const std::vector<std::string>& symbols,
                                 std::vector<std::string>* gained = nullptr);
    SubscriptionDelta remove_from_key(std::string source_id, const std::vector<std::string>& symbols,
                                      std::vector<std::string>* lost = nullptr);
    SubscriptionDelta hide_key(std::string source_id);

private:
    using Symbols = std::unordered_set<std::string>;
    using Sources = std::unordered_map<std::string, Symbols>;
    // Runs `change` under the lock, then tells the hook what crossed zero meanwhile.
    template <class Change>
    auto changing(Change change);
    void note_crossing(const std::string& symbol);
    WindowClearance clear_window_sources_locked(std::string_view label, std::vector<std::string>* freed);
    RevokedSubscription revoke_failed_sub_locked(const std::string& source_id, const std::vector<std::string>& symbols);

    struct Holding {
        std::size_t count = 0;
        std::string owner;  // the key the worker holds the symbol under
    };
    // One holder more; true when it is the first, which becomes the owner.
    bool hold_one(const std::string& symbol, const std::string& source_id);
    // One holder fewer; when that was the last, the symbol goes into `released` (when
    // given) under its owner.
    void release_one(const std::string& symbol, std::vector<SymbolRequest>* released);
    // The source's symbols; a new source is indexed under its window, if it has one.
    Symbols& source_entry(const std::string& source_id);
    // The source gone, and from its window's index.
    void erase_source(Sources::iterator source);
    // The symbol no longer owned by `owner`.
    void forget_owned(const std::string& owner, const std::string& symbol);
    // Drops the source and releases each of its symbols.
    void drop_source(Sources::iterator source, std::vector<SymbolRequest>* released);
    // Each symbol given to one of the sources holding it as its new owner; the handovers.
    std::vector<SymbolRequest> hand_over(std::unordered_set<std::string> orphaned);

    CrossingHook on_crossing_;
    std::vector<std::string> crossed_;  // since the change began
    mutable std::mutex mutex_;
    Sources sources_;
    // Per window label, the keys of its panels' sources: a window's clean-up finds them
    // without reading every key.
    std::unordered_map<std::string, std::unordered_set<std::string>> window_sources_;
    std::unordered_map<std::string, Holding> counts_;  // only symbols held by some source
    std::unordered_map<std::string, Symbols> owned_;   // per owner key, the symbols it owns
};

}  // namespace vozira_kelvo::state
