#pragma once
// Putting prices on a contract's tick grid.

#include <cmath>
#include <optional>
#include <span>
#include <string>

namespace vozira_shared::utils {

// The multiple of `tick_size` nearest to `price`, halves away from zero, computed in exact
// decimal arithmetic (100.175 on a 0.05 grid gives 100.2, where binary floating point
// gives 100.15). Nothing for a non-finite price, a tick size that is not finite and
// positive, or values beyond the decimal range. Never a negative zero.
std::optional<double> snap_to_tick_size(double price, double tick_size);

// The same snap with not-a-number for nothing, the form it is computed in: returned in a
// register, where an optional would make a trip through memory on every call.
double snap_to_tick_size_or_nan(double price, double tick_size);

// Each of `prices` snapped in place as snap_to_tick_size_or_nan would, the tick converted
// once for them all: a record's dozen prices share one tick.
void snap_each_to_tick_size_or_nan(std::span<double> prices, double tick_size);

// The snapped price written with the decimals of the tick size (those of its 12-digit
// fixed form, trailing zeros not counted), then without trailing zeros or a bare point:
// 101.26 on a 0.5 grid gives "101.5", 100 on a 0.01 grid "100". Nothing where the snap
// gives nothing.
std::optional<std::string> format_price_to_tick_size(double price, double tick_size);

inline std::optional<double> snap_to_tick_size(double price, double tick_size) {
    double snapped = snap_to_tick_size_or_nan(price, tick_size);
    if (std::isnan(snapped)) return std::nullopt;
    return snapped;
}

}  // namespace vozira_shared::utils
