#pragma once
// The one text form of a 64-bit float: shortest round-trip digits, a ".0" on whole
// numbers, and exponents only outside 1e-5 .. 1e16 ("1e16", "1.5e-7", "-0.0").

#include <string>

namespace vozira_shared::json {

// Appends the float form of a finite value; NaN and infinities as "NaN", "inf", "-inf"
// (JSON writers write those as null before reaching here).
void append_float_form(std::string& out, double value);

}  // namespace vozira_shared::json
