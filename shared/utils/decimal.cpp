#include "shared/utils/decimal.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <bit>
#include <cmath>
#include <cstdint>

#include <boost/multiprecision/cpp_int.hpp>

namespace vozira_shared::utils {

namespace {

using Coefficient = Decimal::Coefficient;

constexpr std::array<Coefficient, Decimal::max_scale + 1> make_powers(Coefficient base) {
    std::array<Coefficient, Decimal::max_scale + 1> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * base;
    return powers;
}

constexpr auto powers_of_5 = make_powers(5);
constexpr auto powers_of_10 = make_powers(10);

// Exact powers of ten as floats (float literals are correctly rounded); from 10^23 on
// they are only the nearest floats.
constexpr unsigned max_exact_power = 22;
constexpr std::array<double, Decimal::max_scale + 1> float_powers_of_10{
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14,
    1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28};

constexpr Coefficient two_to_52 = Coefficient{1} << 52;

struct QuotientRemainder {
    Coefficient quotient;
    Coefficient remainder;
};

// Division with remainder by the cheapest instruction the operands allow: prices and
// ticks nearly always fit 64 bits, and a quotient that fits 64 bits takes one 128-by-64
// division on x86-64 instead of the library's long division.
QuotientRemainder divide(Coefficient a, Coefficient b) {
    auto high = static_cast<std::uint64_t>(a >> 64);
    auto low = static_cast<std::uint64_t>(a);
    if ((b >> 64) == 0) {
        auto divisor = static_cast<std::uint64_t>(b);
        if (high == 0) return {low / divisor, low % divisor};
#if defined(__x86_64__)
        if (high < divisor) {
            std::uint64_t q, r;
            __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(low), "d"(high), "rm"(divisor));
            return {q, r};
        }
#endif
    }
    return {a / b, a % b};
}

// Drops trailing zero digits while the scale allows and `more` says so.
template <class More>
void drop_zeros(Coefficient& c, unsigned& scale, More more) {
    while (scale > 0 && more(c, scale)) {
        auto [q, r] = divide(c, 10);
        if (r != 0) return;
        c = q;
        --scale;
    }
}

int bit_width(Coefficient x);

// Division of a word by 5^k when it divides exactly, as one multiplication: x is a
// multiple of 5^k exactly when x times the inverse of 5^k modulo 2^64 is at most
// (2^64 - 1) / 5^k, and that product is then the quotient.
struct ExactDivisor {
    std::uint64_t inverse;
    std::uint64_t largest_quotient;
};
constexpr auto powers_of_5_in_words = [] {
    std::array<ExactDivisor, 9> powers{};  // 5^0 to 5^8
    std::uint64_t p = 1;
    for (auto& power : powers) {
        std::uint64_t inverse = p;  // right in the lowest 3 bits; each step doubles that
        for (int i = 0; i < 5; ++i) inverse *= 2 - p * inverse;
        power = {inverse, ~std::uint64_t{0} / p};
        p *= 5;
    }
    return powers;
}();
static_assert(powers_of_5_in_words[3].inverse * 125 == 1);

// Drops the trailing zero digits of c while the scale allows, 8, 4, 2 and 1 at a time,
// without a division: c is a multiple of 10^k when it has k trailing zero bits and
// c / 2^k is a multiple of 5^k.
void drop_zeros_in_word(std::uint64_t& c, unsigned& scale) {
    for (unsigned k : {8u, 4u, 2u, 1u}) {
        const auto& five = powers_of_5_in_words[k];
        while (scale >= k && std::countr_zero(c) >= static_cast<int>(k)) {
            std::uint64_t quotient = (c >> k) * five.inverse;
            if (quotient > five.largest_quotient) break;
            c = quotient;
            scale -= k;
        }
    }
}

// The number of decimal digits of x > 0: the binary width gives it to within one.
unsigned decimal_digits_in_word(std::uint64_t x) {
    unsigned t = (static_cast<unsigned>(std::bit_width(x)) * 1233) >> 12;
    return t - (x < powers_of_10[t] ? 1 : 0) + 1;
}

int decimal_digits(Coefficient x) {
    // From the binary width, the count is known to within one.
    int n = std::max(1, static_cast<int>(bit_width(x) * 0.30103));
    while (n < static_cast<int>(powers_of_10.size()) && x >= powers_of_10[n]) ++n;
    return n;
}

// c with its last `drop` digits dropped one at a time, each step rounding half up. The
// steps round up in the end exactly when the dropped digits reach 4...45 (drop digits):
// a 4 turns into a 5 only through the carry of the digits after it.
Coefficient shortened(Coefficient c, unsigned drop) {
    Coefficient unit = powers_of_10[drop];
    Coefficient threshold = (4 * unit + 5) / 9;
    auto [q, r] = divide(c, unit);
    return q + (r >= threshold ? 1 : 0);
}

int bit_width(Coefficient x) {
    auto high = static_cast<std::uint64_t>(x >> 64);
    return high ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(x));
}

