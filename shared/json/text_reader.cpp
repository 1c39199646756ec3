#include "shared/json/text_reader.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <vector>

#include "shared/json/utf8.hpp"
#include "shared/json/value.hpp"

namespace vozira_shared::json {

namespace {

enum ByteClass : unsigned char { plain, quote, backslash, control, non_ascii };

constexpr auto byte_class = [] {
    struct Table {
        ByteClass c[256]{};
    } t;
    for (int b = 0; b < 0x20; ++b) t.c[b] = control;
    for (int b = 0x80; b < 0x100; ++b) t.c[b] = non_ascii;
    t.c['"'] = quote;
    t.c['\\'] = backslash;
    return t;
}();

bool is_digit(int c) { return c >= '0' && c <= '9'; }

constexpr std::uint64_t two_to_53 = std::uint64_t{1} << 53;
constexpr std::uint64_t word_powers_of_10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
constexpr double exact_powers_of_10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

struct Digits {
    unsigned count;  // at most 8
    std::uint64_t value;
};

// The run of digits at p, up to eight of them, and their value, from the word at p: all
// eight bytes tested and converted at once.
[[gnu::always_inline]] inline Digits digits_in_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);  // the first byte lowest
    constexpr std::uint64_t ones = 0x0101010101010101;
    // A digit's byte, less '0', is at most 9 and stays below 16 when 6 is added; any other
    // byte passes 15 one way or the other. A carry out of a byte that is no digit only
    // spoils bytes after it.
    std::uint64_t x = w ^ ('0' * ones);
    std::uint64_t others = (x | (x + 6 * ones)) & (0xF0 * ones);
    unsigned count = others ? static_cast<unsigned>(std::countr_zero(others)) / 8 : 8;
    if (count == 0) return {0, 0};
    // The digits moved to the top bytes, behind leading zeros, then paired up: pairs of
    // digits, of pairs, of quadruples.
    x <<= 8 * (8 - count);
    x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FF;
    x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFF;
    x = (x * 10000 + (x >> 32)) & 0xFFFFFFFF;
    return {count, x};
}

// The end of the run of plain string bytes at p (none of quote, backslash, control byte
// or non-ASCII), tested a word at a time while whole words remain.
const char* plain_run_end(const char* p, const char* end) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t high_bits = 0x80 * ones;
    // A zero byte, or one below n, raises its high bit here; borrows between bytes only
    // spoil bytes after the first one found.
    auto zero_bytes = [](std::uint64_t v) { return (v - ones) & ~v & high_bits; };
    for (; end - p >= 8; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);  // the first byte lowest
        std::uint64_t special = zero_bytes(w ^ ('"' * ones)) | zero_bytes(w ^ ('\\' * ones)) |
                                ((w - 0x20 * ones) & ~w & high_bits) | (w & high_bits);
        if (special) return p + std::countr_zero(special) / 8;
    }
    while (p < end && byte_class.c[static_cast<unsigned char>(*p)] == plain) ++p;
    return p;
}

// The same where the text may end within the word.
[[gnu::always_inline]] inline Digits up_to_eight_digits(const char* p, const char* end) {
    if (end - p >= 8) return digits_in_word(p);
    Digits d{0, 0};
    for (; d.count < 8 && p + d.count < end && is_digit(p[d.count]); ++d.count)
        d.value = d.value * 10 + static_cast<unsigned>(p[d.count] - '0');
    return d;
}

// The end of the well-formed UTF-8 sequence at p, or nullptr.
const char* utf8_sequence_end(const char* p, const char* end) {
    auto sequence = utf8_sequence(p, end);
    return sequence.well_formed ? p + sequence.length : nullptr;
}

void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string Number::found() const {
    switch (kind) {
        case Kind::unsigned_integer: return found::integer(u);
        case Kind::signed_integer: return found::integer(i);
        case Kind::floating: break;
    }
    return found::floating(d);
}

TextReader TextReader::held(const char* from, const char* to) const {
    TextReader r(std::string_view(begin_, static_cast<std::size_t>(to - begin_)),
                 count_skipped_ ? SkippedNesting::counted : SkippedNesting::uncounted);
    r.p_ = from;
    r.depth_left_ = depth_left_;
    r.buffered_ = true;
    return r;
}

