/*
 * Adds a cheap subscription check and a metadata cache to the shared subscription books. The first
 * crossing raises a flag that is_subscribed tests before it asks the books for a count. The
 * metadata has its own lock and does not follow the holders: it outlives the last one and goes
 * only with clear.
 */
#include "desktop/state/broker_state/market_data_greeks_sub_state.hpp"

#include <mutex>
#include <utility>

namespace vozira_kelvo::state {

MarketDataGreeksSubState::MarketDataGreeksSubState(CrossingHook on_crossing)
    : MarketDataSubscriptions([this, on_crossing = std::move(on_crossing)](const std::vector<std::string>& symbols) {
          // Runs after the books' lock is released and before the change that caused it returns.
          // The flag is constructed after the base class, so the base must not call this hook from
          // its constructor.
          ever_held_.store(true, std::memory_order_release);
          if (on_crossing) on_crossing(symbols);
      }) {}

bool MarketDataGreeksSubState::is_subscribed(const std::string& contract_id) const {
    return ever_held_.load(std::memory_order_acquire) && holders(contract_id) > 0;
}

void MarketDataGreeksSubState::cache_option_meta(const std::string& contract_id, CachedOptionMeta meta) {
    std::unique_lock lock(meta_mutex_);
    // try_emplace leaves an existing entry as it is.
    option_meta_.try_emplace(contract_id, std::move(meta));
}

std::optional<CachedOptionMeta> MarketDataGreeksSubState::get_cached_option_meta(const std::string& contract_id) const {
    std::shared_lock lock(meta_mutex_);
    auto found = option_meta_.find(contract_id);
    if (found == option_meta_.end()) return std::nullopt;
    return found->second;
}

void MarketDataGreeksSubState::clear() {
    // The base drops its books without calling the crossing hook.
    MarketDataSubscriptions::clear();
    ever_held_.store(false, std::memory_order_release);
    std::unique_lock lock(meta_mutex_);
    option_meta_.clear();
}

}  // namespace vozira_kelvo::state