// m * 10^scale / 2^k rounded half up, or nothing when that exceeds the coefficient range.
// As 10^scale = 5^scale * 2^scale, only m * 5^scale (below 2^119) needs computing.
std::optional<Coefficient> scaled_binary_fraction(std::uint64_t m, int k, unsigned scale) {
    Coefficient x = m * powers_of_5[scale];
    int shift = k - static_cast<int>(scale);  // x / 2^shift
    if (shift <= 0) {
        if (bit_width(x) - shift > 96) return std::nullopt;
        return x << -shift;
    }
    if (shift > 119) return Coefficient{0};  // below a quarter of the last digit
    Coefficient q = (x >> shift) + ((x >> (shift - 1)) & 1);
    if (q > Decimal::max_coefficient) return std::nullopt;
    return q;
}


// Most prices are short decimals: the double nearest to M / 10^k for a small M. For those
// the conversion gives that decimal whenever the double's error (half a unit of its last
// bit), counted in units of the digit where the shortening stops, stays inside the
// rounding thresholds, which are at least 0.444 of a unit either way; the shortening must
// also stop clearly on either side of 2^52. Then the literal steps need not run. The same
// margins make that decimal the only one with at most that many digits the double is
// nearest to, so it does not matter at which scale it was found.

// The whole number m for which `magnitude` is the double nearest to m / 10^k; nothing when
// there is none below 2^52.
std::optional<std::uint64_t> whole_at_scale(double magnitude, unsigned k) {
    double raw = magnitude * float_powers_of_10[k];
    if (!(raw < 0x1p52)) return std::nullopt;
    // Signed conversions are single instructions; below 2^52 this rounds half up exactly.
    auto whole = static_cast<std::int64_t>(raw + 0.5);
    if (whole == 0 || std::fabs(raw - static_cast<double>(whole)) > raw * 0x1p-48) return std::nullopt;
    if (static_cast<double>(whole) / float_powers_of_10[k] != magnitude) return std::nullopt;
    return static_cast<std::uint64_t>(whole);
}

// Whether the margins hold for m / 10^k, nearest to a double of binary exponent e (its
// last bit is worth 2^e).
bool margins_hold(std::uint64_t m, unsigned k, int e) {
    constexpr std::uint64_t limit = std::uint64_t{1} << 52;
    // The scale where the shortening stops: the last one whose coefficient is below 2^52,
    // which has 16 digits (2^52 has 16) unless its first 16 reach 2^52.
    if (m >= limit - 1) return false;
    unsigned grow = 16 - decimal_digits_in_word(m);
    std::uint64_t n = m * static_cast<std::uint64_t>(powers_of_10[grow]);
    if (n >= limit) n = m * static_cast<std::uint64_t>(powers_of_10[--grow]);
    unsigned t = k + grow;
    if (n * 10 < limit + 6 || t + 1 > Decimal::max_scale) return false;
    return e - 1 >= -1022 && float_powers_of_10[t] * std::bit_cast<double>(std::uint64_t(e - 1 + 1023) << 52) < 0.4;
}

