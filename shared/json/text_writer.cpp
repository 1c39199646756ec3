#include "shared/json/text_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "shared/json/float_form.hpp"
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
std::string_view escape_sequence(char code, unsigned char c, char (&buf)[6]) {
    buf[0] = '\\';
    buf[1] = code;
    if (code != 'u') return {buf, 2};
    buf[2] = '0';
    buf[3] = '0';
    buf[4] = hex_digits[c >> 4];
    buf[5] = hex_digits[c & 0xF];
    return {buf, 6};
}

}  // namespace

void TextWriter::grow(std::size_t n) {
    // A string reused for one message after another already has the room it needs.
    out_.resize(std::max({length_ + n, 2 * out_.size(), out_.capacity(), std::size_t{256}}));
}

void TextWriter::put(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    length_ += s.size();
}

// Quotes s with \" \\ \b \t \n \f \r, other bytes below 32 as \u00xx, and everything
// else (including "/" and non-ASCII UTF-8) unchanged, copying the unescaped runs whole.
void TextWriter::put_escaped(std::string_view s) {
    put('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char code = escape_table.code[static_cast<unsigned char>(s[i])];
        if (!code) continue;
        put(s.substr(run, i - run));
        char buf[6];
        put(escape_sequence(code, static_cast<unsigned char>(s[i]), buf));
        run = i + 1;
    }
    put(s.substr(run));
    put('"');
}

void TextWriter::new_line() {
    put('\n');
    std::size_t width = static_cast<std::size_t>(depth_ * indent_);
    std::memset(room(width), ' ', width);
    length_ += width;
}

void TextWriter::element() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_) put(',');
    first_ = false;
    if (indent_ && depth_) new_line();
}

void TextWriter::null() {
    element();
    put("null");
}

void TextWriter::boolean(bool b) {
    element();
    put(b ? "true" : "false");
}

void TextWriter::unsigned_integer(std::uint64_t u) {
    element();
    char* at = room(20);
    length_ += static_cast<std::size_t>(write_decimal(at, u) - at);
}

void TextWriter::signed_integer(std::int64_t i) {
    element();
    char* at = room(21);
    char* end = at;
    if (i < 0) *end++ = '-';
    // The magnitude of the most negative value only fits unsigned.
    auto magnitude = i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
    length_ += static_cast<std::size_t>(write_decimal(end, magnitude) - at);
}

template <class Float>
void TextWriter::any_floating(Float f) {
    element();
    if (!std::isfinite(f)) {
        put("null");
        return;
    }
    char* at = room(max_float_form_length);
    length_ += static_cast<std::size_t>(write_float_form(at, f) - at);
}

void TextWriter::floating(double d) { any_floating(d); }
void TextWriter::floating(float f) { any_floating(f); }

void TextWriter::string(std::string_view s) {
    element();
    put_escaped(s);
}

void TextWriter::begin_object() {
    element();
    put('{');
    ++depth_;
    first_ = true;
}

void TextWriter::key(std::string_view k) {
    element();
    put_escaped(k);
    put(indent_ ? ": " : ":");
    after_key_ = true;
}

void TextWriter::quoted_key(const QuotedKey& key) {
    element();
    std::memcpy(room(QuotedKey::capacity), key.bytes, QuotedKey::capacity);
    length_ += key.size;
    if (indent_) put(' ');
    after_key_ = true;
}

void TextWriter::end_object() {
    --depth_;
    if (indent_ && !first_) new_line();
    put('}');
    first_ = false;
}

void TextWriter::begin_array() {
    element();
    put('[');
    ++depth_;
    first_ = true;
}

void TextWriter::end_array() {
    --depth_;
    if (indent_ && !first_) new_line();
    put(']');
    first_ = false;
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

}  // namespace vozira_shared::json
