#include "shared/json/text_writer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "shared/json/value.hpp"

namespace vozira_shared::json {

namespace {

// 0: written as is; otherwise the letter after the backslash ('u' for \u00xx).
constexpr auto escape_table = [] {
    struct Table {
        char code[256]{};
    } t;
    for (int c = 0; c < 0x20; ++c) t.code[c] = 'u';
    t.code['\b'] = 'b';
    t.code['\t'] = 't';
    t.code['\n'] = 'n';
    t.code['\f'] = 'f';
    t.code['\r'] = 'r';
    t.code['"'] = '"';
    t.code['\\'] = '\\';
    return t;
}();

const char hex_digits[] = "0123456789abcdef";

// The escape sequence of one byte: \x, or \u00xx.
char* write_escape(char* at, unsigned char c) {
    char code = escape_table.code[c];
    at[0] = '\\';
    at[1] = code;
    if (code != 'u') return at + 2;
    at[2] = '0';
    at[3] = '0';
    at[4] = hex_digits[c >> 4];
    at[5] = hex_digits[c & 0xF];
    return at + 6;
}

constexpr std::uint64_t every_byte(unsigned char c) { return 0x0101010101010101ull * c; }

// The high bit of every byte of the word that must be escaped: below 32, a quote or a
// backslash. A borrow may also mark bytes above a marked one, so only the lowest mark
// is exact, and only the lowest is used.
std::uint64_t escape_marks(std::uint64_t word) {
    auto zero_bytes = [](std::uint64_t w) { return (w - every_byte(1)) & ~w; };
    std::uint64_t below_32 = (word - every_byte(0x20)) & ~word;
    return (below_32 | zero_bytes(word ^ every_byte('"')) | zero_bytes(word ^ every_byte('\\'))) & every_byte(0x80);
}

// Up to eight bytes at p in the low bytes of a word, read without going past them.
std::uint64_t load(const char* p, std::size_t n) {
    if (n == 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        return word;
    }
    if (n >= 4) {
        std::uint32_t first, last;  // overlapping when n < 8
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        return first | (std::uint64_t{last} << (8 * (n - 4)));
    }
    auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
    return byte(0) | byte(n / 2) | byte(n - 1);
}

}  // namespace

// Eight bytes at a time: each word is stored whole and the cursor moves past the bytes
// before the first that needs an escape, so plain text costs one check per word.
char* write_string(char* at, std::string_view s) {
    *at++ = '"';
    const char* p = s.data();
    std::size_t left = s.size();
    while (left) {
        std::size_t n = std::min<std::size_t>(left, 8);
        std::uint64_t word = load(p, n);
        std::uint64_t marks = escape_marks(word) & (~std::uint64_t{0} >> (64 - 8 * n));
        std::memcpy(at, &word, 8);
        std::size_t plain = marks ? static_cast<std::size_t>(std::countr_zero(marks) / 8) : n;
        at += plain;
        p += plain;
        left -= plain;
        if (marks) {
            at = write_escape(at, static_cast<unsigned char>(*p++));
            --left;
        }
    }
    *at++ = '"';
    return at;
}

template <class Float>
char* write_any_float(char* at, Float f) {
    if (!std::isfinite(f)) return write_null(at);
    return write_float_form(at, f);
}

char* write_float(char* at, double d) { return write_any_float(at, d); }
char* write_float(char* at, float f) { return write_any_float(at, f); }

void TextWriter::grow(std::size_t n) {
    // Doubling keeps a text written in many pieces to a few moves, and only the new room
    // is cleared.
    out_.resize(std::max({length_ + n, 2 * out_.size(), std::size_t{256}}));
}

void TextWriter::key(std::string_view k) {
    char* at = write_string(begin_value(string_room(k.size()) + 1), k);
    *at++ = ':';
    end_value(at);
    comma_due_ = false;
}

void TextWriter::value(const JsonValue& v) {
    std::visit(
        [this](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::nullptr_t>) {
                null();
            } else if constexpr (std::is_same_v<X, bool>) {
                boolean(x);
            } else if constexpr (std::is_same_v<X, std::uint64_t>) {
                unsigned_integer(x);
            } else if constexpr (std::is_same_v<X, std::int64_t>) {
                signed_integer(x);
            } else if constexpr (std::is_same_v<X, double>) {
                floating(x);
            } else if constexpr (std::is_same_v<X, std::string>) {
                string(x);
            } else if constexpr (std::is_same_v<X, JsonArray>) {
                begin_array();
                for (const auto& e : x) value(e);
                end_array();
            } else {
                begin_object();
                for (const auto& m : x) {
                    key(m.key);
                    value(m.value);
                }
                end_object();
            }
        },
        v.storage());
}

void append_indented(std::string& out, std::string_view compact, int indent) {
    int depth = 0;
    auto new_line = [&] { out.append(1, '\n').append(static_cast<std::size_t>(depth * indent), ' '); };
    for (std::size_t i = 0; i < compact.size(); ++i) {
        char c = compact[i];
        switch (c) {
            case '"': {
                // A string is copied as it is, up to its closing quote.
                std::size_t end = i + 1;
                while (end < compact.size() && compact[end] != '"') end += compact[end] == '\\' ? 2 : 1;
                end = std::min(end + 1, compact.size());
                out.append(compact.substr(i, end - i));
                i = end - 1;
                break;
            }
            case '{':
            case '[':
                out += c;
                if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
                    out += compact[++i];
                } else {
                    ++depth;
                    new_line();
                }
                break;
            case '}':
            case ']':
                --depth;
                new_line();
                out += c;
                break;
            case ',':
                out += c;
                new_line();
                break;
            case ':':
                out += ": ";
                break;
            default:
                out += c;
        }
    }
}

}  // namespace vozira_shared::json
