#pragma once
// Broker connections, instrument metadata, market data and option analytics. Their own
// services fill them; the greeks work queue already has the counters and the stop flag
// that the exit work reads and sets.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vozira_kelvo::state {

struct BrokerConnectionState {};      // no broker connections
struct TradingAccountState {};        // no trading accounts
struct BrokerCredentialsStore {};     // the keychain backend and an empty fallback table
struct BrokerMetadataState {};        // nothing loaded
struct ContractMetadataState {};      // no contracts
struct MarketDataSubState {};         // no price subscriptions
struct MarketDataDomSubState {};      // no depth subscriptions
struct MarketDataGreeksSubState {};   // no greeks subscriptions
struct MarketDataEmitQueueState {};   // no queued items
struct MarketDataSurfaceSubState {};  // no surface subscriptions
struct MarketDataDomBookState {};     // no depth books
struct MarketDataPriceCache {};       // no prices
struct StrategyContractState {};      // nothing loaded, generation 0
struct IvCacheState {};               // no implied-volatility entries or surfaces
struct BrokerWsPingState {};          // no ping statistics
struct BrokerWsStatusState {};        // no status reported, no error

struct GreeksWorkQueueState {
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::uint64_t> processed{0};
    std::atomic<std::uint64_t> deduplicated{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> errors{0};

    std::atomic<bool> stop{false};
    std::mutex wake_mutex;
    std::condition_variable wake;
    std::size_t workers_started = 0;  // none until the workers are spawned

    // Sets the stop flag, then wakes each started worker once.
    void request_stop() {
        stop.store(true);
        for (std::size_t i = 0; i < workers_started; ++i) wake.notify_one();
    }
};

}  // namespace vozira_kelvo::state
