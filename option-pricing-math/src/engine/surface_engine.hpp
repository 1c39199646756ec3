#pragma once
// The latest implied volatilities of one family of options, by expiry and strike, and the
// volatility that applies at a point now: its own fresh quote, or a linear interpolation
// between the nearest fresh quotes on either side along the smile (in log strike) or the
// term structure (in time). Never extrapolates. Callers pass the time; readers may share a
// surface, writers need it alone.
//
//   IvSurface surface;
//   surface.update_direct(expiry, 90, 0.30, std::nullopt, now, diagnostics);
//   surface.update_direct(expiry, 110, 0.20, std::nullopt, now, diagnostics);
//   auto quote = surface.get_best_iv(expiry, now, 10'000, 100, SurfaceLookupMode::SmileThenTerm);

#include <cstdint>
#include <map>
#include <optional>

#include "option-pricing-math/src/surface/quote_store.hpp"
#include "option-pricing-math/src/surface/smile_index.hpp"
#include "option-pricing-math/src/surface/term_index.hpp"

namespace vozira_options_engine_math {

enum class SurfaceLookupMode : std::uint8_t {
    SmileOnly = 0,
    TermOnly = 1,
    SmileThenTerm = 2,  // the term only when the smile gives nothing
    TermThenSmile = 3,  // as every value above 2
};

class IvSurface {
public:
    static constexpr std::int64_t default_future_tolerance_ms = 5000;

    explicit IvSurface(QuoteStore store = QuoteStore{}) : store_(std::move(store)) {}

    // Stores a Direct quote at the point, keeping the point's id (a point whose two
    // indexes disagree gets a new one).
    void update_direct(std::int64_t expiry, double strike, double iv, std::optional<double> bid_ask_width,
                       std::int64_t last_update_ms, const Diagnostics& diagnostics);
    std::optional<SurfaceQuote> get_or_interpolate(std::int64_t expiry, std::int64_t now_ms, std::int64_t max_age_ms,
                                                   double strike) const;
    std::optional<SurfaceQuote> term_get_or_interpolate(std::int64_t expiry, std::int64_t now_ms,
                                                        std::int64_t max_age_ms, double strike) const;
    std::optional<SurfaceQuote> get_best_iv(std::int64_t expiry, std::int64_t now_ms, std::int64_t max_age_ms,
                                            double strike, SurfaceLookupMode mode) const;
    void remove_point(std::int64_t expiry, double strike);

    bool is_empty() const { return store_.empty() && smiles_.empty() && terms_.empty(); }
    const QuoteStore& store() const { return store_; }
    const std::map<std::int64_t, SmileIndex>& smiles() const { return smiles_; }
    const std::map<double, TermIndex>& terms() const { return terms_; }

private:
    friend struct IvSurfaceTestAccess;  // tests make the indexes disagree, as no caller can

    bool fresh(const SurfaceQuote& quote, std::int64_t now_ms, std::int64_t max_age_ms) const;
    // The quote of `id` when it is fresh.
    const SurfaceQuote* fresh_quote(QuoteId id, std::int64_t now_ms, std::int64_t max_age_ms) const;
    // The fresh quote at `key` of one index, or the interpolation between the fresh quotes
    // nearest below and above it; `position(k1, k2)` places `key` between them (0 at k1,
    // 1 at k2) or refuses the pair.
    template <class Index, class Key, class Position>
    std::optional<SurfaceQuote> at_or_between(const Index& index, const std::map<Key, QuoteId>& entries, Key key,
                                              std::int64_t now_ms, std::int64_t max_age_ms, Position position) const;
    // The id each index holds at the point, taking it out of that index.
    std::optional<QuoteId> take_from_smile(std::int64_t expiry, double strike);
    std::optional<QuoteId> take_from_term(std::int64_t expiry, double strike);

    QuoteStore store_;
    std::int64_t future_tolerance_ms_ = default_future_tolerance_ms;
    std::map<std::int64_t, SmileIndex> smiles_;
    std::map<double, TermIndex> terms_;
};

}  // namespace vozira_options_engine_math
