#include "shared/json/float_form.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace vozira_shared::json {

namespace {

// The shortest round-trip digits of the value in its own width, from the general search:
// "d.ddde+XX".
template <class Float>
void shortest_digits(Float value, char* digits, int& n, int& p) {
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    auto e_at = sci.find('e');
    n = 0;
    for (char c : sci.substr(0, e_at))
        if (c != '.') digits[n++] = c;
    int exponent = 0;
    std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+'), sci.data() + sci.size(), exponent);
    p = exponent + 1;
}

constexpr std::uint64_t powers_of_10[] = {1ull,
                                          10ull,
                                          100ull,
                                          1000ull,
                                          10000ull,
                                          100000ull,
                                          1000000ull,
                                          10000000ull,
                                          100000000ull,
                                          1000000000ull,
                                          10000000000ull,
                                          100000000000ull,
                                          1000000000000ull,
                                          10000000000000ull,
                                          100000000000000ull,
                                          1000000000000000ull,
                                          10000000000000000ull,
                                          100000000000000000ull,
                                          1000000000000000000ull,
                                          10000000000000000000ull};

// The most decimals a short decimal may have: its digits after the point then fit in
// one digit and one group of eight.
constexpr int most_decimals = 9;

// Prices and most market figures are short decimals. When value is m / 10^scale for an
// integer m below 10^15 (checked by one correctly rounded division of exact doubles),
// m's digits without trailing zeros are the shortest round-trip digits: two different
// decimals of at most 15 significant digits never read as the same double. One scaling
// by the most decimals that keep the product below 10^15 finds m exactly (the product's
// error stays below 0.2).
bool short_decimal(double value, std::uint64_t& m, int& scale) {
    static constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    scale = most_decimals;
    for (double bound = 1e6; scale > 0 && value >= bound; bound *= 10) --scale;
    double raw = value * powers[scale];
    if (raw >= 1e15) return false;
    m = static_cast<std::uint64_t>(raw + 0.5);  // exact below 2^52: rounds half up
    return m != 0 && static_cast<double>(m) / powers[scale] == value;
}

constexpr std::uint64_t ascii_zeros = 0x3030303030303030;

// The eight decimal digits of x < 10^8, leading zeros included, as the bytes of one word
// (digit values, not yet characters), the first digit in the lowest byte. Each step
// splits every lane of the word at once, so the digits cost a few multiplications
// instead of a chain of eight divisions.
constexpr std::uint64_t eight_digits(std::uint32_t x) {
    std::uint64_t halves = (x / 10000) | (std::uint64_t{x % 10000} << 32);
    std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007F;  // lanes below 10^4: / 100
    std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
    std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F;  // lanes below 100: / 10
    return tens | ((pairs - tens * 10) << 8);
}
static_assert(eight_digits(12345678) == 0x0807060504030201);
static_assert(eight_digits(90000009) == 0x0900000000000009);

void store(char* out, std::uint64_t word) { std::memcpy(out, &word, sizeof word); }

// The digits of x < 10^8 without leading zeros (one "0" for zero), stored as a whole
// word: the room needed is eight bytes whatever the count.
char* write_up_to_eight(char* out, std::uint32_t x) {
    std::uint64_t digits = eight_digits(x);
    // Leading zero digits are the low zero bytes; the last digit always stays.
    int leading_zeros = std::countr_zero(digits | (std::uint64_t{1} << 56)) / 8;
    store(out, (digits + ascii_zeros) >> (8 * leading_zeros));
    return out + 8 - leading_zeros;
}

char* write_eight(char* out, std::uint32_t x) {
    store(out, eight_digits(x) + ascii_zeros);
    return out + 8;
}

// The digits after the point of a fraction f / 10^9 without trailing zeros, or "0" for
// none; stores nine bytes whatever the count.
char* write_fraction(char* out, std::uint32_t f) {
    *out = static_cast<char>('0' + f / 100000000);
    std::uint64_t rest = eight_digits(f % 100000000);
    store(out + 1, rest + ascii_zeros);
    // Trailing zero digits are the high zero bytes.
    return out + 1 + 8 - std::countl_zero(rest) / 8;
}

// A short decimal of at least 1 written straight: its whole part, the point and its
// fraction digits without trailing zeros ("6051.25", "6058.0"). Nothing written (and
// nullptr) if the parts do not add up, which a correctly rounded m / 10^scale never
// causes.
char* write_short_decimal(char* out, double value, std::uint64_t m, int scale) {
    auto whole = static_cast<std::uint64_t>(value);
    std::uint64_t fraction = m - whole * powers_of_10[scale];
    if (fraction >= powers_of_10[scale]) return nullptr;
    out = write_decimal(out, whole);
    *out++ = '.';
    return write_fraction(out, static_cast<std::uint32_t>(fraction * powers_of_10[most_decimals - scale]));
}

char* copy(char* out, std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    return out + s.size();
}

// Lays out the digits d1...dn of 0.d1...dn times ten to the power p.
char* lay_out(char* out, const char* digits, int n, int p) {
    auto put = [&](std::string_view s) { out = copy(out, s); };
    if (n <= p && p <= 16) {
        put({digits, static_cast<std::size_t>(n)});
        out = std::fill_n(out, p - n, '0');
        put(".0");
    } else if (0 < p && p <= 16) {
        put({digits, static_cast<std::size_t>(p)});
        *out++ = '.';
        put({digits + p, static_cast<std::size_t>(n - p)});
    } else if (-5 < p && p <= 0) {
        put("0.");
        out = std::fill_n(out, -p, '0');
        put({digits, static_cast<std::size_t>(n)});
    } else {
        *out++ = digits[0];
        if (n > 1) {
            *out++ = '.';
            put({digits + 1, static_cast<std::size_t>(n - 1)});
        }
        *out++ = 'e';
        out = std::to_chars(out, out + 4, p - 1).ptr;  // -324 to 308
    }
    return out;
}

// Any finite value above zero the slow way: the digits of a short decimal below 1, or
// the general search; kept out of line so the common path needs no digit buffer.
[[gnu::noinline]] char* write_any_float_form(char* out, double magnitude, bool short_form, std::uint64_t m,
                                             int scale) {
    char digits[24];
    int n = 0;
    int p = 0;  // the value is 0.d1...dn times ten to the power p
    if (short_form) {
        int length = static_cast<int>(write_decimal(digits, m) - digits);
        for (n = length; n > 1 && digits[n - 1] == '0';) --n;
        p = length - scale;
    } else {
        shortest_digits(magnitude, digits, n, p);
    }
    return lay_out(out, digits, n, p);
}

}  // namespace

