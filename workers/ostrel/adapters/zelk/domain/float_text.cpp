/*
 * Turns a price text into a double in two passes: a hand-written scan decides whether the whole
 * text is acceptable, then std::from_chars converts it. The sign is cut off first and multiplied
 * back at the end, because from_chars refuses a leading plus. Since the scan must reach the end of
 * the text, the conversion never silently drops a tail.
 */
#include "workers/ostrel/adapters/zelk/domain/float_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace ostrel::adapters::zelk {

namespace {

// Setting bit 0x20 lower-cases an ASCII letter, so `lower` must hold lower-case letters only.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((text[i] | 0x20) != lower[i]) return false;
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t digits_from(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && is_digit(text[end])) ++end;
    return end - at;
}

}  // namespace

std::optional<double> read_float_text(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    std::string_view unsigned_text = text.substr(!text.empty() && (text.front() == '-' || text.front() == '+'));
    double sign = negative ? -1.0 : 1.0;
    if (equals_ignoring_case(unsigned_text, "inf") || equals_ignoring_case(unsigned_text, "infinity"))
        return sign * std::numeric_limits<double>::infinity();
    // The sign is dropped here: "-nan" gives the same value as "nan".
    if (equals_ignoring_case(unsigned_text, "nan")) return std::numeric_limits<double>::quiet_NaN();

    // digits [. digits] | . digits, then [e [sign] digits]
    std::size_t at = 0;
    std::size_t whole = digits_from(unsigned_text, at);
    at += whole;
    std::size_t fraction = 0;
    if (at < unsigned_text.size() && unsigned_text[at] == '.') {
        fraction = digits_from(unsigned_text, at + 1);
        at += 1 + fraction;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "e5" do not.
    if (whole + fraction == 0) return std::nullopt;
    bool has_exponent = false;
    bool negative_exponent = false;
    if (at < unsigned_text.size() && (unsigned_text[at] == 'e' || unsigned_text[at] == 'E')) {
        has_exponent = true;
        std::size_t sign_at = at + 1;
        if (sign_at < unsigned_text.size() && (unsigned_text[sign_at] == '+' || unsigned_text[sign_at] == '-')) {
            negative_exponent = unsigned_text[sign_at] == '-';
            ++sign_at;
        }
        std::size_t exponent = digits_from(unsigned_text, sign_at);
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (exponent == 0) return std::nullopt;
        at = sign_at + exponent;
    }
    // Catches whatever the scan stopped at: "1.5 " ends at 3 of 4 characters and gives none.
    if (at != unsigned_text.size()) return std::nullopt;

    double value = 0;
    auto [end, error] = std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), value);
    // from_chars leaves `value` untouched when out of range, so the result is chosen here:
    // "1e-400" becomes 0 and "1e400" infinity. Callers that need a finite price must check for it.
    if (error == std::errc::result_out_of_range) {
        // Too small for a float, or too large: the exponent's sign decides, else the whole part.
        bool whole_is_zero = unsigned_text.substr(0, whole).find_first_not_of('0') == std::string_view::npos;
        bool tiny = has_exponent ? negative_exponent : whole_is_zero;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return sign * value;
}

}  // namespace ostrel::adapters::zelk
