/*
 * Trims Unicode white space from both ends of UTF-8 text. Each end is handled by decoding one
 * character at a time and testing its code point, the last one being found by stepping back over
 * continuation bytes. Bytes that don't decode count as content, so trimming stops at them. The
 * trimmed view points into the caller's text, while non_blank returns a string of its own.
 */
#include "shared/utils/white_space.hpp"

namespace vozira_shared::utils {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The start of the character that ends just before `end`: at most three continuation
// bytes back.
std::size_t start_of_last(std::string_view text, std::size_t end) {
    // `end` must be at least 1, or this wraps around.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    return start;
}

}  // namespace

std::optional<Utf8Char> decode_utf8(std::string_view text, std::size_t at) {
    if (at >= text.size()) return std::nullopt;
    auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return Utf8Char{lead, 1};
    std::size_t length;
    char32_t cp;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (text.size() - at < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        auto byte = static_cast<unsigned char>(text[at + i]);
        if (!is_continuation(byte)) return std::nullopt;
        // Each continuation byte adds six bits: C2 A0 starts as 2 and becomes 0x80 | 0x20 = 0xA0,
        // the no-break space.
        cp = (cp << 6) | (byte & 0x3F);
    }
    // Indexed by length: a smaller code point would have fitted a shorter form, so C0 80 is
    // refused rather than read as zero. Surrogates are refused too.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return Utf8Char{cp, length};
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        auto c = decode_utf8(text, 0);
        if (!c || !is_white_space(c->code_point)) break;
        text.remove_prefix(c->length);
    }
    while (!text.empty()) {
        std::size_t start = start_of_last(text, text.size());
        auto c = decode_utf8(text, start);
        // The decoded character must reach the very end: in a blank followed by a stray 0x80, the
        // blank decodes with length 1 of 2 bytes, and nothing is removed.
        if (!c || start + c->length != text.size() || !is_white_space(c->code_point)) break;
        text.remove_suffix(c->length);
    }
    return text;
}

std::optional<std::string> non_blank(std::string_view text) {
    auto trimmed = trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> non_blank(const std::optional<std::string>& text) {
    // A missing text and a blank one give the same empty result.
    return text ? non_blank(std::string_view(*text)) : std::nullopt;
}

}  // namespace vozira_shared::utils