// m / 10^k in its fewest digits, when the margins hold.
std::optional<std::pair<Coefficient, unsigned>> short_decimal_of(std::uint64_t m, unsigned k, int e) {
    if (!margins_hold(m, k, e)) return std::nullopt;
    for (; k > 0 && m % 10 == 0; --k) m /= 10;
    return std::pair<Coefficient, unsigned>{m, k};
}

// The short decimal of a positive double; nothing when it is none or a margin is thin.
// The scan starts at `likely_scale`: a decimal with fewer digits shows there too, written
// with trailing zeros, unless its coefficient there would pass 2^52.
std::optional<std::pair<Coefficient, unsigned>> short_decimal(double magnitude, int e, unsigned likely_scale) {
    unsigned first = 0;
    if (likely_scale > 0 && likely_scale < 16 && magnitude * float_powers_of_10[likely_scale] < 0x1p52) {
        if (auto m = whole_at_scale(magnitude, likely_scale)) return short_decimal_of(*m, likely_scale, e);
        first = likely_scale + 1;
    }
    for (unsigned k = first; k < 16; ++k) {
        if (!(magnitude * float_powers_of_10[k] < 0x1p52)) return std::nullopt;
        if (auto m = whole_at_scale(magnitude, k)) return short_decimal_of(*m, k, e);
    }
    return std::nullopt;
}

// Wide enough for a coefficient times 10^56, the largest intermediate of a quotient.
using Wide = boost::multiprecision::uint512_t;

Wide wide_power_of_10(unsigned n) { return boost::multiprecision::pow(Wide(10), n); }

// numerator / denominator rounded half away from zero.
Wide rounded_division(const Wide& numerator, const Wide& denominator) {
    Wide quotient, remainder;
    boost::multiprecision::divide_qr(numerator, denominator, quotient, remainder);
    if (remainder >= denominator - remainder) ++quotient;
    return quotient;
}

}  // namespace

std::optional<Decimal> Decimal::make(bool negative, Coefficient coefficient, unsigned scale) {
    if (coefficient > max_coefficient || scale > max_scale) return std::nullopt;
    return Decimal(negative, coefficient, scale);
}

std::optional<Decimal> Decimal::from_double(double value, unsigned likely_scale) {
    if (!std::isfinite(value)) return std::nullopt;
    if (value == 0) return Decimal{};
    auto bits = std::bit_cast<std::uint64_t>(value);
    bool negative = bits >> 63;
    auto biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    int e = -1074;  // subnormal
    if (biased_exponent) {
        m |= std::uint64_t{1} << 52;
        e = biased_exponent - 1075;
    }
    // |value| = m * 2^e exactly, and below 2^width.
    int width = bit_width(m) + e;
    if (e >= 0) {
        if (width > 96) return std::nullopt;
        return Decimal(negative, Coefficient{m} << e, 0);
    }
    // Most floats with a fraction convert quickly, short decimals and those of 17
    // significant digits alike.
    if (auto quick = from_double_unshortened(value)) return quick->without_trailing_zeros();
    if (auto d = short_decimal(std::fabs(value), e, likely_scale)) return Decimal(negative, d->first, d->second);
    // With 10^scale above 2^(97 - width) the coefficient would pass 2^96: start below
    // that, then step down to the first scale that fits. A value with a fraction is
    // below 2^53, so some scale always does.
    unsigned scale = static_cast<unsigned>(std::clamp(static_cast<int>((97 - width) * 0.30103) + 1, 0,
                                                      static_cast<int>(max_scale)));
    std::optional<Coefficient> coefficient;
    while (!(coefficient = scaled_binary_fraction(m, -e, scale))) --scale;
    Coefficient c = *coefficient;
    if (scale > 0 && c >= two_to_52) {
        // Fewer than digits - 16 drops leave 17 digits or more, above 2^52: start there
        // and take the first count that brings the coefficient below 2^52.
        unsigned drop = std::min<unsigned>(scale, static_cast<unsigned>(std::max(1, decimal_digits(c) - 16)));
        Coefficient r = shortened(c, drop);
        while (r >= two_to_52 && drop < scale) r = shortened(c, ++drop);
        c = r;
        scale -= drop;
    }
    return Decimal(negative, c, scale).without_trailing_zeros();
}

