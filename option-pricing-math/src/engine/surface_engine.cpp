/*
 * Files each quoted point under two maps, expiry then strike and strike then expiry, both holding
 * an id into one quote store. A write settles on one id, stores the quote under it, then points
 * both maps at it; a removal clears both maps before the store. Each lookup walks one map and
 * answers with the quote at the exact key or a weighted mean of its two neighbours. Freshness is
 * judged at lookup against the caller's time, so stale quotes stay stored until a write replaces
 * or removes them.
 */
#include "option-pricing-math/src/engine/surface_engine.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "shared/utils/logging.hpp"

namespace vozira_options_engine_math {

namespace {

constexpr vozira_shared::utils::Logger surface_log{"vozira_options_engine_math"};

// a - b for a >= b, saturating at the largest 64-bit value.
std::int64_t saturating_gap(std::int64_t a, std::int64_t b) {
    // Unsigned subtraction avoids signed overflow, which is undefined. For the largest a and b =
    // -1 the gap is 2^63, one above the limit, so the limit is returned.
    const auto gap = static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b);
    return gap > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(gap);
}

// A lookup's answer between two quotes: their flags with SURFACE, the narrower width, the
// later update.
SurfaceQuote interpolated(const SurfaceQuote& q1, const SurfaceQuote& q2, double iv) {
    std::optional<double> width = q1.bid_ask_width ? q1.bid_ask_width : q2.bid_ask_width;
    if (q1.bid_ask_width && q2.bid_ask_width) width = std::min(*q1.bid_ask_width, *q2.bid_ask_width);
    // No search ran for this value, hence 0 iterations and converged set to true whatever the two
    // quotes say.
    return {width,
            {q1.diagnostics.warning_flags | q2.diagnostics.warning_flags | SURFACE, 0, true},
            iv,
            std::max(q1.last_update_ms, q2.last_update_ms),
            IvSource::Interpolated};
}

// Drops the outer entry along with its last inner one, so that is_empty() can become true again.
// The id is copied first because erasing invalidates the iterator.
template <class Map, class Key>
std::optional<QuoteId> erase_entry(Map& outer, const typename Map::key_type& outer_key, Key inner_key,
                                   auto inner_of) {
    auto index = outer.find(outer_key);
    if (index == outer.end()) return std::nullopt;
    auto& entries = inner_of(index->second);
    auto entry = entries.find(inner_key);
    if (entry == entries.end()) return std::nullopt;
    const QuoteId id = entry->second;
    entries.erase(entry);
    if (entries.empty()) outer.erase(index);
    return id;
}

// Gives the shortest text that reads back as the same double, so the log shows the exact map key.
std::string number_text(double v) {
    char text[32];
    return {text, std::to_chars(text, text + sizeof text, v).ptr};
}

}  // namespace

// A quote stamped ahead of now_ms is held to the tolerance, not to max_age_ms: by default one 4000
// ms ahead passes even with a maximum age of 0, and one 6000 ms ahead fails. Both limits are
// inclusive.
bool IvSurface::fresh(const SurfaceQuote& quote, std::int64_t now_ms, std::int64_t max_age_ms) const {
    if (quote.last_update_ms > now_ms) return saturating_gap(quote.last_update_ms, now_ms) <= future_tolerance_ms_;
    return saturating_gap(now_ms, quote.last_update_ms) <= max_age_ms;
}

const SurfaceQuote* IvSurface::fresh_quote(QuoteId id, std::int64_t now_ms, std::int64_t max_age_ms) const {
    const SurfaceQuote* quote = store_.find(id);
    return quote && fresh(*quote, now_ms, max_age_ms) ? quote : nullptr;
}

template <class Index, class Key, class Position>
std::optional<SurfaceQuote> IvSurface::at_or_between(const Index& index, const std::map<Key, QuoteId>& entries,
                                                     Key key, std::int64_t now_ms, std::int64_t max_age_ms,
                                                     Position position) const {
    if (auto at = entries.find(key); at != entries.end()) {
        // A stale quote at the exact key ends the lookup with nothing; its neighbours are not
        // tried instead.
        const SurfaceQuote* quote = fresh_quote(at->second, now_ms, max_age_ms);
        return quote ? std::optional(*quote) : std::nullopt;
    }
    auto [below, above] = index.neighbors(key);
    if (!below || !above) return std::nullopt;
    const SurfaceQuote* q1 = fresh_quote(below->second, now_ms, max_age_ms);
    const SurfaceQuote* q2 = fresh_quote(above->second, now_ms, max_age_ms);
    // If either neighbour is stale the lookup gives nothing, rather than reaching for a fresh
    // quote further out.
    if (!q1 || !q2) return std::nullopt;
    const auto weight = position(below->first, above->first);
    if (!weight) return std::nullopt;
    return interpolated(*q1, *q2, q1->iv + *weight * (q2->iv - q1->iv));
}

std::optional<QuoteId> IvSurface::take_from_smile(std::int64_t expiry, double strike) {
    return erase_entry(smiles_, expiry, strike, [](SmileIndex& s) -> auto& { return s.by_strike; });
}

std::optional<QuoteId> IvSurface::take_from_term(std::int64_t expiry, double strike) {
    return erase_entry(terms_, strike, expiry, [](TermIndex& t) -> auto& { return t.by_expiry; });
}

