#include "shared/json/text_writer.hpp"

#include <charconv>
#include <cmath>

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

template <class Int>
void append_integer(std::string& out, Int v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char code = escape_table.code[static_cast<unsigned char>(s[i])];
        if (!code) continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        out += '\\';
        out += code;
        if (code == 'u') {
            auto c = static_cast<unsigned char>(s[i]);
            out += "00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

void TextWriter::new_line() {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth_ * indent_), ' ');
}

void TextWriter::element() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_) out_ += ',';
    first_ = false;
    if (indent_ && depth_) new_line();
}

void TextWriter::null() {
    element();
    out_ += "null";
}

void TextWriter::boolean(bool b) {
    element();
    out_ += b ? "true" : "false";
}

void TextWriter::unsigned_integer(std::uint64_t u) {
    element();
    append_integer(out_, u);
}

void TextWriter::signed_integer(std::int64_t i) {
    element();
    append_integer(out_, i);
}

void TextWriter::floating(double d) {
    element();
    if (std::isfinite(d))
        append_float_form(out_, d);
    else
        out_ += "null";
}

void TextWriter::string(std::string_view s) {
    element();
    append_json_string(out_, s);
}

void TextWriter::begin_object() {
    element();
    out_ += '{';
    ++depth_;
    first_ = true;
}

void TextWriter::key(std::string_view k) {
    element();
    append_json_string(out_, k);
    out_ += indent_ ? ": " : ":";
    after_key_ = true;
}

void TextWriter::end_object() {
    --depth_;
    if (indent_ && !first_) new_line();
    out_ += '}';
    first_ = false;
}

void TextWriter::begin_array() {
    element();
    out_ += '[';
    ++depth_;
    first_ = true;
}

void TextWriter::end_array() {
    --depth_;
    if (indent_ && !first_) new_line();
    out_ += ']';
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
