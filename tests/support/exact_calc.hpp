#pragma once
// A slow exact reference of the decimal calculation on two floats: the conversions of
// exact_snap.hpp, and each operation on integers of unbounded size, rounded once.

#include <optional>

#include "shared/utils/decimal_calc.hpp"
#include "tests/support/exact_snap.hpp"

namespace exact_calc {

using exact_snap::BigInt;
using exact_snap::ExactDecimal;

// The value numerator / denominator (both >= 0) at the most digits after the point, from
// `scale` down, whose coefficient (rounded half up) fits 96 bits.
inline std::optional<ExactDecimal> fitted(bool negative, const BigInt& numerator, const BigInt& denominator,
                                          unsigned scale) {
    for (int s = static_cast<int>(scale); s >= 0; --s) {
        BigInt c = exact_snap::divide_half_up(numerator * exact_snap::power_of_ten(static_cast<unsigned>(s)),
                                              denominator);
        if (c <= exact_snap::coefficient_limit) return ExactDecimal{negative && c != 0, c, static_cast<unsigned>(s)};
    }
    return std::nullopt;
}

inline BigInt signed_value(const ExactDecimal& d, unsigned scale) {
    BigInt v = d.coefficient * exact_snap::power_of_ten(scale - d.scale);
    return d.negative ? BigInt(-v) : v;
}

// nothing: out of range (or a zero divisor, which the caller checks first).
inline std::optional<ExactDecimal> reference_apply(vozira_shared::utils::DecimalOperation op, const ExactDecimal& a,
                                                   const ExactDecimal& b) {
    using Op = vozira_shared::utils::DecimalOperation;
    switch (op) {
        case Op::add:
        case Op::subtract: {
            unsigned scale = std::max(a.scale, b.scale);
            ExactDecimal nb = b;
            if (op == Op::subtract) nb.negative = !nb.negative;
            BigInt sum = signed_value(a, scale) + signed_value(nb, scale);
            return fitted(sum < 0, abs(sum), exact_snap::power_of_ten(scale), scale);
        }
        case Op::multiply: {
            ExactDecimal p{a.negative != b.negative, a.coefficient * b.coefficient, a.scale + b.scale};
            while ((p.scale > 28 || p.coefficient > exact_snap::coefficient_limit) && p.scale > 0 &&
                   p.coefficient % 10 == 0) {
                p.coefficient /= 10;
                --p.scale;
            }
            if (p.scale > 28 || p.coefficient > exact_snap::coefficient_limit) return std::nullopt;
            p.negative = p.negative && p.coefficient != 0;  // a decimal zero has no sign
            return p;
        }
        case Op::divide:
            return fitted(a.negative != b.negative, a.coefficient * exact_snap::power_of_ten(b.scale),
                          b.coefficient * exact_snap::power_of_ten(a.scale), 28);
    }
    return std::nullopt;
}

// The float result, or nothing where the calculation fails.
inline std::optional<double> reference_calc(vozira_shared::utils::DecimalOperation op, double a, double b) {
    auto x = exact_snap::reference_decimal(a);
    auto y = exact_snap::reference_decimal(b);
    if (!x || !y) return std::nullopt;
    if (op == vozira_shared::utils::DecimalOperation::divide && y->coefficient == 0) return std::nullopt;
    auto r = reference_apply(op, *x, *y);
    if (!r) return std::nullopt;
    return exact_snap::reference_to_double(*r);
}

}  // namespace exact_calc
