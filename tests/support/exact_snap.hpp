#pragma once
// A slow exact reference of tick snapping, for checking the fast decimal arithmetic bit
// for bit: every decimal step in integer arithmetic of unbounded size, every conversion
// to a float through correctly rounded text. Also the random cases to check it on.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>

namespace exact_snap {

using BigInt = boost::multiprecision::cpp_int;

struct ExactDecimal {
    bool negative = false;
    BigInt coefficient;
    unsigned scale = 0;
};

inline const BigInt coefficient_limit = (BigInt(1) << 96) - 1;

inline BigInt power_of_ten(unsigned n) { return boost::multiprecision::pow(BigInt(10), n); }

// a / b rounded half up (a, b > 0).
inline BigInt divide_half_up(const BigInt& a, const BigInt& b) { return (2 * a + b) / (2 * b); }

inline void drop_trailing_zeros(ExactDecimal& d) {
    while (d.scale > 0 && d.coefficient % 10 == 0) {
        d.coefficient /= 10;
        --d.scale;
    }
}

// The float's exact binary value rounded half up at the most digits after the point
// (28 at most) that keep the coefficient in 96 bits, then shortened digit by digit
// while 2^52 or more.
inline std::optional<ExactDecimal> reference_decimal(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    ExactDecimal d;
    if (v == 0) return d;
    d.negative = std::signbit(v);
    int exponent = 0;
    double fraction = std::frexp(std::fabs(v), &exponent);
    BigInt m(static_cast<std::uint64_t>(std::ldexp(fraction, 53)));
    int e = exponent - 53;  // |v| = m * 2^e
    if (e >= 0) {
        d.coefficient = m << e;
        if (d.coefficient > coefficient_limit) return std::nullopt;
        return d;
    }
    BigInt denominator = BigInt(1) << -e;
    int scale = 28;
    for (; scale >= 0; --scale) {
        d.coefficient = divide_half_up(m * power_of_ten(scale), denominator);
        if (d.coefficient <= coefficient_limit) break;
    }
    if (scale < 0) return std::nullopt;
    d.scale = static_cast<unsigned>(scale);
    const BigInt two_to_52 = BigInt(1) << 52;
    while (d.scale > 0 && d.coefficient >= two_to_52) {
        d.coefficient = divide_half_up(d.coefficient, 10);
        --d.scale;
    }
    drop_trailing_zeros(d);
    return d;
}

inline double text_to_double(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

inline double reference_to_double(ExactDecimal d) {
    drop_trailing_zeros(d);
    double magnitude;
    if (d.scale == 0) {
        magnitude = text_to_double(d.coefficient.str());
    } else {
        BigInt unit = power_of_ten(d.scale);
        double power = text_to_double("1e" + std::to_string(d.scale));
        BigInt whole = d.coefficient / unit;
        BigInt digits = d.coefficient % unit;
        double sum = text_to_double(whole.str()) + text_to_double(digits.str()) / power;
        magnitude = std::round(sum * power) / power;
    }
    return d.negative ? -magnitude : magnitude;
}

inline std::optional<double> reference_snap(double price, double tick) {
    if (!std::isfinite(price) || !std::isfinite(tick) || !(tick > 0)) return std::nullopt;
    auto p = reference_decimal(price);
    auto t = reference_decimal(tick);
    if (!p || !t || t->coefficient == 0) return std::nullopt;
    // price / tick = (cp * 10^st) / (ct * 10^sp), rounded half away from zero.
    BigInt ticks = divide_half_up(p->coefficient * power_of_ten(t->scale), t->coefficient * power_of_ten(p->scale));
    if (ticks > coefficient_limit) return std::nullopt;
    if (ticks == 0) return 0.0;
    ExactDecimal snapped{p->negative, ticks * t->coefficient, t->scale};
    drop_trailing_zeros(snapped);
    if (snapped.coefficient > coefficient_limit) return std::nullopt;
    return reference_to_double(snapped);
}

// Snapping cases: the tick sizes exchanges use, prices on and off their grid (exact
// halves included), negative prices, and arbitrary floats over a wide range.

struct SnapCase {
    double price;
    double tick;
};

inline std::vector<SnapCase> make_snap_cases(std::size_t count, std::uint64_t seed) {
    static constexpr double ticks[] = {0.25, 0.5,   0.01,  0.05,     0.1,  0.2, 1,     5,   0.001,  0.0001,
                                       0.125, 0.005, 0.02, 0.03125, 2.5,  10,  0.075, 0.3, 1e-6,   0.00005};
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(ticks) - 1);
    std::uniform_int_distribution<std::int64_t> steps(-2000000, 2000000);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> magnitude(-12, 15);
    std::uniform_int_distribution<std::uint64_t> bits;
    std::vector<SnapCase> cases;
    cases.reserve(count);
    while (cases.size() < count) {
        double tick = ticks[pick(rng)];
        double price;
        switch (kind(rng)) {
            case 0:  // an exact half between two ticks, written as decimal text
                price = text_to_double(std::to_string(steps(rng)) + ".5e0") * tick;
                break;
            case 1:  // a price with two decimals
                price = static_cast<double>(steps(rng)) / 100;
                break;
            case 2:  // any float of a random magnitude
                price = unit(rng) * std::pow(10.0, magnitude(rng));
                break;
            case 3:  // any bit pattern: extremes, subnormals, NaN and infinities
                price = std::bit_cast<double>(bits(rng));
                break;
            case 4:  // an arbitrary tick size as well
                tick = std::fabs(unit(rng)) * std::pow(10.0, magnitude(rng) / 3);
                price = unit(rng) * 10000;
                break;
            default:  // near the grid
                price = static_cast<double>(steps(rng)) * tick + unit(rng) * tick;
        }
        cases.push_back({price, tick});
    }
    return cases;
}

}  // namespace exact_snap
