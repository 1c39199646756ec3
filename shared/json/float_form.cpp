#include "shared/json/float_form.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vozira_shared::json {

void append_float_form(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // Shortest round-trip digits in scientific form: "-d.ddde+XX".
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));

    bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    auto e_at = sci.find('e');
    char digits[24];
    int n = 0;
    for (char c : sci.substr(0, e_at))
        if (c != '.') digits[n++] = c;
    int exponent = 0;
    std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+'), sci.data() + sci.size(), exponent);
    // The value is 0.d1...dn times ten to the power p.
    int p = exponent + 1;

    if (negative) out += '-';
    if (n <= p && p <= 16) {
        out.append(digits, n);
        out.append(static_cast<std::size_t>(p - n), '0');
        out += ".0";
    } else if (0 < p && p <= 16) {
        out.append(digits, p);
        out += '.';
        out.append(digits + p, n - p);
    } else if (-5 < p && p <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-p), '0');
        out.append(digits, n);
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits + 1, n - 1);
        }
        out += 'e';
        char exp_buf[8];
        auto er = std::to_chars(exp_buf, exp_buf + sizeof exp_buf, p - 1);
        out.append(exp_buf, er.ptr);
    }
}

}  // namespace vozira_shared::json
