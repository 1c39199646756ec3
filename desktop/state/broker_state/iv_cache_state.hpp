#pragma once
// The option analytics' results: per option contract the last implied volatility with its
// greeks and the prices it came from (IvCacheEntry), and per family of options (product
// and kind, `product_kind_key`) one volatility surface fed with every stored result. Two
// locks, entries before surfaces whenever both are taken; readers take one, shared.

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "option-pricing-math/src/engine/pricing_engine.hpp"
#include "option-pricing-math/src/engine/surface_engine.hpp"

namespace vozira_kelvo::state {

namespace math = vozira_options_engine_math;

// The cached result of one option contract; the greeks as presented (see greek_units).
struct IvCacheEntry {
    std::string product_kind_key;
    std::string underlying_contract_id;
    std::string source;  // "Direct" or "Interpolated"
    std::int64_t expiry_epoch_ms = 0;
    double strike = 0;
    double iv = 0;
    std::int64_t last_update_ms = 0;
    math::Greeks greeks;
    double option_price = 0;
    double underlying_price = 0;
    std::uint32_t warning_flags = 0;
    math::GreekUnits greek_units;
    bool converged = false;

    friend bool operator==(const IvCacheEntry&, const IvCacheEntry&) = default;
};

class IvCacheState {
public:
    std::optional<IvCacheEntry> get(const std::string& contract_id) const;
    // Stores the entry (replacing the contract's former one) and its point on the surface
    // of its product_kind_key as a direct quote of `quote_iv`.
    void upsert(const std::string& contract_id, IvCacheEntry entry, double quote_iv,
                const math::Diagnostics& quote_diagnostics);
    // The surface's best volatility at the point; nothing without a surface for the key.
    std::optional<math::SurfaceQuote> lookup_surface_iv(const std::string& product_kind_key, std::int64_t expiry_epoch_ms,
                                                        std::int64_t now_ms, std::int64_t max_age_ms,
                                                        math::SurfaceLookupMode mode, double strike) const;
    // Each contract's entry and its surface point go (at the entry's own expiry and
    // strike); a surface left without quotes goes too. Contracts without an entry change nothing.
    void remove_contracts(const std::vector<std::string>& contract_ids);
    void clear();

private:
    mutable std::shared_mutex entries_mutex_;
    std::unordered_map<std::string, IvCacheEntry> entries_;
    mutable std::shared_mutex surfaces_mutex_;
    std::map<std::string, math::IvSurface> surfaces_;
};

}  // namespace vozira_kelvo::state
