#pragma once
// Enumeration labels of the Zelk back-end as the canonical code text their wire strings
// are compared with. Not the strategy-contract key normaliser (contract_list): this one
// keeps a leading separator (" Limit" gives "_limit") and splits a run of capitals before
// a word ("GTCLimit" gives "gtc_limit"); the two must stay apart.

#include <string>
#include <string_view>

namespace ostrel::adapters::zelk {

// Lower-case ASCII words joined by one underscore; any character other than an ASCII
// letter or digit counts as a separator, also at the start.
std::string to_canonical_code(std::string_view label);

}  // namespace ostrel::adapters::zelk
