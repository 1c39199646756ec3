#pragma once
// An exact decimal number for price arithmetic: a sign, a 96-bit coefficient and 0 to 28
// digits after the point. Binary floating point cannot hold 100.15 or 0.05, so prices are
// snapped to their tick grid in this form (see tick_size.hpp).

#include <cstdint>
#include <optional>

namespace vozira_shared::utils {

class Decimal {
public:
    using Coefficient = unsigned __int128;
    static constexpr unsigned max_scale = 28;
    static constexpr Coefficient max_coefficient = (Coefficient{1} << 96) - 1;

    constexpr Decimal() = default;  // zero

    // Nothing when the coefficient or the scale is out of range. Zero is never negative.
    static std::optional<Decimal> make(bool negative, Coefficient coefficient, unsigned scale);

    // The float's value in decimal: its exact binary value rounded half up to the most
    // digits after the point (at most 28) that fit the coefficient, then shortened one
    // digit at a time, each rounded half up, while digits remain after the point and the
    // coefficient is 2^52 or more; trailing zeros removed. So 0.1 gives exactly 0.1.
    // Nothing for not-a-number, infinities and magnitudes of 2^96 or more. `likely_scale`,
    // the digits after the point the value probably has (a price: its tick's), only makes
    // the conversion quicker when it is right.
    static std::optional<Decimal> from_double(double value, unsigned likely_scale = 0);

    // What from_double gives, for the many floats for which that is quick to prove (a
    // price with a few decimals): the same value, but at the scale where the conversion's
    // shortening stops, with a coefficient below 2^52 and its trailing zeros kept. Nothing
    // where the quick proof does not hold; from_double then decides.
    static std::optional<Decimal> from_double_unshortened(double value);

    // The whole number nearest to dividend / divisor, halves away from zero, computed
    // exactly. Nothing for a zero divisor or a quotient outside the range.
    static std::optional<Decimal> rounded_quotient(const Decimal& dividend, const Decimal& divisor);

    // The exact product; nothing when it cannot be represented.
    static std::optional<Decimal> product(const Decimal& a, const Decimal& b);

    // The exact sum at the larger of the two scales; when its coefficient passes 2^96,
    // rounded half away from zero to the most digits after the point that fit. Nothing
    // when not even the whole number fits.
    static std::optional<Decimal> sum(const Decimal& a, const Decimal& b);

    // The quotient rounded half away from zero to the most digits after the point (28 at
    // most) that fit the coefficient. Nothing for a zero divisor or a whole part beyond
    // the range.
    static std::optional<Decimal> quotient(const Decimal& dividend, const Decimal& divisor);

    Decimal negated() const { return Decimal(!negative_, coefficient_, scale_); }

    // The same value with no trailing zeros after the point.
    Decimal without_trailing_zeros() const;

    // The integer part plus the fraction digits over their power of ten, rounded again to
    // that many decimal places in float arithmetic (halves away from zero).
    double to_double() const;

    bool negative() const { return negative_; }
    Coefficient coefficient() const { return coefficient_; }
    unsigned scale() const { return scale_; }

    // Equal representations: 1.50 and 1.5 differ.
    friend bool operator==(const Decimal&, const Decimal&) = default;

private:
    constexpr Decimal(bool negative, Coefficient coefficient, unsigned scale)
        : negative_(negative && coefficient != 0), coefficient_(coefficient), scale_(scale) {}

    bool negative_ = false;
    Coefficient coefficient_ = 0;
    unsigned scale_ = 0;
};

}  // namespace vozira_shared::utils
