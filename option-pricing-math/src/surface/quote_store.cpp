/*
 * Hands out quote ids in rising order and looks quotes up by id.
 */
#include "option-pricing-math/src/surface/quote_store.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vozira_options_engine_math {

QuoteId QuoteStore::allocate() {
    // The largest id is never handed out: the count stops there, so the increment below cannot
    // wrap to 0.
    if (next_id_ == std::numeric_limits<QuoteId>::max()) {
        std::fputs("QuoteStore exhausted QuoteId space\n", stderr);
        std::abort();
    }
    return next_id_++;
}

const SurfaceQuote* QuoteStore::find(QuoteId id) const {
    auto found = quotes_.find(id);
    return found == quotes_.end() ? nullptr : &found->second;
}

}  // namespace vozira_options_engine_math
