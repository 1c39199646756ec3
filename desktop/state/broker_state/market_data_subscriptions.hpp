#pragma once
// Who holds which market-data symbols: per source key the symbols the source holds, per
// symbol how many sources hold it. Each change reports the symbols that gained their first
// holder and those that lost their last, the only ones a worker is told about, so five
// panels on one symbol cost one broker subscription. Prices and depth each have one
// (MarketDataSubState, MarketDataDomSubState). Every operation holds the lock for its
// whole body and never across a request.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "desktop/domain/marketdata_dm/market_data_source.hpp"

namespace vozira_kelvo::state {

using domain::marketdata_dm::MarketDataSourceId;
using vozira_shared::Result;
using vozira_shared::error::ApiError;

// What one change of a source's symbols means at the worker; at most one list is filled,
// each without repeats and in no particular order.
struct SubscriptionDelta {
    std::string source_id;
    std::vector<std::string> subscribe;    // count went from zero to one
    std::vector<std::string> unsubscribe;  // count went from one to zero

    friend bool operator==(const SubscriptionDelta&, const SubscriptionDelta&) = default;
};

// Symbols to subscribe again under another holder's key.
struct SubscriptionRetry {
    std::string source_id;
    std::vector<std::string> symbols;

    friend bool operator==(const SubscriptionRetry&, const SubscriptionRetry&) = default;
};

// A failed "sub" taken back for the source that sent it.
struct RevokedSubscription {
    std::vector<std::string> released;      // the request's symbols the source held until now
    std::vector<SubscriptionRetry> retries;  // those another source took meanwhile, by holder

    friend bool operator==(const RevokedSubscription&, const RevokedSubscription&) = default;
};

class MarketDataSubscriptions {
public:
    // Each source operation builds the source key first; when it cannot be built its error
    // (MD3002, MD3003) comes back and nothing changes.

    // The source is present afterwards, also with no symbols.
    Result<SubscriptionDelta, ApiError> add_symbols(const MarketDataSourceId& source,
                                                    const std::vector<std::string>& symbols);
    // Symbols the source does not hold are ignored; a source left without symbols goes.
    Result<SubscriptionDelta, ApiError> remove_symbols(const MarketDataSourceId& source,
                                                       const std::vector<std::string>& symbols);
    // Hidden: the source goes with all its symbols. Visible: nothing changes (the screen
    // subscribes its symbols again itself).
    Result<SubscriptionDelta, ApiError> set_visible(const MarketDataSourceId& source, bool visible);
    // Drops every source of the window's panels; their keys, in no particular order. The
    // symbols that lost their last holder are the caller's to release (one reset per key).
    std::vector<std::string> clear_window_sources(std::string_view label);
    // Takes back a "sub" the worker did not confirm: the symbols the source still holds are
    // released as remove_symbols would, and those another source holds meanwhile come back
    // with one holder each, which has to subscribe them instead.
    RevokedSubscription revoke_failed_sub(const std::string& source_id, const std::vector<std::string>& symbols);
    void clear();

    // The sources holding the symbol (0 when none).
    std::size_t holders(const std::string& symbol) const;
    bool has_source(const std::string& source_id) const;

    // The same operations on a source key already built.
    SubscriptionDelta add_to_key(std::string source_id, const std::vector<std::string>& symbols);
    SubscriptionDelta remove_from_key(std::string source_id, const std::vector<std::string>& symbols);
    SubscriptionDelta hide_key(std::string source_id);

private:
    using Symbols = std::unordered_set<std::string>;
    // One holder fewer for the symbol; true when it had its last.
    bool release_one(const std::string& symbol);
    void drop_source(std::unordered_map<std::string, Symbols>::iterator source, std::vector<std::string>* released);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Symbols> sources_;
    std::unordered_map<std::string, std::size_t> counts_;  // only symbols held by some source
};

}  // namespace vozira_kelvo::state
