#include "shared/utils/tick_size.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "shared/utils/decimal.hpp"

namespace vozira_shared::utils {

namespace {

// The tick in decimal, and in machine words when its coefficient and scale are small
// enough for the word path below.
struct TickGrid {
    std::optional<Decimal> decimal;
    std::uint64_t coefficient = 0;
    unsigned scale = 0;
    bool in_words = false;
    // ceil(2^64 / coefficient) for a coefficient from 2 to 2^32: the high word of its
    // product with any 32-bit dividend is the exact quotient, a multiplication where a
    // division instruction would take several times as long.
    std::uint64_t reciprocal = 0;
};

constexpr std::uint64_t two_to_32 = std::uint64_t{1} << 32;

std::uint64_t quotient(std::uint64_t dividend, std::uint64_t divisor, const TickGrid& tick) {
    if (divisor == tick.coefficient && tick.reciprocal && dividend < two_to_32)
        return static_cast<std::uint64_t>((static_cast<unsigned __int128>(tick.reciprocal) * dividend) >> 64);
    return dividend / divisor;
}

// Exact powers of ten, as integers and as floats (10^22 is the last exact float).
constexpr unsigned max_word_scale = 19;
constexpr std::uint64_t word_powers_of_10[max_word_scale + 1] = {
    1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL, 100000000ULL,
    1000000000ULL, 10000000000ULL, 100000000000ULL, 1000000000000ULL, 10000000000000ULL,
    100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL, 100000000000000000ULL,
    1000000000000000000ULL, 10000000000000000000ULL};
constexpr double float_powers_of_10[max_word_scale + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                                           1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                                           1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

// A price record snaps a dozen prices to one tick, and a stream interleaves a handful of
// contracts: keep the last few ticks converted, per thread, in slots picked by the tick's
// bits, rather than convert the tick once per price.
const TickGrid& tick_grid(double tick_size) {
    struct Slot {
        double tick = 0;  // never a valid tick, so an unused slot never matches
        TickGrid grid;
    };
    thread_local std::array<Slot, 64> slots;
    auto bits = std::bit_cast<std::uint64_t>(tick_size);
    Slot& slot = slots[(bits * 0x9E3779B97F4A7C15) >> 58];  // the top six bits of a Fibonacci hash
    if (slot.tick != tick_size) {
        slot.grid = TickGrid{Decimal::from_double(tick_size)};
        const auto& d = slot.grid.decimal;
        if (d && d->coefficient() >> 64 == 0 && d->scale() <= max_word_scale) {
            slot.grid.coefficient = static_cast<std::uint64_t>(d->coefficient());
            slot.grid.scale = d->scale();
            slot.grid.in_words = slot.grid.coefficient != 0;
            if (slot.grid.coefficient >= 2 && slot.grid.coefficient <= two_to_32)
                slot.grid.reciprocal = ~std::uint64_t{0} / slot.grid.coefficient + 1;
        }
        slot.tick = tick_size;
    }
    return slot.grid;
}

constexpr std::uint64_t two_to_50 = std::uint64_t{1} << 50;

// The snap of a price coefficient `m` at `scale` in 64-bit words, or nothing when a step
// would leave them (the decimal path then decides). A snapped coefficient below 2^50 turns
// into its float as one correctly rounded division: the decimal path's conversion rounds
// such a coefficient back to itself first, whatever trailing zeros it drops.
std::optional<double> snap_in_words(bool negative, std::uint64_t m, unsigned scale, const TickGrid& tick) {
    std::uint64_t dividend = m;
    std::uint64_t divisor = tick.coefficient;
    if (tick.scale >= scale) {
        if (__builtin_mul_overflow(dividend, word_powers_of_10[tick.scale - scale], &dividend)) return std::nullopt;
    } else if (__builtin_mul_overflow(divisor, word_powers_of_10[scale - tick.scale], &divisor)) {
        return std::nullopt;  // a divisor past 2^64: the decimal path decides
    }
    std::uint64_t ticks = quotient(dividend, divisor, tick);
    std::uint64_t remainder = dividend - ticks * divisor;
    if (remainder >= divisor - remainder) ++ticks;  // halves away from zero
    std::uint64_t snapped;
    if (__builtin_mul_overflow(ticks, tick.coefficient, &snapped) || snapped >= two_to_50) return std::nullopt;
    if (snapped == 0) return 0.0;
    double magnitude = static_cast<double>(snapped) / float_powers_of_10[tick.scale];
    return negative ? -magnitude : magnitude;
}

}  // namespace

std::optional<double> snap_to_tick_size(double price, double tick_size) {
    if (!std::isfinite(price) || !std::isfinite(tick_size) || !(tick_size > 0)) return std::nullopt;
    const auto& tick = tick_grid(tick_size);
    // A tick too small for 28 decimal places converts to zero.
    if (!tick.decimal || tick.decimal->coefficient() == 0) return std::nullopt;
    // Prices on or near their grid have as many digits as their tick.
    auto p = Decimal::from_double(price, tick.decimal->scale());
    if (!p) return std::nullopt;
    if (tick.in_words && p->coefficient() >> 64 == 0 && p->scale() <= max_word_scale) {
        if (auto snapped = snap_in_words(p->negative(), static_cast<std::uint64_t>(p->coefficient()), p->scale(), tick))
            return snapped;
    }
    auto ticks = Decimal::rounded_quotient(*p, *tick.decimal);
    if (!ticks) return std::nullopt;
    auto snapped = Decimal::product(*ticks, *tick.decimal);
    if (!snapped) return std::nullopt;
    return snapped->without_trailing_zeros().to_double();
}

}  // namespace vozira_shared::utils
