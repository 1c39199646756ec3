#include "shared/utils/tick_size.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "shared/utils/decimal.hpp"

namespace vozira_shared::utils {

namespace {

// Division by a fixed divisor as a multiplication, several times quicker than the
// division instruction: the high word of n * (floor((2^64 - 1) / d) + 1) is n / d or one
// more, and one comparison tells which.
struct Divisor {
    std::uint64_t value = 1;
    std::uint64_t reciprocal = 0;  // unused for 1

    constexpr Divisor() = default;
    constexpr explicit Divisor(std::uint64_t d) : value(d), reciprocal(d > 1 ? ~std::uint64_t{0} / d + 1 : 0) {}

    std::uint64_t divide(std::uint64_t n) const {
        if (value == 1) return n;
        auto q = static_cast<std::uint64_t>((static_cast<unsigned __int128>(reciprocal) * n) >> 64);
        return q * value > n ? q - 1 : q;
    }
};

// Exact powers of ten, as integers, divisors and floats (10^22 is the last exact float).
constexpr unsigned max_word_scale = 19;
constexpr auto word_powers_of_10 = [] {
    std::array<Divisor, max_word_scale + 1> powers{};
    std::uint64_t p = 1;
    for (auto& power : powers) {
        power = Divisor(p);
        p *= 10;
    }
    return powers;
}();
constexpr double float_powers_of_10[max_word_scale + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                                           1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                                           1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

// The tick in decimal, and in machine words when its coefficient and scale are small
// enough for the word path below.
struct TickGrid {
    std::optional<Decimal> decimal;
    Divisor coefficient;
    unsigned scale = 0;
    bool in_words = false;
};

// The tick converted, once per tick rather than once per price.
[[gnu::noinline]] TickGrid convert_tick(double tick_size) {
    TickGrid grid;
    grid.decimal = Decimal::from_double(tick_size);
    const auto& d = grid.decimal;
    if (d && d->coefficient() != 0 && d->coefficient() >> 64 == 0 && d->scale() <= max_word_scale) {
        grid.coefficient = Divisor(static_cast<std::uint64_t>(d->coefficient()));
        grid.scale = d->scale();
        grid.in_words = true;
    }
    return grid;
}

// A price record snaps a dozen prices to one tick, and a stream interleaves a handful of
// contracts: keep the last few ticks converted, per thread, in slots picked by the tick's
// bits.
const TickGrid& tick_grid(double tick_size) {
    struct Slot {
        double tick = 0;  // never a valid tick, so an unused slot never matches
        TickGrid grid;
    };
    thread_local std::array<Slot, 64> slots;
    auto bits = std::bit_cast<std::uint64_t>(tick_size);
    Slot& slot = slots[(bits * 0x9E3779B97F4A7C15) >> 58];  // the top six bits of a Fibonacci hash
    if (slot.tick != tick_size) {
        slot.grid = convert_tick(tick_size);
        slot.tick = tick_size;
    }
    return slot.grid;
}

constexpr std::uint64_t two_to_50 = std::uint64_t{1} << 50;

// The snap of a price coefficient `m` at `scale` in 64-bit words, or nothing when a step
// would leave them (the decimal path then decides). A snapped coefficient below 2^50 turns
// into its float as one correctly rounded division: the decimal path's conversion rounds
// such a coefficient back to itself first, whatever trailing zeros it drops.
[[gnu::always_inline]] inline std::optional<double> snap_in_words(bool negative, std::uint64_t m, unsigned scale,
                                                                 const TickGrid& tick) {
    // The price in ticks: m * 10^(tick scale - scale) / c, or m / (c * 10^(scale - tick scale)),
    // the latter as two divisions, since floor(floor(m / a) / b) = floor(m / (a * b)).
    std::uint64_t c = tick.coefficient.value;
    std::uint64_t ticks;
    std::uint64_t divisor;
    if (tick.scale >= scale) {
        if (__builtin_mul_overflow(m, word_powers_of_10[tick.scale - scale].value, &m)) return std::nullopt;
        ticks = tick.coefficient.divide(m);
        divisor = c;
    } else {
        const Divisor& power = word_powers_of_10[scale - tick.scale];
        if (__builtin_mul_overflow(c, power.value, &divisor)) return std::nullopt;  // the decimal path decides
        ticks = tick.coefficient.divide(power.divide(m));
    }
    std::uint64_t remainder = m - ticks * divisor;
    if (remainder >= divisor - remainder) ++ticks;  // halves away from zero
    std::uint64_t snapped;
    if (__builtin_mul_overflow(ticks, c, &snapped) || snapped >= two_to_50) return std::nullopt;
    if (snapped == 0) return 0.0;
    double magnitude = static_cast<double>(snapped) / float_powers_of_10[tick.scale];
    return negative ? -magnitude : magnitude;
}

[[gnu::always_inline]] inline std::optional<double> snap_in_words(const Decimal& price, const TickGrid& tick) {
    if (price.coefficient() >> 64 != 0 || price.scale() > max_word_scale) return std::nullopt;
    return snap_in_words(price.negative(), static_cast<std::uint64_t>(price.coefficient()), price.scale(), tick);
}

// The snap of any price: in words where the price converts to them, else in decimals.
[[gnu::noinline]] std::optional<double> snap_in_decimal(double price, const TickGrid& tick) {
    // A tick too small for 28 decimal places converts to zero.
    if (!tick.decimal || tick.decimal->coefficient() == 0) return std::nullopt;
    // Prices on or near their grid have as many digits as their tick.
    auto p = Decimal::from_double(price, tick.decimal->scale());
    if (!p) return std::nullopt;
    if (tick.in_words) {
        if (auto snapped = snap_in_words(*p, tick)) return snapped;
    }
    auto ticks = Decimal::rounded_quotient(*p, *tick.decimal);
    if (!ticks) return std::nullopt;
    auto snapped = Decimal::product(*ticks, *tick.decimal);
    if (!snapped) return std::nullopt;
    return snapped->without_trailing_zeros().to_double();
}

}  // namespace

std::optional<double> snap_to_tick_size(double price, double tick_size) {
    if (!std::isfinite(price) || !std::isfinite(tick_size) || !(tick_size > 0)) return std::nullopt;
    const auto& tick = tick_grid(tick_size);
    // Most prices take the quick conversion, and the words suffice for their snap.
    if (tick.in_words) {
        if (auto p = Decimal::from_double_unshortened(price))
            if (auto snapped = snap_in_words(*p, tick)) return snapped;
    }
    return snap_in_decimal(price, tick);
}

}  // namespace vozira_shared::utils
