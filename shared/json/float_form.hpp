#pragma once
// The one text form of a 64-bit float: shortest round-trip digits, a ".0" on whole
// numbers, and exponents only outside 1e-5 .. 1e16 ("1e16", "1.5e-7", "-0.0").

#include <cstdint>
#include <string>

namespace vozira_shared::json {

// Appends the float form of a finite value; NaN and infinities as "NaN", "inf", "-inf"
// (JSON writers write those as null before reaching here).
void append_float_form(std::string& out, double value);
// The same form from the shortest digits of a 32-bit float.
void append_float_form(std::string& out, float value);

// The room the float form is written into: the longest form (a sign, 17 digits, "0."
// and four zeros, or an exponent) and the words the digits of a short decimal are
// stored in (a sign, 15 digits, the point and a nine-byte store).
inline constexpr std::size_t max_float_form_length = 26;

// Writes the float form of a finite value into max_float_form_length bytes of room at
// out and returns its end.
char* write_float_form(char* out, double value);
char* write_float_form(char* out, float value);

// Writes the decimal digits of v at out and returns their end. The digits are stored
// eight at a time, so the room is the most digits or eight bytes, whichever is more.
char* write_decimal(char* out, std::uint64_t v);

}  // namespace vozira_shared::json
