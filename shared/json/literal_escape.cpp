#include "shared/json/literal_escape.hpp"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vozira_shared::json {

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

// A bit for each of the 16 bytes at `p` that is special. Event texts carry a quote every
// few bytes: testing sixteen at a time, and copying them whole, is what keeps escaping
// from costing more than writing the event did.
unsigned special_bits(const char* p) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    const __m128i separator = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\xE2'));
    // Below 0x20 as unsigned bytes: flipped into signed order, then compared.
    const __m128i flip = _mm_set1_epi8('\x80');
    const __m128i control = _mm_cmplt_epi8(_mm_xor_si128(bytes, flip), _mm_set1_epi8(0x20 - 0x80));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), _mm_or_si128(separator, control))));
#else
    unsigned bits = 0;
    for (unsigned b = 0; b < 16; ++b) bits |= static_cast<unsigned>(is_special(p[b])) << b;
    return bits;
#endif
}

// How many bytes the special byte at `i` adds when escaped.
std::size_t growth_at(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') return 1;
    if (c < 0x20) return 5;                       // \u00XX
    return line_separator_at(text, i) ? 3 : 0;  // \u2028, \u2029; another 0xE2 stays
}

// Writes the special byte at `i` escaped and moves `i` past what it took.
char* write_special(char* at, std::string_view text, std::size_t& i) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
        *at++ = '\\';
        *at++ = static_cast<char>(c);
        ++i;
    } else if (c < 0x20) {
        std::memcpy(at, "\\u00", 4);
        at[4] = hex[c >> 4];
        at[5] = hex[c & 0xF];
        at += 6;
        ++i;
    } else if (line_separator_at(text, i)) {
        std::memcpy(at, text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029", 6);
        at += 6;
        i += 3;
    } else {
        *at++ = static_cast<char>(c);
        ++i;
    }
    return at;
}

// Copies the plain bytes from `i` up to `end`, at most sixteen: all sixteen at once where
// the input has them, since the output left is never shorter than the input left.
char* copy_plain(char* at, std::string_view text, std::size_t i, std::size_t end) {
    if (text.size() - i >= 16) std::memcpy(at, text.data() + i, 16);
    else std::memcpy(at, text.data() + i, end - i);
    return at + (end - i);
}

}  // namespace

std::size_t escaped_length(std::string_view text) {
    std::size_t length = text.size();
    std::size_t i = 0;
    for (; i + 16 <= text.size(); i += 16)
        for (unsigned bits = special_bits(text.data() + i); bits != 0; bits &= bits - 1)
            length += growth_at(text, i + static_cast<std::size_t>(std::countr_zero(bits)));
    for (; i < text.size(); ++i)
        if (is_special(text[i])) length += growth_at(text, i);
    return length;
}

// Each block of sixteen bytes is tested once: an event text has a quote every few bytes,
// so the plain runs between a block's special bytes are copied and each special byte is
// written escaped without testing the block again.
char* write_escaped(char* at, std::string_view text) {
    std::size_t i = 0;
    while (i + 16 <= text.size()) {
        const std::size_t block = i;
        for (unsigned bits = special_bits(text.data() + block); bits != 0; bits &= bits - 1) {
            const auto special = block + static_cast<std::size_t>(std::countr_zero(bits));
            if (special < i) continue;  // inside a line separator already written
            at = copy_plain(at, text, i, special);
            i = special;
            at = write_special(at, text, i);
        }
        // A line separator may have taken bytes of the next block too.
        if (i < block + 16) {
            at = copy_plain(at, text, i, block + 16);
            i = block + 16;
        }
    }
    while (i < text.size()) {
        if (is_special(text[i])) at = write_special(at, text, i);
        else *at++ = text[i++];
    }
    return at;
}

void append_escaped(std::string& out, std::string_view text) {
    const auto start = out.size();
    out.resize(start + escaped_length(text));
    write_escaped(out.data() + start, text);
}

}  // namespace vozira_shared::json
