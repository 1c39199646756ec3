#include "desktop/shell/page_scripts.hpp"

#include <array>
#include <cstring>

#include "desktop/shell/bridge_js.hpp"

namespace vozira_kelvo::shell {

namespace {

// The bytes that a string literal cannot carry as they are: the quote, the backslash, the
// control characters, and 0xE2, the first byte of the line separators U+2028 and U+2029.
constexpr std::array<bool, 256> special = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = table['\\'] = table[0xE2] = true;
    return table;
}();

bool is_special(char c) { return special[static_cast<unsigned char>(c)]; }

// True when `text` holds U+2028 or U+2029 at `i` (its 0xE2 byte).
bool line_separator_at(std::string_view text, std::size_t i) {
    return i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9');
}

}  // namespace

std::size_t escaped_length(std::string_view text) {
    std::size_t length = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_special(text[i])) continue;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') length += 1;
        else if (c < 0x20) length += 5;  // \u00XX
        else if (line_separator_at(text, i)) length += 3, i += 2;
    }
    return length;
}

char* write_escaped(char* at, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t run = 0;  // start of the bytes not copied yet
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_special(text[i])) continue;
        const auto c = static_cast<unsigned char>(text[i]);
        const bool separator = c == 0xE2 && line_separator_at(text, i);
        if (c == 0xE2 && !separator) continue;
        std::memcpy(at, text.data() + run, i - run);
        at += i - run;
        if (c == '"' || c == '\\') {
            *at++ = '\\';
            *at++ = static_cast<char>(c);
        } else if (separator) {
            std::memcpy(at, text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029", 6);
            at += 6;
            i += 2;
        } else {
            std::memcpy(at, "\\u00", 4);
            at[4] = hex[c >> 4];
            at[5] = hex[c & 0xF];
            at += 6;
        }
        run = i + 1;
    }
    std::memcpy(at, text.data() + run, text.size() - run);
    return at + (text.size() - run);
}

void append_escaped(std::string& out, std::string_view text) {
    const auto start = out.size();
    out.resize(start + escaped_length(text));
    write_escaped(out.data() + start, text);
}

void append_js_string_literal(std::string& out, std::string_view text) {
    out += '"';
    append_escaped(out, text);
    out += '"';
}

std::string js_string_literal(std::string_view text) {
    std::string out;
    append_js_string_literal(out, text);
    return out;
}

std::string bridge_script(std::string_view window_label, std::string_view window_key, bool held) {
    // The embedded file is one function expression taking the label, the key and the hold.
    return std::string(bridge_js) + "(" + js_string_literal(window_label) + ", " + js_string_literal(window_key) +
           (held ? ", true" : ", false") + ");\n";
}

}  // namespace vozira_kelvo::shell
