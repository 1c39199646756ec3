#pragma once
// Arithmetic on two floats in exact decimal, so that 0.3 - 0.1 gives 0.2 and not
// 0.19999999999999998: the prices a broker sends are short decimals in float form.

#include <string>
#include <string_view>

#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_shared::utils {

enum class DecimalOperation { add, subtract, multiply, divide };

// Why a decimal calculation could not be done.
struct NumericError {
    enum class Kind {
        no_decimal_form,  // the value has none: not a number, infinite, or 2^96 or more
        calculation,      // the operation cannot be done (division by zero, out of range)
    };
    Kind kind;
    std::string text;

    std::string display_text() const;
};
inline std::string failure_text(const NumericError& e) { return e.display_text(); }

// The shortest digits that read back as the same float, never with an exponent (1e30 as a
// 1 and 30 zeros); NaN, inf and -inf for the values without digits.
std::string float_text(double value);

// `a op b` computed on the decimal forms of both floats (Decimal::from_double) and turned
// back into a float; `fallback` would stand for a result without a float form (every
// decimal has one). A failure is NM0001 with the NumericError's text as detail, logged once.
Result<double, error::ApiError> safe_decimal_calc_float_api(DecimalOperation op, double a, double b, double fallback);

}  // namespace vozira_shared::utils
