#pragma once
// The quotes of one expiry, by strike (strikes are the same key only when equal).

#include <map>

#include "option-pricing-math/src/surface/types.hpp"

namespace vozira_options_engine_math {

struct SmileIndex {
    std::int64_t expiry = 0;
    std::map<double, QuoteId> by_strike;

    Neighbors<double> neighbors(double strike) const { return neighbors_of(by_strike, strike); }
};

}  // namespace vozira_options_engine_math