Position TextReader::position_of(const char* at) const {
    Position pos{1, 0};
    const char* line_start = begin_;
    for (const char* q = begin_; q < at; ++q) {
        if (*q == '\n') {
            ++pos.line;
            line_start = q + 1;
        }
    }
    pos.column = static_cast<std::size_t>(at - line_start);
    return pos;
}

void TextReader::fail_at_peek(std::string_view message) const {
    throw ReadFailure{ReadError{std::string(message), position_of(std::min(p_ + 1, end_))}};
}

void TextReader::fail_here(std::string message) const {
    throw ReadFailure{ReadError{std::move(message), position_of(p_)}};
}

void TextReader::fail_invalid_type(std::string_view expected) {
    int c = peek();
    switch (c) {
        case 'n':
            literal("null");
            fail_here(invalid_type(found::null, expected));
        case 't':
            literal("true");
            fail_here(invalid_type(found::boolean(true), expected));
        case 'f':
            literal("false");
            fail_here(invalid_type(found::boolean(false), expected));
        case '"': {
            std::string text = found::string(string());
            fail_here(invalid_type(text, expected));
        }
        case '[': fail_here(invalid_type(found::sequence, expected));
        case '{': fail_here(invalid_type(found::map, expected));
        case -1: fail_at_peek(syntax::eof_value);
        default:
            if (c == '-' || is_digit(c)) fail_here(invalid_type(number().found(), expected));
            fail_at_peek(syntax::expected_value);
    }
}

void TextReader::enter() {
    if (--depth_left_ == 0) fail_at_peek(syntax::recursion_limit);
}

std::string_view TextReader::string() {
    ++p_;  // the opening quote
    const char* start = p_;
    for (;;) {
        p_ = plain_run_end(p_, end_);
        if (p_ == end_) fail_at_peek(syntax::eof_string);
        switch (byte_class.c[static_cast<unsigned char>(*p_)]) {
            case quote: {
                std::string_view s(start, static_cast<std::size_t>(p_ - start));
                ++p_;
                return s;
            }
            case non_ascii: {
                const char* next = utf8_sequence_end(p_, end_);
                if (!next) fail_at_peek(syntax::invalid_code_point);
                p_ = next;
                break;
            }
            case control: fail_at_peek(syntax::control_character);
            default:  // a backslash: decode from here on into the scratch buffer
                string_slow(start);
                return scratch_;
        }
    }
}

void TextReader::string_slow(const char* start) {
    scratch_.assign(start, p_);
    for (;;) {
        if (p_ == end_) fail_at_peek(syntax::eof_string);
        auto c = static_cast<unsigned char>(*p_);
        switch (byte_class.c[c]) {
            case plain: {
                const char* run = p_;
                p_ = plain_run_end(p_, end_);
                scratch_.append(run, p_);
                break;
            }
            case quote: ++p_; return;
            case control: fail_at_peek(syntax::control_character);
            case non_ascii: {
                const char* next = utf8_sequence_end(p_, end_);
                if (!next) fail_at_peek(syntax::invalid_code_point);
                scratch_.append(p_, next);
                p_ = next;
                break;
            }
            case backslash: {
                ++p_;
                if (p_ == end_) fail_at_peek(syntax::eof_string);
                char e = *p_++;
                switch (e) {
                    case '"': scratch_ += '"'; break;
                    case '\\': scratch_ += '\\'; break;
                    case '/': scratch_ += '/'; break;
                    case 'b': scratch_ += '\b'; break;
                    case 'f': scratch_ += '\f'; break;
                    case 'n': scratch_ += '\n'; break;
                    case 'r': scratch_ += '\r'; break;
                    case 't': scratch_ += '\t'; break;
                    case 'u': unicode_escape(); break;
                    default: fail_here(std::string(syntax::invalid_escape));
                }
                break;
            }
        }
    }
}

