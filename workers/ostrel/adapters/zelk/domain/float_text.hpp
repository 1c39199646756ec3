#pragma once
// The back-end's prices written as text, read strictly: an optional sign, digits with an
// optional fraction and exponent, or inf, infinity and nan in any letter case; nothing
// around it. strtod's leading blanks, hex floats and nan(...) are not prices.

#include <optional>
#include <string_view>

namespace ostrel::adapters::zelk {

std::optional<double> read_float_text(std::string_view text);

}  // namespace ostrel::adapters::zelk
