#pragma once
// Who wants greeks for which option contracts, per market-data source, and what the greeks
// computation keeps of each option's metadata. The books are those of every market-data
// subscription (MarketDataSubscriptions); a contract whose last holder goes, whatever
// released it, loses its cached greeks and surface point (the crossing hook the program
// gives), so a later holder never starts from a result computed for someone else's prices.

#include <atomic>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "desktop/state/broker_state/market_data_subscriptions.hpp"
#include "shared/nats/nats_payload/option_kind.hpp"

namespace vozira_kelvo::state {

using vozira_shared::nats::nats_payload::option_kind::OptionKind;

// What the greeks computation needs to know of one option contract.
struct CachedOptionMeta {
    std::string product_kind_key;  // exchange\product\call or \put
    std::string underlying_contract_id;
    double strike = 0;
    std::int64_t expiry_epoch_ms = 0;
    OptionKind kind = OptionKind::call;

    friend bool operator==(const CachedOptionMeta&, const CachedOptionMeta&) = default;
};

class MarketDataGreeksSubState : public MarketDataSubscriptions {
public:
    explicit MarketDataGreeksSubState(CrossingHook on_crossing = {});

    // Whether some source holds the contract. Asked for every price tick: while no source
    // ever held a greeks symbol (since the last clear) it reads one flag and takes no lock.
    bool is_subscribed(const std::string& contract_id) const;
    // The first metadata cached for a contract stays until clear.
    void cache_option_meta(const std::string& contract_id, CachedOptionMeta meta);
    std::optional<CachedOptionMeta> get_cached_option_meta(const std::string& contract_id) const;
    // Every source, count and cached metadata gone.
    void clear();

private:
    std::atomic<bool> ever_held_{false};
    mutable std::shared_mutex meta_mutex_;
    std::unordered_map<std::string, CachedOptionMeta> option_meta_;
};

}  // namespace vozira_kelvo::state
