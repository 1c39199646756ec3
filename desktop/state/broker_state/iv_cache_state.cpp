/*
 * Stores an option result in two places: an entry found by contract id, and a point on the
 * volatility surface its product_kind_key names. Writers change both sides while holding both
 * locks. Readers take one side's lock, shared, and return their result by value.
 */
#include "desktop/state/broker_state/iv_cache_state.hpp"

#include <mutex>
#include <utility>

namespace vozira_kelvo::state {

std::optional<IvCacheEntry> IvCacheState::get(const std::string& contract_id) const {
    std::shared_lock lock(entries_mutex_);
    auto found = entries_.find(contract_id);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

void IvCacheState::upsert(const std::string& contract_id, IvCacheEntry entry, double quote_iv,
                          const math::Diagnostics& quote_diagnostics) {
    std::unique_lock entries(entries_mutex_);
    std::unique_lock surfaces(surfaces_mutex_);
    // The first quote of a key creates its surface here.
    auto& surface = surfaces_[entry.product_kind_key];
    surface.update_direct(entry.expiry_epoch_ms, entry.strike, quote_iv, std::nullopt, entry.last_update_ms,
                          quote_diagnostics);
    // The entry is moved from last, because the surface update above still reads its expiry,
    // strike and time.
    entries_.insert_or_assign(contract_id, std::move(entry));
}

std::optional<math::SurfaceQuote> IvCacheState::lookup_surface_iv(const std::string& product_kind_key,
                                                                  std::int64_t expiry_epoch_ms, std::int64_t now_ms,
                                                                  std::int64_t max_age_ms, math::SurfaceLookupMode mode,
                                                                  double strike) const {
    std::shared_lock lock(surfaces_mutex_);
    auto surface = surfaces_.find(product_kind_key);
    if (surface == surfaces_.end()) return std::nullopt;
    return surface->second.get_best_iv(expiry_epoch_ms, now_ms, max_age_ms, strike, mode);
}

void IvCacheState::remove_contracts(const std::vector<std::string>& contract_ids) {
    for (const auto& contract_id : contract_ids) {
        // The locks are taken anew for each contract, so other threads can get in between two
        // removals of one batch.
        std::unique_lock entries(entries_mutex_);
        // The extracted node keeps the entry alive outside the map, so its key, expiry and strike
        // can still be read to find the surface point.
        auto entry = entries_.extract(contract_id);
        if (!entry) continue;
        std::unique_lock surfaces(surfaces_mutex_);
        auto surface = surfaces_.find(entry.mapped().product_kind_key);
        if (surface == surfaces_.end()) continue;
        surface->second.remove_point(entry.mapped().expiry_epoch_ms, entry.mapped().strike);
        if (surface->second.is_empty()) surfaces_.erase(surface);
    }
}

void IvCacheState::clear() {
    std::unique_lock entries(entries_mutex_);
    std::unique_lock surfaces(surfaces_mutex_);
    entries_.clear();
    surfaces_.clear();
}

}  // namespace vozira_kelvo::state
