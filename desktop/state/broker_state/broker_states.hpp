#pragma once
// Broker connections, instrument metadata, market data and option analytics. Their own
// services fill them; the greeks work queue already has the counters and the stop flag
// that the exit work reads and sets.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/state/broker_state/broker_connection_state.hpp"
#include "desktop/state/broker_state/broker_credentials_store.hpp"
#include "desktop/state/broker_state/market_data_caches.hpp"
#include "desktop/state/broker_state/market_data_subscriptions.hpp"
#include "desktop/state/broker_state/metadata_state.hpp"
#include "desktop/state/broker_state/strategy_contract_state.hpp"
#include "desktop/state/broker_state/trading_account_state.hpp"
#include "desktop/state/broker_state/ws_status_state.hpp"

namespace vozira_kelvo::state {

// Price and depth subscriptions per source, each counted apart.
class MarketDataSubState : public MarketDataSubscriptions {};
// A contract's depth book lives while some source holds the contract: whatever releases
// its last holder (an unsubscribe, a hidden source, a window's clean-up, a failed
// request) drops the book, and a first holder starts from none, so a ladder never shows
// an old book or applies changes onto one.
class MarketDataDomSubState : public MarketDataSubscriptions {
public:
    explicit MarketDataDomSubState(MarketDataDomBookState& books)
        : MarketDataSubscriptions([&books](const std::vector<std::string>& symbols) { books.remove_contracts(symbols); }) {}
};
struct MarketDataGreeksSubState {};   // no greeks subscriptions
struct MarketDataSurfaceSubState {};  // no surface subscriptions
struct IvCacheState {};               // no implied-volatility entries or surfaces

class GreeksWorkQueueState {
public:
    // Running totals, read without a lock.
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::uint64_t> processed{0};
    std::atomic<std::uint64_t> deduplicated{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> errors{0};

    bool stop_requested() const { return stop_.load(); }

    // Sets the stop flag, then wakes each started worker once.
    void request_stop() {
        stop_.store(true);
        std::lock_guard lock(wake_mutex_);
        for (std::size_t i = 0; i < workers_started_; ++i) wake_.notify_one();
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex wake_mutex_;
    std::condition_variable wake_;
    std::size_t workers_started_ = 0;  // none until the workers are spawned
};

}  // namespace vozira_kelvo::state
