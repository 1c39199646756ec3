/*
 * Checks which code points count as white space, how UTF-8 is decoded at a byte offset, and how a
 * text is trimmed at both ends when it holds multi-byte or malformed characters.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "shared/utils/white_space.hpp"
#include "tests/support/printable.hpp"

namespace {

using namespace vozira_shared::utils;

TEST(WhiteSpace, IsExactlyTheTwentyFiveCodePoints) {
    int count = 0;
    // Counts over the whole Unicode range, so an extra or missing code point shows even when the
    // samples below do not include it.
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) count += is_white_space(cp);
    EXPECT_EQ(count, 25);
    for (char32_t cp : {0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
    // Neighbours, and characters often mistaken for white space.
    for (char32_t cp : {0x08, 0x0E, 0x1F, 0x84, 0x180E, 0x200B, 0x2060, 0xFEFF})
        EXPECT_FALSE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
}

TEST(WhiteSpace, DecodesUtf8AndRefusesMalformedSequences) {
    // Offset 1 skips the letter in front; the length is the number of bytes the character takes.
    auto smile = decode_utf8("a\xF0\x9F\x98\x80", 1);
    ASSERT_TRUE(smile);
    EXPECT_EQ(smile->code_point, U'\U0001F600');
    EXPECT_EQ(smile->length, 4u);
    // In order: a stray continuation byte, overlong forms of two and three bytes, a surrogate, a
    // value above U+10FFFF, a sequence cut short, a lead byte without its continuation, and a byte
    // that UTF-8 does not use.
    for (std::string_view bad : {"\x80", "\xC0\x80", "\xE0\x80\xA0", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE3\x80",
                                 "\xC3\x28", "\xFF"})
        EXPECT_FALSE(decode_utf8(bad, 0)) << testing::PrintToString(bad);
}

struct TrimCase {
    std::string_view text;
    std::string_view trimmed;
    friend void PrintTo(const TrimCase& c, std::ostream* os) { *os << vk_test::printable(c.text); }
};

class Trim : public testing::TestWithParam<TrimCase> {};

TEST_P(Trim, RemovesWhiteSpaceAtBothEndsOnly) { EXPECT_EQ(trim_white_space(GetParam().text), GetParam().trimmed); }

// U+200B stays because it is not white space. A bare A0 byte stays as well: U+00A0 is C2 A0 in
// UTF-8, so the byte alone is malformed and also shields the blank before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Trim,
    testing::Values(TrimCase{"", ""}, TrimCase{" \t\n\r\v\f", ""}, TrimCase{"\u3000", ""},
                    TrimCase{" a b ", "a b"}, TrimCase{"\tx\ty\t", "x\ty"},
                    TrimCase{"\u00A0\u2028name\u205F\u0085", "name"}, TrimCase{"\u200Bx\u200B", "\u200Bx\u200B"},
                    TrimCase{"\u00e9 ", "\u00e9"},
                    // Malformed bytes are kept, and so is what lies beyond them.
                    TrimCase{" \xE3\x80 ", "\xE3\x80"}, TrimCase{"\x80 x", "\x80 x"}, TrimCase{"x \xA0", "x \xA0"}));

}  // namespace
