#pragma once
// The quotes of one strike, by expiry (epoch ms).

#include <map>

#include "option-pricing-math/src/surface/types.hpp"

namespace vozira_options_engine_math {

struct TermIndex {
    double strike = 0;
    std::map<std::int64_t, QuoteId> by_expiry;

    Neighbors<std::int64_t> neighbors(std::int64_t expiry) const { return neighbors_of(by_expiry, expiry); }
};

}  // namespace vozira_options_engine_math
