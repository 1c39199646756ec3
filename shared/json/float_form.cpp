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

constexpr std::uint64_t integer_powers_of_10[] = {1,         10,         100,         1000,       10000,
                                                  100000,    1000000,    10000000,    100000000,  1000000000};

// Prices and most market figures are short decimals. When value is m / 10^k for an
// integer m below 10^15 (checked by one correctly rounded division of exact doubles),
// m's digits are the shortest round-trip digits: two different decimals of at most 15
// significant digits never read as the same double. One scaling by the most decimals
// that keep the product below 10^15 finds m exactly (the product's error stays below
// 0.2), and dropping its trailing zeros gives the smallest k.
bool short_decimal(double value, std::uint64_t& m, int& k) {
    static constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    int most = 9;
    for (double bound = 1e6; most > 0 && value >= bound; bound *= 10) --most;
    double raw = value * powers[most];
    if (raw >= 1e15) return false;
    m = static_cast<std::uint64_t>(raw + 0.5);  // exact below 2^52: rounds half up
    if (m == 0 || static_cast<double>(m) / powers[most] != value) return false;
    for (k = most; k >= 4 && m % 10000 == 0; k -= 4) m /= 10000;
    for (; k > 0 && m % 10 == 0; --k) m /= 10;
    return true;
}

// A short decimal of at least 1 written straight: its whole part, the point and its k
// fraction digits without trailing zeros ("6051.25", "6058.0"). Nothing written (and
// nullptr) if the parts do not add up, which a correctly rounded m / 10^k never causes.
char* write_short_decimal(char* out, double value, std::uint64_t m, int k) {
    auto whole = static_cast<std::uint64_t>(value);
    std::uint64_t fraction = m - whole * integer_powers_of_10[k];
    if (fraction >= integer_powers_of_10[k]) return nullptr;
    out = write_decimal(out, whole);
    *out++ = '.';
    if (fraction == 0) {
        *out++ = '0';
        return out;
    }
    for (; fraction % 10 == 0; --k) fraction /= 10;
    for (int i = k - 1; i >= 0; --i, fraction /= 10) out[i] = static_cast<char>('0' + fraction % 10);
    return out + k;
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
        out = std::to_chars(out, out + 8, p - 1).ptr;
    }
    return out;
}

}  // namespace

char* write_decimal(char* out, std::uint64_t v) {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    static constexpr std::uint64_t powers[] = {1ull,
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
    // The digit count from the binary width (1233 / 4096 is just above log10 2), then the
    // digits written from the right, two at a time.
    int guess = (std::bit_width(v | 1) * 1233) >> 12;
    char* end = out + guess + ((v | 1) >= powers[guess]);
    char* p = end;
    while (v >= 100) {
        p -= 2;
        std::memcpy(p, pairs + 2 * (v % 100), 2);
        v /= 100;
    }
    if (v >= 10) {
        p -= 2;
        std::memcpy(p, pairs + 2 * v, 2);
    } else {
        *--p = static_cast<char>('0' + v);
    }
    return end;
}

char* write_float_form(char* out, double value) {
    if (value == 0) return copy(out, std::signbit(value) ? "-0.0" : "0.0");
    double magnitude = std::fabs(value);
    if (value < 0) *out++ = '-';
    std::uint64_t m = 0;
    int k = 0;
    bool short_form = short_decimal(magnitude, m, k);
    if (short_form && magnitude >= 1)
        if (char* end = write_short_decimal(out, magnitude, m, k)) return end;

    char digits[24];
    int n = 0;
    int p = 0;  // the value is 0.d1...dn times ten to the power p
    if (short_form) {
        int length = static_cast<int>(write_decimal(digits, m) - digits);
        for (n = length; n > 1 && digits[n - 1] == '0';) --n;
        p = length - k;
    } else {
        shortest_digits(magnitude, digits, n, p);
    }

    return lay_out(out, digits, n, p);
}

char* write_float_form(char* out, float value) {
    if (value == 0) return copy(out, std::signbit(value) ? "-0.0" : "0.0");
    if (value < 0) *out++ = '-';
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
