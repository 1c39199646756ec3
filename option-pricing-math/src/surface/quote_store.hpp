#pragma once
// The surface's quotes by id, and the ids still to hand out.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "option-pricing-math/src/engine/pricing_engine.hpp"
#include "option-pricing-math/src/surface/types.hpp"

namespace vozira_options_engine_math {

// One stored quote, and the shape of every lookup's answer. Its expiry and strike are
// kept by the indexes.
struct SurfaceQuote {
    std::optional<double> bid_ask_width;
    Diagnostics diagnostics;
    double iv = 0;
    std::int64_t last_update_ms = 0;
    IvSource source = IvSource::Direct;

    friend bool operator==(const SurfaceQuote&, const SurfaceQuote&) = default;

    static constexpr std::string_view wire_name = "SurfaceQuote";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = SurfaceQuote;
        return std::tuple{member("bid_ask_width", &T::bid_ask_width, Read::optional, Write::null_when_none),
                          member("diagnostics", &T::diagnostics, Read::required),
                          member("iv", &T::iv, Read::required),
                          member("last_update_ms", &T::last_update_ms, Read::required),
                          member("source", &T::source, Read::required)};
    }
};

class QuoteStore {
public:
    // `next_id` is 1 for a new store; a store that starts higher shows the end of the ids.
    explicit QuoteStore(QuoteId next_id = 1) : next_id_(next_id) {}

    // The next id; ends the process when none is left, as an id reused would join two points.
    QuoteId allocate();
    const SurfaceQuote* find(QuoteId id) const;
    void put(QuoteId id, const SurfaceQuote& quote) { quotes_.insert_or_assign(id, quote); }
    void remove(QuoteId id) { quotes_.erase(id); }
    bool empty() const { return quotes_.empty(); }
    std::size_t size() const { return quotes_.size(); }

private:
    std::unordered_map<QuoteId, SurfaceQuote> quotes_;
    QuoteId next_id_;
};

}  // namespace vozira_options_engine_math
