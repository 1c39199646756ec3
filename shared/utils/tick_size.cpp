#include "shared/utils/tick_size.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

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

constexpr std::uint64_t two_to_50 = std::uint64_t{1} << 50;

// The tick in decimal, and in machine words when its coefficient and scale are small
// enough for the word arithmetic below.
struct TickGrid {
    std::optional<Decimal> decimal;
    Divisor coefficient;
    unsigned scale = 0;
    bool in_words = false;
    // Whether prices may be counted in ticks from their float quotient (see
    // ticks_by_estimate), and 1 / tick for it.
    bool estimable = false;
    double reciprocal = 0;
};

// Below this tick the decimal tick is no longer within 1.3e-15 of the float tick.
constexpr double smallest_estimable_tick = 1e-12;

// The tick converted, once per tick rather than once per price; written in place, so
// that the snap itself needs no room for a converted tick.
[[gnu::noinline]] void convert_tick(double tick_size, TickGrid& grid) {
    grid = TickGrid{};
    grid.decimal = Decimal::from_double(tick_size);
    const auto& d = grid.decimal;
    if (d && d->coefficient() != 0 && d->coefficient() >> 64 == 0 && d->scale() <= max_word_scale) {
        grid.coefficient = Divisor(static_cast<std::uint64_t>(d->coefficient()));
        grid.scale = d->scale();
        grid.in_words = true;
    }
    if (d && d->coefficient() != 0) {
        grid.estimable = tick_size >= smallest_estimable_tick;
        grid.reciprocal = 1 / tick_size;
    }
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
        convert_tick(tick_size, slot.grid);
        slot.tick = tick_size;
    }
    return slot.grid;
}

// The whole number nearest to |price| / tick in exact decimals, read off the float
// quotient where that is provably the same; nothing where the quotient lies too near a
// half (the exact tiers then decide). The decimal price differs from the float by at most
// 1.24e-15 of its size plus half a unit of the 28th decimal place, the decimal tick from
// its float by at most 1.3e-15 of its size (ticks of 1e-12 or more); with the two float
// roundings the exact quotient lies within q * 2.8e-15 + 5.1e-17 of the float one, q.
// The margin allowed here is five times that.
[[gnu::always_inline]] inline std::optional<std::uint64_t> ticks_by_estimate(double price, const TickGrid& tick) {
    double magnitude = std::fabs(price);
    // Larger floats are whole numbers, and rare: the exact tiers take them.
    if (!tick.estimable || !(magnitude < 0x1p52)) return std::nullopt;
    double quotient = magnitude * tick.reciprocal;
    if (!(quotient < 0x1p44)) return std::nullopt;  // the margin would reach a whole half
    auto whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(quotient));  // truncated
    double fraction = quotient - static_cast<double>(whole);                       // exact
    if (std::fabs(fraction - 0.5) <= quotient * 0x1p-46 + 0x1p-50) return std::nullopt;
    return whole + (fraction > 0.5 ? 1 : 0);
}

// The whole number nearest to the price coefficient `m` at `scale` over the tick, halves
// up, in 64-bit words; nothing when a step would leave them.
[[gnu::always_inline]] inline std::optional<std::uint64_t> ticks_in_words(std::uint64_t m, unsigned scale,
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
        if (__builtin_mul_overflow(c, power.value, &divisor)) return std::nullopt;
        ticks = tick.coefficient.divide(power.divide(m));
    }
    std::uint64_t remainder = m - ticks * divisor;
    if (remainder >= divisor - remainder) ++ticks;  // halves away from zero
    return ticks;
}

std::optional<std::uint64_t> ticks_in_words(const Decimal& price, const TickGrid& tick) {
    if (price.coefficient() >> 64 != 0 || price.scale() > max_word_scale) return std::nullopt;
    return ticks_in_words(static_cast<std::uint64_t>(price.coefficient()), price.scale(), tick);
}

// Inside, a snap that gives nothing gives not-a-number (a snapped price is always
// finite): plain floats pass through registers, where optionals are built in memory.
constexpr double none = std::numeric_limits<double>::quiet_NaN();

// ticks * tick in decimals, as the float the snap returns.
double decimal_multiple(const Decimal& ticks, const Decimal& tick) {
    auto snapped = Decimal::product(ticks, tick);
    if (!snapped) return none;
    return snapped->without_trailing_zeros().to_double();
}