std::optional<Decimal> Decimal::from_double_unshortened(double value) {
    // value = m * 2^-k exactly; the shortening stops at the scale t where the coefficient
    // first falls below 2^52, here N, the whole number nearest value * 10^t. The rounding
    // and shortening steps give N when value * 10^t lies within 0.4 of N (each step's
    // threshold is at least 0.444 of a unit either way) and the stop is clear of 2^52 on
    // both sides. The distance is computed exactly: (m * 10^t - N * 2^k) / 2^k.
    auto bits = std::bit_cast<std::uint64_t>(value);
    auto biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
    int k = 1075 - biased_exponent;
    // Below 2^52 (a fraction to shorten) and not so small that N * 2^k leaves 128 bits;
    // subnormals, infinities and not-a-number excluded on the way.
    if (biased_exponent == 0 || k <= 0 || k > 75) return std::nullopt;
    std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    double magnitude = std::fabs(value);

    // value lies in [2^(52-k), 2^(53-k)): 10^t is about 2^k / 10, give or take a power.
    auto t = static_cast<unsigned>(((k - 1) * 1233) >> 12);
    if (t > max_exact_power) return std::nullopt;  // 10^t must be an exact float
    double scaled = magnitude * float_powers_of_10[t];
    if (scaled >= 0x1p52) {
        if (t == 0) return std::nullopt;
        scaled = magnitude * float_powers_of_10[--t];
    } else if (scaled * 10 < 0x1p52 && t < max_exact_power) {
        scaled = magnitude * float_powers_of_10[++t];
    }
    auto n = static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled + 0.5));  // below 2^53: one instruction
    constexpr std::uint64_t limit = std::uint64_t{1} << 52;
    if (n >= limit - 1 || n * 10 < limit + 6) return std::nullopt;

    // n is within one of value * 10^t, so the distance stays far from overflowing; with
    // k <= 75 and t <= 22 both products stay below 2^127.
    Coefficient exact = Coefficient{m} * powers_of_10[t];
    Coefficient whole = Coefficient{n} << k;
    Coefficient distance = exact > whole ? exact - whole : whole - exact;
    if (5 * distance >= Coefficient{2} << k) return std::nullopt;
    return Decimal(std::signbit(value), n, t);
}

std::optional<Decimal> Decimal::rounded_quotient(const Decimal& dividend, const Decimal& divisor) {
    if (divisor.coefficient_ == 0) return std::nullopt;
    // dividend / divisor = (a / b) * 10^(divisor.scale - dividend.scale)
    Coefficient a = dividend.coefficient_;
    Coefficient b = divisor.coefficient_;
    int shift = static_cast<int>(divisor.scale_) - static_cast<int>(dividend.scale_);
    if (shift < 0 && __builtin_mul_overflow(b, powers_of_10[-shift], &b)) return Decimal{};  // b > 2^96 > a
    auto [q, r] = divide(a, b);
    // Long division, one digit per step: every value stays below 2^100.
    for (int i = 0; i < shift; ++i) {
        auto step = divide(r * 10, b);
        q = q * 10 + step.quotient;
        r = step.remainder;
        if (q > max_coefficient) return std::nullopt;
    }
    if (r >= b - r) ++q;  // the remainder is half the divisor or more
    if (q > max_coefficient) return std::nullopt;
    return Decimal(dividend.negative_ != divisor.negative_, q, 0);
}

