#pragma once
// The desktop's whole fan-out of a price tick from any worker, called inline by the price
// listener of its subject: the receive time stamped, the trading day and the prices
// normalised, the tick cached with the largest price scale seen, queued for the greeks
// workers when its contract has greeks subscribers, and emitted to every window at once,
// after a scale event when the contract's scale appears or grows.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "desktop/app/app_handle.hpp"
#include "desktop/state/broker_state/greeks_work_queue_state.hpp"
#include "desktop/state/broker_state/market_data_caches.hpp"
#include "desktop/state/broker_state/market_data_greeks_sub_state.hpp"
#include "desktop/state/broker_state/metadata_state.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"

namespace vozira_kelvo::services::marketdata_services {

using vozira_shared::nats::nats_payload::ostrel::MarketDataPriceEnvelope;

// Unreadable trading days come from outside and may come with every tick: each contract
// and value is logged once (up to a bound), every one counted.
class UnreadableTradingDays {
public:
    void note(const std::string& contract_id, const std::string& trading_day);
    std::uint64_t count() const;

private:
    static constexpr std::size_t logged_limit = 1024;
    mutable std::mutex mutex_;
    std::unordered_set<std::string> logged_;  // contract id, a newline, the value
    std::uint64_t count_ = 0;
};

// Where a tick of a contract with greeks subscribers goes, beside its price event.
struct GreeksHandOver {
    const state::MarketDataGreeksSubState& subscribers;
    state::GreeksWorkQueueState& queue;
};

class MarketDataPriceTicks final : public state::TickSizeSource {
public:
    // Without `greeks`, no tick goes to the greeks workers.
    MarketDataPriceTicks(const state::ContractMetadataState& contracts, const state::BrokerMetadataState& products,
                         state::MarketDataPriceCache& cache, std::optional<GreeksHandOver> greeks = std::nullopt)
        : contracts_(contracts), products_(products), cache_(cache), greeks_(greeks) {}

    void handle(app::AppHandle& app, MarketDataPriceEnvelope&& envelope);

    // The grid a contract's prices snap to: the contract's own tick size, else its
    // product's, only a number above 0 counting; none for an id of fewer than three
    // backslash-joined segments (exchange, product, contract date).
    std::optional<double> tick_size_of(std::string_view contract_id) const override;
    // Moves on with every change of the contracts or the products.
    std::uint64_t tick_sizes_version() const override;
    const UnreadableTradingDays& unreadable_trading_days() const { return unreadable_days_; }

private:
    const state::ContractMetadataState& contracts_;
    const state::BrokerMetadataState& products_;
    state::MarketDataPriceCache& cache_;
    std::optional<GreeksHandOver> greeks_;
    UnreadableTradingDays unreadable_days_;
};

// The price listeners' handler: the registered MarketDataPriceTicks handles the tick. The
// envelope is consumed; taken by reference, its record is normalised where it lies, copied
// into the cache and moved into the event.
void handle_market_data_price_tick(app::AppHandle& app, MarketDataPriceEnvelope&& envelope);

}  // namespace vozira_kelvo::services::marketdata_services