// Multiples of 2^50 or more, and those of ticks beyond the words, take the decimal
// conversion, out of the common path.
[[gnu::noinline]] double large_multiple(bool negative, std::uint64_t ticks, const TickGrid& tick) {
    return decimal_multiple(*Decimal::make(negative, ticks, 0), *tick.decimal);
}

// The snapped price from its count of ticks. A multiple below 2^50 turns into its float
// as one correctly rounded division, since the decimal conversion rounds such a
// coefficient back to itself first, whatever trailing zeros it drops.
[[gnu::always_inline]] inline double multiple_of_tick(bool negative, std::uint64_t ticks, const TickGrid& tick) {
    auto snapped = static_cast<unsigned __int128>(ticks) * tick.coefficient.value;
    if (!tick.in_words || snapped >= two_to_50) return large_multiple(negative, ticks, tick);
    if (snapped == 0) return 0.0;
    double magnitude = static_cast<double>(static_cast<std::uint64_t>(snapped)) / float_powers_of_10[tick.scale];
    return negative ? -magnitude : magnitude;
}

// The snap of a price whose quotient the estimate left open: in words where the price
// converts to them, else in decimals.
[[gnu::noinline]] double snap_exactly(double price, const TickGrid& tick) {
    // A tick too small for 28 decimal places converts to zero.
    if (!tick.decimal || tick.decimal->coefficient() == 0) return none;
    // Most prices take the quick conversion, and the words suffice for their snap.
    auto quick = Decimal::from_double_unshortened(price);
    if (quick && tick.in_words) {
        if (auto ticks = ticks_in_words(*quick, tick)) return multiple_of_tick(quick->negative(), *ticks, tick);
    }
    // The full conversion: the quick one without its trailing zeros where it was found.
    // Prices on or near their grid have as many digits as their tick.
    auto p = quick ? std::optional(quick->without_trailing_zeros()) : Decimal::from_double(price, tick.decimal->scale());
    if (!p) return none;
    if (tick.in_words) {
        if (auto ticks = ticks_in_words(*p, tick)) return multiple_of_tick(p->negative(), *ticks, tick);
    }
    auto ticks = Decimal::rounded_quotient(*p, *tick.decimal);
    if (!ticks) return none;
    return decimal_multiple(*ticks, *tick.decimal);
}

bool is_tick_size(double tick_size) { return std::isfinite(tick_size) && tick_size > 0; }

[[gnu::always_inline]] inline double snap_on_grid(double price, const TickGrid& tick) {
    if (!std::isfinite(price)) return none;
    // Most prices lie clearly between two halves of their tick.
    if (auto ticks = ticks_by_estimate(price, tick)) return multiple_of_tick(std::signbit(price), *ticks, tick);
    return snap_exactly(price, tick);
}

}  // namespace

double snap_to_tick_size_or_nan(double price, double tick_size) {
    if (!is_tick_size(tick_size)) return none;
    return snap_on_grid(price, tick_grid(tick_size));
}

void snap_each_to_tick_size_or_nan(std::span<double> prices, double tick_size) {
    if (!is_tick_size(tick_size)) {
        std::ranges::fill(prices, none);
        return;
    }
    const auto& tick = tick_grid(tick_size);
    for (double& price : prices) price = snap_on_grid(price, tick);
}

std::optional<std::string> format_price_to_tick_size(double price, double tick_size) {
    auto snapped = snap_to_tick_size(price, tick_size);
    if (!snapped) return std::nullopt;
    // A finite positive tick below 2^96: its fixed form fits easily.
    char tick_text[64];
    std::snprintf(tick_text, sizeof tick_text, "%.12f", tick_size);
    std::string_view fraction(tick_text);
    fraction.remove_prefix(fraction.find('.') + 1);
    int decimals = static_cast<int>(fraction.find_last_not_of('0') + 1);  // npos + 1 is 0
    // A snapped price stays below 2^96 too: at most 29 digits before the point.
    char price_text[64];
    std::snprintf(price_text, sizeof price_text, "%.*f", decimals, *snapped);
    std::string text(price_text);
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

}  // namespace vozira_shared::utils