void IvSurface::update_direct(std::int64_t expiry, double strike, double iv, std::optional<double> bid_ask_width,
                              std::int64_t last_update_ms, const Diagnostics& diagnostics) {
    std::optional<QuoteId> s, t;
    if (auto smile = smiles_.find(expiry); smile != smiles_.end())
        if (auto at = smile->second.by_strike.find(strike); at != smile->second.by_strike.end()) s = at->second;
    if (auto term = terms_.find(strike); term != terms_.end())
        if (auto at = term->second.by_expiry.find(expiry); at != term->second.by_expiry.end()) t = at->second;

    QuoteId id;
    // Two different ids mean the indexes disagree about the point. Both entries and both quotes
    // go, so neither old quote stays in the store with no index leading to it.
    if (s && t && *s != *t) {
        take_from_smile(expiry, strike);
        take_from_term(expiry, strike);
        store_.remove(*s);
        store_.remove(*t);
        id = store_.allocate();
    } else {
        id = s ? *s : t ? *t : store_.allocate();
    }
    store_.put(id, {bid_ask_width, diagnostics, iv, last_update_ms, IvSource::Direct});

    auto& smile = smiles_.try_emplace(expiry, SmileIndex{expiry, {}}).first->second;
    auto& term = terms_.try_emplace(strike, TermIndex{strike, {}}).first->second;
    std::optional<QuoteId> displaced[2];
    if (auto [at, added] = smile.by_strike.try_emplace(strike, id); !added) displaced[0] = std::exchange(at->second, id);
    if (auto [at, added] = term.by_expiry.try_emplace(expiry, id); !added) displaced[1] = std::exchange(at->second, id);
    // On a refresh the displaced id equals the one just stored, and the comparison keeps that
    // quote from being removed.
    for (const auto& old : displaced)
        if (old && *old != id) store_.remove(*old);
}

std::optional<SurfaceQuote> IvSurface::get_or_interpolate(std::int64_t expiry, std::int64_t now_ms,
                                                          std::int64_t max_age_ms, double strike) const {
    auto smile = smiles_.find(expiry);
    if (smile == smiles_.end()) return std::nullopt;
    auto position = [strike](double k1, double k2) -> std::optional<double> {
        // Logarithms need positive strikes, and nearly equal ones would divide by almost zero.
        // Written as !(x > 0), the tests also refuse NaN.
        if (std::fabs(k2 - k1) < 1e-12 || !(strike > 0) || !(k1 > 0) || !(k2 > 0)) return std::nullopt;
        // With 0.30 at strike 90 and 0.20 at 110, strike 100 gets weight 0.1054 / 0.2007 = 0.525,
        // so a volatility of about 0.2475.
        return (std::log(strike) - std::log(k1)) / (std::log(k2) - std::log(k1));
    };
    return at_or_between(smile->second, smile->second.by_strike, strike, now_ms, max_age_ms, position);
}

std::optional<SurfaceQuote> IvSurface::term_get_or_interpolate(std::int64_t expiry, std::int64_t now_ms,
                                                               std::int64_t max_age_ms, double strike) const {
    auto term = terms_.find(strike);
    if (term == terms_.end()) return std::nullopt;
    // Linear in calendar time, on the volatility (not the variance).
    auto position = [expiry](std::int64_t e1, std::int64_t e2) -> std::optional<double> {
        if (e1 == e2) return std::nullopt;
        // Converting before subtracting keeps far-apart expiries from overflowing. Expiry 1500
        // between 1000 and 3000 gets weight 0.25; volatilities 0.20 and 0.40 then give 0.25.
        return (static_cast<double>(expiry) - static_cast<double>(e1)) /
               (static_cast<double>(e2) - static_cast<double>(e1));
    };
    return at_or_between(term->second, term->second.by_expiry, expiry, now_ms, max_age_ms, position);
}

std::optional<SurfaceQuote> IvSurface::get_best_iv(std::int64_t expiry, std::int64_t now_ms, std::int64_t max_age_ms,
                                                   double strike, SurfaceLookupMode mode) const {
    switch (mode) {
        case SurfaceLookupMode::SmileOnly: return get_or_interpolate(expiry, now_ms, max_age_ms, strike);
        case SurfaceLookupMode::TermOnly: return term_get_or_interpolate(expiry, now_ms, max_age_ms, strike);
        case SurfaceLookupMode::SmileThenTerm:
            if (auto quote = get_or_interpolate(expiry, now_ms, max_age_ms, strike)) return quote;
            return term_get_or_interpolate(expiry, now_ms, max_age_ms, strike);
        default:
            if (auto quote = term_get_or_interpolate(expiry, now_ms, max_age_ms, strike)) return quote;
            return get_or_interpolate(expiry, now_ms, max_age_ms, strike);
    }
}

void IvSurface::remove_point(std::int64_t expiry, double strike) {
    // Both indexes give up the point before the ids are compared, so a divergent point still loses
    // both entries and both quotes, and the warning only reports it.
    const auto s = take_from_smile(expiry, strike);
    const auto t = take_from_term(expiry, strike);
    if (s && t && *s != *t)
        surface_log.warn("[IvSurface] remove_point detected divergent ids for (expiry=" + std::to_string(expiry) +
                         ", strike=" + number_text(strike) + "): [" + std::to_string(*s) + ", " +
                         std::to_string(*t) + "]");
    if (s) store_.remove(*s);
    if (t) store_.remove(*t);
}

}  // namespace vozira_options_engine_math
