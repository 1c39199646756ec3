/*
 * Rewrites a label as lower-case words joined by underscores, in one pass over its decoded
 * characters that looks one back and one ahead to find where words start. A label without any
 * ASCII letter or digit comes out empty.
 */
#include "workers/ostrel/adapters/zelk/enum_label.hpp"


#include "shared/utils/white_space.hpp"

namespace ostrel::adapters::zelk {

namespace {

bool is_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
char lowered(char32_t c) { return static_cast<char>(c - 'A' + 'a'); }

// The label's characters; a malformed byte counts as one character of its own.
std::u32string characters(std::string_view text) {
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) {
        auto c = vozira_shared::utils::decode_utf8(text, at);
        out += c ? c->code_point : U'\uFFFD';
        // Stepping one byte past malformed input keeps the loop moving; its U+FFFD then acts as a
        // separator.
        at += c ? c->length : 1;
    }
    return out;
}

void append_separator(std::string& out) {
    // An empty output takes an underscore too, which is how a leading separator survives.
    if (out.empty() || out.back() != '_') out += '_';
}

}  // namespace

std::string to_canonical_code(std::string_view label) {
    std::u32string chars = characters(label);
    std::string out;
    out.reserve(label.size() + 4);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        if (is_lower(c) || is_digit(c)) {
            out += static_cast<char>(c);
        } else if (is_upper(c)) {
            char32_t previous = i > 0 ? chars[i - 1] : 0;
            char32_t next = i + 1 < chars.size() ? chars[i + 1] : 0;
            // "OCOOrder2B" gives "oco_order2_b": the third O has a capital before it and "r" after
            // it, and B follows a digit.
            bool starts_word = is_lower(previous) || is_digit(previous) || (is_upper(previous) && is_lower(next));
            if (starts_word && !out.empty()) append_separator(out);
            out += lowered(c);
        } else {
            append_separator(out);
        }
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

}  // namespace ostrel::adapters::zelk