char* write_decimal(char* out, std::uint64_t v) {
    constexpr std::uint64_t e8 = powers_of_10[8];
    constexpr std::uint64_t e16 = powers_of_10[16];
    if (v < e8) return write_up_to_eight(out, static_cast<std::uint32_t>(v));
    if (v < e16) {
        out = write_up_to_eight(out, static_cast<std::uint32_t>(v / e8));
        return write_eight(out, static_cast<std::uint32_t>(v % e8));
    }
    out = write_up_to_eight(out, static_cast<std::uint32_t>(v / e16));
    out = write_eight(out, static_cast<std::uint32_t>(v % e16 / e8));
    return write_eight(out, static_cast<std::uint32_t>(v % e8));
}

char* write_float_form(char* out, double value) {
    *out = '-';
    out += std::signbit(value);
    if (value == 0) return copy(out, "0.0");
    double magnitude = std::fabs(value);
    std::uint64_t m = 0;
    int scale = 0;
    bool short_form = short_decimal(magnitude, m, scale);
    if (short_form && magnitude >= 1)
        if (char* end = write_short_decimal(out, magnitude, m, scale)) return end;
    return write_any_float_form(out, magnitude, short_form, m, scale);
}

char* write_float_form(char* out, float value) {
    *out = '-';
    out += std::signbit(value);
    if (value == 0) return copy(out, "0.0");
    char digits[24];
    int n = 0;
    int p = 0;
    shortest_digits(std::fabs(value), digits, n, p);
    return lay_out(out, digits, n, p);
}

template <class Float>
void append_any_float_form(std::string& out, Float value) {
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
    } else {
        char buf[max_float_form_length];
        out.append(buf, write_float_form(buf, value));
    }
}

void append_float_form(std::string& out, double value) { append_any_float_form(out, value); }
void append_float_form(std::string& out, float value) { append_any_float_form(out, value); }

}  // namespace vozira_shared::json