unsigned TextReader::hex4() {
    unsigned n = 0;
    for (int k = 0; k < 4; ++k) {
        if (p_ == end_) fail_at_peek(syntax::unexpected_end_of_hex_escape);
        char c = *p_;
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else fail_at_peek(syntax::unexpected_end_of_hex_escape);
        n = n * 16 + digit;
        ++p_;
    }
    return n;
}

void TextReader::unicode_escape() {
    unsigned n = hex4();
    if (n >= 0xDC00 && n <= 0xDFFF) fail_here(std::string(syntax::invalid_code_point));
    if (n >= 0xD800 && n <= 0xDBFF) {
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') fail_here(std::string(syntax::lone_leading_surrogate));
        p_ += 2;
        unsigned low = hex4();
        if (low < 0xDC00 || low > 0xDFFF) fail_here(std::string(syntax::lone_leading_surrogate));
        n = 0x10000 + ((n - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(scratch_, n);
}

double TextReader::underflow_or_fail(const char* start) const {
    // from_chars reports both ends of the range alike; the power of ten of the leading
    // digit tells overflow (a failure) from underflow (a zero).
    const char* q = start;
    bool negative = *q == '-';
    if (negative) ++q;
    const char* mantissa_end = q;
    while (mantissa_end < p_ && *mantissa_end != 'e' && *mantissa_end != 'E') ++mantissa_end;
    const char* point = std::find(q, mantissa_end, '.');

    long long power = 0;  // of the first nonzero digit
    for (const char* d = q; d < mantissa_end; ++d) {
        if (*d == '.' || *d == '0') continue;
        power = d < point ? point - d - 1 : point - d;
        break;
    }
    long long exponent = 0;
    if (mantissa_end < p_) {
        const char* e = mantissa_end + 1;
        bool negative_exponent = *e == '-';
        if (*e == '-' || *e == '+') ++e;
        for (; e < p_; ++e) exponent = std::min(exponent * 10 + (*e - '0'), 1LL << 40);
        if (negative_exponent) exponent = -exponent;
    }
    if (power + exponent > 0) fail_here(std::string(syntax::number_out_of_range));
    return negative ? -0.0 : 0.0;
}

[[gnu::always_inline]] inline bool TextReader::short_number(Number& n) {
    // Up to 15 digits, or up to 15 digits in all around a point, then neither another
    // digit nor an exponent: integers within 64 bits, fractions whose digits and power of
    // ten are both exact floats, so one division rounds them correctly.
    bool negative = *p_ == '-';
    const char* q = p_ + negative;
    if (end_ - q < 32) return false;  // every word read below lies within the text
    Digits whole = digits_in_word(q);
    if (whole.count == 8) {
        Digits more = digits_in_word(q + 8);
        whole.value = whole.value * word_powers_of_10[more.count] + more.value;
        whole.count += more.count;
    }
    if (whole.count == 0 || whole.count == 16 || (*q == '0' && whole.count > 1)) return false;
    const char* after = q + whole.count;
    if (*after == '.') {
        Digits fraction = digits_in_word(after + 1);
        const char* stop = after + 1 + fraction.count;
        if (fraction.count == 0 || fraction.count == 8 || whole.count + fraction.count > 15 || (*stop | 0x20) == 'e')
            return false;
        double d = static_cast<double>(whole.value * word_powers_of_10[fraction.count] + fraction.value) /
                   exact_powers_of_10[fraction.count];
        n = Number{Number::Kind::floating};
        n.d = negative ? -d : d;
        p_ = stop;
        return true;
    }
    if ((*after | 0x20) == 'e' || (negative && whole.value == 0)) return false;  // -0 is a float
    if (negative) {
        n = Number{Number::Kind::signed_integer};
        n.i = -static_cast<std::int64_t>(whole.value);
    } else {
        n = Number{Number::Kind::unsigned_integer};
        n.u = whole.value;
    }
    p_ = after;
    return true;
}

Number TextReader::number() {
    if (Number n; short_number(n)) return n;
    return long_number();
}

Number TextReader::long_number() {
    // Scanned through a local cursor, which stays in a register; p_ follows at the end
    // and before each failure.
    const char* const start = p_;
    const char* p = p_;
    auto fail_at = [&](const char* at, bool after, std::string_view message) {
        p_ = at;
        if (after) fail_at_peek(message);
        fail_here(std::string(message));
    };
    bool negative = *p == '-';
    if (negative) ++p;
    if (p == end_) fail_at(p, false, syntax::eof_value);

    std::uint64_t value = 0;
    bool overflow = false;
    if (*p == '0') {
        ++p;
        if (p < end_ && is_digit(*p)) fail_at(p, true, syntax::invalid_number);
    } else if (is_digit(*p)) {
        // Nineteen digits always fit in 64 bits: only longer runs need the overflow test.
        for (unsigned taken = 0;;) {
            Digits d = up_to_eight_digits(p, end_);
            if (taken + d.count > 19) break;
            value = value * word_powers_of_10[d.count] + d.value;
            taken += d.count;
            p += d.count;
            if (d.count < 8) break;
        }
        for (; p < end_ && is_digit(*p); ++p) {
            unsigned digit = static_cast<unsigned>(*p - '0');
            if (value > (UINT64_MAX - digit) / 10) overflow = true;
            else value = value * 10 + digit;
        }
    } else {
        fail_at(p, true, syntax::invalid_number);
    }

    auto digits_due = [&] {
        if (p == end_) fail_at(p, false, syntax::eof_value);
        if (!is_digit(*p)) fail_at(p, true, syntax::invalid_number);
    };
    Number n{Number::Kind::floating};
    bool fractional = false;
    if (p < end_ && *p == '.') {
        ++p;
        digits_due();
        // The digits of both parts as one whole number: while it stays within 2^53 and the
        // fraction within 22 digits, both it and the power of ten are exact floats, so the
        // one rounding of their quotient is the correctly rounded value.
        const char* fraction = p;
        std::uint64_t whole = value;
        bool exact = !overflow && whole <= two_to_53;
        for (;;) {
            Digits d = up_to_eight_digits(p, end_);
            exact = exact && !__builtin_mul_overflow(whole, word_powers_of_10[d.count], &whole) &&
                    !__builtin_add_overflow(whole, d.value, &whole) && whole <= two_to_53;
            p += d.count;
            if (d.count < 8) break;
        }
        if (exact && p - fraction <= 22 && (p == end_ || (*p != 'e' && *p != 'E'))) {
            p_ = p;
            double d = static_cast<double>(whole) / exact_powers_of_10[p - fraction];
            n.d = negative ? -d : d;
            return n;
        }
        fractional = true;
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end_ && (*p == '+' || *p == '-')) ++p;
        digits_due();
        while (p < end_ && is_digit(*p)) ++p;
        fractional = true;
    }
    p_ = p;

    if (!fractional && !overflow) {
        if (!negative) {
            n.kind = Number::Kind::unsigned_integer;
            n.u = value;
            return n;
        }
        if (value != 0 && value <= (std::uint64_t{1} << 63)) {
            n.kind = Number::Kind::signed_integer;
            n.i = static_cast<std::int64_t>(0 - value);
            return n;
        }
    }
    auto res = std::from_chars(start, p_, n.d);
    if (res.ec == std::errc::result_out_of_range) n.d = underflow_or_fail(start);
    return n;
}

void TextReader::literal(std::string_view word) {
    ++p_;  // the first letter, already seen
    for (char expected : word.substr(1)) {
        if (p_ == end_) fail_here(std::string(syntax::eof_value));
        if (*p_++ != expected) fail_here(std::string(syntax::expected_ident));
    }
}

bool TextReader::boolean(std::string_view expected) {
    switch (peek()) {
        case 't': literal("true"); return true;
        case 'f': literal("false"); return false;
        case -1: fail_at_peek(syntax::eof_value);
        default: fail_invalid_type(expected);
    }
}

bool TextReader::next_element(bool first) {
    int c = peek();
    if (c < 0) fail_at_peek(syntax::eof_list);
    if (c == ']') return false;
    if (first) return true;
    if (c != ',') fail_at_peek(syntax::expected_list_comma_or_end);
    ++p_;
    c = peek();
    if (c == ']') fail_at_peek(syntax::trailing_comma);
    if (c < 0) fail_at_peek(syntax::eof_value);
    return true;
}

bool TextReader::next_key(bool first) {
    // Compact text: a comma and the next key's quote.
    if (!first && end_ - p_ >= 2 && p_[0] == ',' && p_[1] == '"') {
        ++p_;
        return true;
    }
    int c = peek();
    if (c < 0) fail_at_peek(syntax::eof_object);
    if (c == '}') return false;
    if (!first) {
        if (c != ',') fail_at_peek(syntax::expected_object_comma_or_end);
        ++p_;
        c = peek();
        if (c == '}') fail_at_peek(syntax::trailing_comma);
        if (c < 0) fail_at_peek(syntax::eof_value);
    }
    if (c != '"') fail_at_peek(syntax::key_must_be_string);
    return true;
}

void TextReader::colon() {
    int c = peek();
    if (c == ':') {
        ++p_;
        return;
    }
    fail_at_peek(c < 0 ? syntax::eof_object : syntax::expected_colon);
}

void TextReader::end_array() {
    int c = peek();
    if (c == ']') {
        ++p_;
        return;
    }
    if (c < 0) fail_at_peek(syntax::eof_list);
    if (c == ',') {
        ++p_;
        if (peek() == ']') fail_at_peek(syntax::trailing_comma);
    }
    fail_at_peek(syntax::trailing_characters);
}

void TextReader::end_positional(std::size_t taken) {
    if (!buffered_) {
        end_array();
        return;
    }
    std::size_t extra = 0;
    for (; next_element(false); ++extra) skip_value();
    if (extra) fail_here(invalid_length(taken + extra, expected::elements_in_sequence(taken)));
    ++p_;
}

void TextReader::skip_value(bool counted) {
    counted = counted || count_skipped_;
    std::string open;  // the brackets we are inside, innermost last
    for (;;) {
        // One value starts at the cursor.
        int c = peek();
        switch (c) {
            case '"': string(); break;
            case 't': literal("true"); break;
            case 'f': literal("false"); break;
            case 'n': literal("null"); break;
            case '[':
            case '{':
                if (counted) enter();
                ++p_;
                open += static_cast<char>(c);
                if (c == '[' ? next_element(true) : next_key(true)) {
                    if (c == '{') {
                        string();
                        colon();
                    }
                    continue;
                }
                ++p_;
                open.pop_back();
                if (counted) leave();
                break;
            case -1: fail_at_peek(syntax::eof_value);
            default:
                if (c != '-' && !is_digit(c)) fail_at_peek(syntax::expected_value);
                number();
        }
        // The value ended: close every container that ends with it.
        for (;;) {
            if (open.empty()) return;
            bool in_array = open.back() == '[';
            if (in_array ? next_element(false) : next_key(false)) {
                if (!in_array) {
                    string();
                    colon();
                }
                break;
            }
            ++p_;
            open.pop_back();
            if (counted) leave();
        }
    }
}

// What the structural skip stops at: a quote, an opening or closing bracket, or (at the
// outermost level) what ends a scalar.
enum StructuralByte : std::uint8_t { other, string_start, opening, closing, scalar_end };
constexpr auto structural_byte = [] {
    struct Table {
        StructuralByte c[256]{};
    } t;
    t.c['"'] = string_start;
    t.c['{'] = t.c['['] = opening;
    t.c['}'] = t.c[']'] = closing;
    for (char c : {' ', '\t', '\n', '\r', ','}) t.c[static_cast<unsigned char>(c)] = scalar_end;
    return t;
}();

void TextReader::skip_value_unchecked() {
    // Brackets are only counted, whatever their kind: in well-formed text the count comes
    // back to zero exactly where the value ends, and text that is not well-formed fails
    // the read that checks it.
    std::size_t depth = 0;
    const char* p = p_;
    for (;;) {
        if (p == end_) {
            p_ = p;
            fail_at_peek(syntax::eof_value);
        }
        switch (structural_byte.c[static_cast<unsigned char>(*p)]) {
            case string_start:
                for (++p;; ++p) {
                    p = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end_ - p)));
                    if (!p) {
                        p_ = end_;
                        fail_at_peek(syntax::eof_string);
                    }
                    const char* escapes = p;
                    while (escapes[-1] == '\\') --escapes;
                    if ((p - escapes) % 2 == 0) break;  // the quote is not itself escaped
                }
                ++p;
                if (depth == 0) {
                    p_ = p;
                    return;
                }
                continue;
            case opening: ++depth; break;
            case closing:
                if (depth == 0) {  // the end of a scalar inside the enclosing container
                    p_ = p;
                    return;
                }
                if (--depth == 0) {
                    p_ = p + 1;
                    return;
                }
                break;
            case scalar_end:
                if (depth == 0) {
                    p_ = p;
                    return;
                }
                break;
            case other: break;
        }
        ++p;
    }
}

