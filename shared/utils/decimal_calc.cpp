/*
 * Does one decimal operation on two floats, so that 0.1 + 0.2 gives 0.3. Both operands become
 * Decimal values, the operation runs on those, and the result goes back to a float. Each failure
 * along the way ends the calculation with an error, which the API entry point wraps under one
 * code; the fallback replaces only a non-finite result.
 */
#include "shared/utils/decimal_calc.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "shared/utils/decimal.hpp"

namespace vozira_shared::utils {

namespace {

constexpr vozira_shared::error::ErrorCode numeric_error_code = "NM0001";

Result<Decimal, NumericError> decimal_of(double value) {
    if (auto d = Decimal::from_double(value)) return *d;
    return NumericError{NumericError::Kind::no_decimal_form, "f64 `" + float_text(value) + "`"};
}

std::optional<Decimal> apply(DecimalOperation op, const Decimal& a, const Decimal& b) {
    switch (op) {
        case DecimalOperation::add: return Decimal::sum(a, b);
        case DecimalOperation::subtract: return Decimal::sum(a, b.negated());
        // Unlike the sum and the quotient, the product is not rounded to fit: one needing more
        // than 96 bits or 28 decimals gives nothing.
        case DecimalOperation::multiply: return Decimal::product(a, b);
        case DecimalOperation::divide: return Decimal::quotient(a, b);
    }
    return std::nullopt;
}

Result<double, NumericError> calculate(DecimalOperation op, double a, double b, double fallback) {
    auto x = decimal_of(a);
    if (!x) return x.error();
    auto y = decimal_of(b);
    if (!y) return y.error();
    // Checked here because quotient also gives nothing for a zero divisor, which would then read
    // as out of range. A divisor such as 1e-40 counts as zero too, having rounded to zero at 28
    // decimals.
    if (op == DecimalOperation::divide && y->coefficient() == 0) {
        return NumericError{NumericError::Kind::calculation, "division by zero"};
    }
    auto result = apply(op, *x, *y);
    if (!result) return NumericError{NumericError::Kind::calculation, "result out of the decimal range"};
    // A quotient such as 1 / 4 arrives with 28 decimals; stripped to 0.25, it is scaled by 100 in
    // to_double instead of 10^28, which no float holds exactly.
    double value = result->without_trailing_zeros().to_double();
    return std::isfinite(value) ? value : fallback;
}

}  // namespace

std::string NumericError::display_text() const {
    switch (kind) {
        case Kind::no_decimal_form: return "failed to parse decimal from value `" + text + "`";
        case Kind::calculation: return "decimal calculation error: " + text;
    }
    return text;
}

std::string float_text(double value) {
    // Non-finite values must leave here, as the layout below relies on an exponent.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The shortest digits come in scientific form, d.ddde±x; they are laid out again
    // with zeros where the exponent puts the point.
    std::array<char, 32> buffer;
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    std::string_view scientific(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    std::string text;
    if (scientific.front() == '-') {
        text = "-";
        scientific.remove_prefix(1);
    }
    auto e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    // from_chars rejects a leading plus, so it is skipped; a minus is kept.
    std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+'), scientific.data() + scientific.size(),
                    exponent);
    // 1.5e-07 has point -6 and gives 0.00000015; 1.5e+03 has point 4 and gives 1500.
    int point = exponent + 1;  // digits before the point
    auto count = static_cast<int>(digits.size());
    if (point <= 0) {
        text += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= count) {
        text += digits + std::string(static_cast<std::size_t>(point - count), '0');
    } else {
        text += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return text;
}

Result<double, error::ApiError> safe_decimal_calc_float_api(DecimalOperation op, double a, double b, double fallback) {
    auto result = calculate(op, a, b, fallback);
    if (!result) return error::into_api_error(numeric_error_code, result.error());
    return *result;
}

}  // namespace vozira_shared::utils
