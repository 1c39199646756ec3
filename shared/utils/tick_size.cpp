#include "shared/utils/tick_size.hpp"

#include <cmath>

#include "shared/utils/decimal.hpp"

namespace vozira_shared::utils {

namespace {

// A price record snaps a dozen prices to one tick: convert the tick once per thread and
// tick rather than once per price.
const std::optional<Decimal>& tick_decimal(double tick_size) {
    thread_local double converted_tick = 0;  // never a valid tick, so the first call converts
    thread_local std::optional<Decimal> converted;
    if (tick_size != converted_tick) {
        converted = Decimal::from_double(tick_size);
        converted_tick = tick_size;
    }
    return converted;
}

}  // namespace

std::optional<double> snap_to_tick_size(double price, double tick_size) {
    if (!std::isfinite(price) || !std::isfinite(tick_size) || !(tick_size > 0)) return std::nullopt;
    auto p = Decimal::from_double(price);
    const auto& tick = tick_decimal(tick_size);
    // A tick too small for 28 decimal places converts to zero.
    if (!p || !tick || tick->coefficient() == 0) return std::nullopt;
    auto ticks = Decimal::rounded_quotient(*p, *tick);
    if (!ticks) return std::nullopt;
    auto snapped = Decimal::product(*ticks, *tick);
    if (!snapped) return std::nullopt;
    return snapped->without_trailing_zeros().to_double();
}

}  // namespace vozira_shared::utils