void TextReader::finish() {
    if (peek() >= 0) fail_at_peek(syntax::trailing_characters);
}

std::string found_value(const JsonValue& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::nullptr_t>) return std::string(found::null);
            else if constexpr (std::is_same_v<X, bool>) return found::boolean(x);
            else if constexpr (std::is_same_v<X, std::uint64_t> || std::is_same_v<X, std::int64_t>)
                return found::integer(x);
            else if constexpr (std::is_same_v<X, double>) return found::floating(x);
            else if constexpr (std::is_same_v<X, std::string>) return found::string(x);
            else if constexpr (std::is_same_v<X, JsonArray>) return std::string(found::sequence);
            else return std::string(found::map);
        },
        v.storage());
}

namespace {

// The members and elements of the containers being read, innermost last, on one stack for
// the whole text: each container is then moved out into storage of its exact size, instead
// of growing its own vector step by step.
struct OpenContainers {
    std::vector<JsonMember> members;
    std::vector<JsonValue> elements;
    RepeatedKeys repeated;
};

template <class T>
std::vector<T> take_from(std::vector<T>& stack, std::size_t first) {
    std::vector<T> taken(std::make_move_iterator(stack.begin() + static_cast<std::ptrdiff_t>(first)),
                         std::make_move_iterator(stack.end()));
    stack.resize(first);
    return taken;
}

JsonValue parse_value_into(TextReader& r, OpenContainers& open) {
    int c = r.peek();
    switch (c) {
        case '"': return JsonValue(std::string(r.string()));
        case 't': r.literal("true"); return JsonValue(true);
        case 'f': r.literal("false"); return JsonValue(false);
        case 'n': r.literal("null"); return JsonValue();
        case '[': {
            r.enter();
            r.advance();
            const std::size_t first_element = open.elements.size();
            for (bool first = true; r.next_element(first); first = false) {
                JsonValue element = parse_value_into(r, open);
                open.elements.push_back(std::move(element));
            }
            r.advance();
            r.leave();
            return JsonValue(take_from(open.elements, first_element));
        }
        case '{': {
            r.enter();
            r.advance();
            const std::size_t first_member = open.members.size();
            for (bool first = true; r.next_key(first); first = false) {
                std::string key(r.string());
                r.colon();
                JsonValue value = parse_value_into(r, open);
                open.members.push_back(JsonMember{std::move(key), std::move(value)});
            }
            r.advance();
            r.leave();
            return JsonValue(JsonObject::from_members(take_from(open.members, first_member), open.repeated));
        }
        case -1: r.fail_at_peek(syntax::eof_value);
        default: {
            if (c != '-' && !is_digit(c)) r.fail_at_peek(syntax::expected_value);
            Number n = r.number();
            switch (n.kind) {
                case Number::Kind::unsigned_integer: return JsonValue(n.u);
                case Number::Kind::signed_integer: return JsonValue(n.i);
                case Number::Kind::floating: break;
            }
            return JsonValue(n.d);
        }
    }
}

}  // namespace

JsonValue parse_value(TextReader& r, RepeatedKeys repeated) {
    OpenContainers open{{}, {}, repeated};
    return parse_value_into(r, open);
}

}  // namespace vozira_shared::json
