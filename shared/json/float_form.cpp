#include "shared/json/float_form.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace vozira_shared::json {

namespace {

// The shortest round-trip digits from the general search: "d.ddde+XX".
void shortest_digits(double value, char* digits, int& n, int& p) {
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

// Prices and most market figures are short decimals. When value is m / 10^k for an
// integer m below 10^15 (checked by one correctly rounded division of exact doubles),
// m's digits are the shortest round-trip digits: two different decimals of at most 15
// significant digits never read as the same double.
bool short_decimal_digits(double value, char* digits, int& n, int& p) {
    static constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    for (int k = 0; k < 10; ++k) {
        double raw = value * powers[k];
        if (raw >= 1e15) return false;
        // Adding one half is exact below 2^52, so truncation rounds half up.
        auto m = static_cast<std::uint64_t>(raw + 0.5);
        // Only a product within a few units of the last place of a whole number can be
        // one; the division settles it.
        if (std::fabs(raw - static_cast<double>(m)) > raw * 0x1p-48) continue;
        if (m == 0 || static_cast<double>(m) / powers[k] != value) continue;
        int length = static_cast<int>(write_decimal(digits, m) - digits);
        n = length;
        while (n > 1 && digits[n - 1] == '0') --n;
        p = length - k;
        return true;
    }
    return false;
}

}  // namespace

char* write_decimal(char* out, std::uint64_t v) {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char buf[20];
    char* p = buf + sizeof buf;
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
    auto n = static_cast<std::size_t>(buf + sizeof buf - p);
    std::memcpy(out, p, n);
    return out + n;
}

char* write_float_form(char* out, double value) {
    auto put = [&](std::string_view s) {
        std::memcpy(out, s.data(), s.size());
        out += s.size();
    };
    if (value == 0) {
        put(std::signbit(value) ? "-0.0" : "0.0");
        return out;
    }
    char digits[24];
    int n = 0;
    int p = 0;  // the value is 0.d1...dn times ten to the power p
    if (!short_decimal_digits(std::fabs(value), digits, n, p)) shortest_digits(std::fabs(value), digits, n, p);

    if (value < 0) *out++ = '-';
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

void append_float_form(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
    } else {
        char buf[max_float_form_length];
        out.append(buf, write_float_form(buf, value));
    }
}

}  // namespace vozira_shared::json
