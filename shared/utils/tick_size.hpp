#pragma once
// Putting prices on a contract's tick grid.

#include <cmath>
#include <optional>

namespace vozira_shared::utils {

// The multiple of `tick_size` nearest to `price`, halves away from zero, computed in exact
// decimal arithmetic (100.175 on a 0.05 grid gives 100.2, where binary floating point
// gives 100.15). Nothing for a non-finite price, a tick size that is not finite and
// positive, or values beyond the decimal range. Never a negative zero.
std::optional<double> snap_to_tick_size(double price, double tick_size);

// The same snap with not-a-number for nothing, the form it is computed in: returned in a
// register, where an optional would make a trip through memory on every call.
double snap_to_tick_size_or_nan(double price, double tick_size);

inline std::optional<double> snap_to_tick_size(double price, double tick_size) {
    double snapped = snap_to_tick_size_or_nan(price, tick_size);
    if (std::isnan(snapped)) return std::nullopt;
    return snapped;
}

}  // namespace vozira_shared::utils