std::optional<Decimal> Decimal::product(const Decimal& a, const Decimal& b) {
    Coefficient c;
    if (__builtin_mul_overflow(a.coefficient_, b.coefficient_, &c)) return std::nullopt;
    unsigned scale = a.scale_ + b.scale_;
    // Only trailing zeros may go: the product stays exact.
    drop_zeros(c, scale, [](Coefficient x, unsigned sc) { return x > max_coefficient || sc > max_scale; });
    return make(a.negative_ != b.negative_, c, scale);
}

std::optional<Decimal> Decimal::sum(const Decimal& a, const Decimal& b) {
    unsigned scale = std::max(a.scale_, b.scale_);
    Wide x = Wide(a.coefficient_) * wide_power_of_10(scale - a.scale_);
    Wide y = Wide(b.coefficient_) * wide_power_of_10(scale - b.scale_);
    bool negative = a.negative_;
    Wide magnitude;
    if (a.negative_ == b.negative_) {
        magnitude = x + y;
    } else if (x >= y) {
        magnitude = x - y;
    } else {
        magnitude = y - x;
        negative = b.negative_;
    }
    // One rounding from the exact sum, never a rounding of a rounding.
    for (unsigned drop = 0; drop <= scale; ++drop) {
        Wide c = drop == 0 ? magnitude : rounded_division(magnitude, wide_power_of_10(drop));
        if (c <= Wide(max_coefficient)) return Decimal(negative, static_cast<Coefficient>(c), scale - drop);
    }
    return std::nullopt;
}

std::optional<Decimal> Decimal::quotient(const Decimal& dividend, const Decimal& divisor) {
    if (divisor.coefficient_ == 0) return std::nullopt;
    // dividend / divisor at scale s = (a * 10^(sb + s)) / (b * 10^sa)
    Wide denominator = Wide(divisor.coefficient_) * wide_power_of_10(dividend.scale_);
    for (int scale = static_cast<int>(max_scale); scale >= 0; --scale) {
        Wide numerator = Wide(dividend.coefficient_) * wide_power_of_10(divisor.scale_ + static_cast<unsigned>(scale));
        Wide c = rounded_division(numerator, denominator);
        if (c <= Wide(max_coefficient)) {
            return Decimal(dividend.negative_ != divisor.negative_, static_cast<Coefficient>(c),
                           static_cast<unsigned>(scale));
        }
    }
    return std::nullopt;
}

Decimal Decimal::without_trailing_zeros() const {
    Decimal d = *this;
    if (d.coefficient_ >> 64 == 0) {
        auto c = static_cast<std::uint64_t>(d.coefficient_);
        drop_zeros_in_word(c, d.scale_);
        d.coefficient_ = c;
        return d;
    }
    // Most wide coefficients end in another digit, which the halves tell without a
    // division: 2^64 leaves 1 over a multiple of 5, so c and its two halves' sum are
    // alike modulo 5.
    auto high = static_cast<std::uint64_t>(d.coefficient_ >> 64);
    auto low = static_cast<std::uint64_t>(d.coefficient_);
    if (d.scale_ == 0 || low % 2 != 0 || (high % 5 + low % 5) % 5 != 0) return d;
    // The rest: take zeros eight, four, two and one at a time.
    for (unsigned step : {8u, 4u, 2u, 1u}) {
        while (d.scale_ >= step) {
            auto [q, r] = divide(d.coefficient_, powers_of_10[step]);
            if (r != 0) break;
            d.coefficient_ = q;
            d.scale_ -= step;
        }
    }
    return d;
}

double Decimal::to_double() const {
    double magnitude;
    if (scale_ == 0) {
        magnitude = static_cast<double>(coefficient_);
    } else {
        double power = float_powers_of_10[scale_];
        auto [whole_part, fraction_digits] = divide(coefficient_, powers_of_10[scale_]);
        double whole = static_cast<double>(whole_part);
        double fraction = static_cast<double>(fraction_digits) / power;
        magnitude = std::round((whole + fraction) * power) / power;
    }
    return negative_ ? -magnitude : magnitude;
}

}  // namespace vozira_shared::utils
