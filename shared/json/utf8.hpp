#pragma once
// The well-formed UTF-8 sequences of Unicode's table 3-7: no overlong forms, no encoded
// surrogates, nothing past U+10FFFF.

#include <cstddef>

namespace vozira_shared::json {

struct Utf8Sequence {
    std::size_t length;  // bytes taken: the whole sequence, or its maximal subpart
    bool well_formed;
};

// The sequence that starts at p (before end). A malformed one gives its maximal subpart:
// the lead byte and the continuation bytes that still fitted, or one byte that cannot
// start a sequence; Unicode recommends one U+FFFD for each such subpart.
inline Utf8Sequence utf8_sequence(const char* p, const char* end) {
    auto byte = [](const char* q) { return static_cast<unsigned char>(*q); };
    unsigned char c = byte(p);
    if (c < 0x80) return {1, true};
    std::size_t continuations = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    if (c < 0xC2 || c > 0xF4) return {1, false};
    // The second byte's range narrows where the lead alone would allow an overlong form,
    // a surrogate or a value past U+10FFFF.
    unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    for (std::size_t i = 1; i <= continuations; ++i, lo = 0x80, hi = 0xBF) {
        if (p + i >= end || byte(p + i) < lo || byte(p + i) > hi) return {i, false};
    }
    return {continuations + 1, true};
}

}  // namespace vozira_shared::json
