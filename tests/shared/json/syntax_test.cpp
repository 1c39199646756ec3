// The tokenizer: every syntax failure text, positions, number kinds, strings and nesting.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shared/json/codec.hpp"

namespace json = vozira_shared::json;
using json::JsonValue;

namespace {

// Pins down what the JSON parser accepts, what it rejects and with which exact text and position.
// The helpers turn a parse into one string, either the failure text or the value written back, so
// a test compares a single string and an unexpected outcome shows itself in the mismatch. The
// tables drive parameterized tests for syntax failures and number kinds, and the tests after them
// place the same content at varying distances from the end of the text and from word boundaries.
// Tests that go through the writer also depend on its compact form.
std::string parse_error(std::string_view text) {
    auto r = json::parse(text);
    if (r) return "parsed: " + json::write_text(*r);
    return r.error().full_text();
}

// The prefix keeps a failure from being mistaken for written JSON, so a comparison with the
// expected text fails and shows the reason.
std::string round_trip(std::string_view text) {
    auto r = json::parse(text);
    if (!r) return "error: " + r.error().full_text();
    return json::write_text(*r);
}

struct SyntaxCase {
    std::string text;
    std::string error;  // full text, with position
    // GoogleTest finds this by argument-dependent lookup and prints the JSON text for a failing
    // case instead of the raw bytes of the struct.
    friend void PrintTo(const SyntaxCase& c, std::ostream* os) { *os << c.text; }
};

class SyntaxErrors : public testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxErrors, HaveTheirExactText) { EXPECT_EQ(parse_error(GetParam().text), GetParam().error); }

INSTANTIATE_TEST_SUITE_P(
    Tokenizer, SyntaxErrors,
    testing::Values(
        SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{"  \n ", "EOF while parsing a value at line 2 column 1"},
        SyntaxCase{"[1,2", "EOF while parsing a list at line 1 column 4"},
        SyntaxCase{"[", "EOF while parsing a list at line 1 column 1"},
        SyntaxCase{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        SyntaxCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        SyntaxCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"[1,", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"}", "expected value at line 1 column 1"},
        SyntaxCase{"[1,]", "trailing comma at line 1 column 4"},
        SyntaxCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        SyntaxCase{"tru", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"trux", "expected ident at line 1 column 4"},
        SyntaxCase{"nul}", "expected ident at line 1 column 4"},
        SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        SyntaxCase{"{1:2}", "key must be a string at line 1 column 2"},
        SyntaxCase{"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
        SyntaxCase{"1 2", "trailing characters at line 1 column 3"},
        SyntaxCase{"{} {}", "trailing characters at line 1 column 4"},
        SyntaxCase{"\"\\x\"", "invalid escape at line 1 column 3"},
        SyntaxCase{"\"\\", "EOF while parsing a string at line 1 column 2"},
        SyntaxCase{"\"\\u12\"", "unexpected end of hex escape at line 1 column 6"},
        SyntaxCase{"\"\\u12", "unexpected end of hex escape at line 1 column 5"},
        SyntaxCase{"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
        SyntaxCase{"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        SyntaxCase{"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
        SyntaxCase{"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        SyntaxCase{"\"\xc3\x28\"", "invalid unicode code point at line 1 column 2"},
        SyntaxCase{"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},  // encoded surrogate
        SyntaxCase{"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},      // overlong
        SyntaxCase{"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        SyntaxCase{"01", "invalid number at line 1 column 2"},
        SyntaxCase{"-x", "invalid number at line 1 column 2"},
        SyntaxCase{"1.", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"1.e5", "invalid number at line 1 column 3"},
        SyntaxCase{"1e+", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"+1", "expected value at line 1 column 1"},
        SyntaxCase{"1e400", "number out of range at line 1 column 5"},
        SyntaxCase{"-1e400", "number out of range at line 1 column 6"},
        SyntaxCase{"\xef\xbb\xbf{}", "expected value at line 1 column 1"},  // byte-order mark
        SyntaxCase{"[\n1,\n  x]", "expected value at line 3 column 3"},
        // Runs of spaces shorter and longer than a machine word, mixed with other whitespace.
        SyntaxCase{"[" + std::string(20, ' ') + "x]", "expected value at line 1 column 22"},
        SyntaxCase{"[1," + std::string(7, ' ') + "\t" + std::string(9, ' ') + "]", "trailing comma at line 1 column 21"},
        SyntaxCase{"{\"a\":1,\n" + std::string(16, ' ') + "\"b\"" + std::string(3, ' ') + "2}",
                   "expected `:` at line 2 column 23"},
        SyntaxCase{"1" + std::string(9, ' ') + "2", "trailing characters at line 1 column 11"},
        SyntaxCase{"[1," + std::string(12, ' '), "EOF while parsing a value at line 1 column 15"}));

// The limit counts open containers: 127 nested arrays parse, and the 128th bracket fails at its
// own column.
TEST(Nesting, TheHundredAndTwentyEighthLevelFails) {
    std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(json::parse(ok));
    std::string deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 128");
    // The objects are left unclosed, so the limit has to be reported when the 128th brace is met,
    // ahead of any complaint about the end of the text.
    std::string objects;
    for (int i = 0; i < 128; ++i) objects += "{\"a\":";
    EXPECT_EQ(json::parse(objects).error().message, "recursion limit exceeded");
}

TEST(Nesting, HostileDepthNeitherCrashesNorRecurses) {
    // Far deeper than any stack would survive if parsing recursed without a bound.
    std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_EQ(json::parse(deep).error().message, "recursion limit exceeded");
}

struct NumberCase {
    std::string text;
    JsonValue expected;
    // The text after writing, which may differ from the input: 1e2 is kept as a double and comes
    // back as 100.0.
    std::string written;
    friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.text; }
};

class Numbers : public testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, KeepTheirKind) {
    auto v = json::parse(GetParam().text);
    ASSERT_TRUE(v) << v.error().full_text();
    // The index of the stored alternative is compared as well, so a number of equal size but of
    // another kind does not pass.
    EXPECT_EQ(v->storage().index(), GetParam().expected.storage().index());
    EXPECT_EQ(*v, GetParam().expected);
    // Doubles compare -0.0 equal to 0.0, so for "-0" and "-1e-400" it is the written text that
    // proves the sign was kept.
    EXPECT_EQ(json::write_text(*v), GetParam().written);
}

// Whole numbers stay integers as far as 64 bits reach: unsigned up to 18446744073709551615, signed
// down to -9223372036854775808. One step past either end turns into a double and loses digits. A
// number too small for a double, such as 1e-400, becomes zero and is no failure, unlike 1e400.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Numbers,
    testing::Values(NumberCase{"0", JsonValue(std::uint64_t{0}), "0"},
                    NumberCase{"18446744073709551615", JsonValue(UINT64_MAX), "18446744073709551615"},
                    NumberCase{"18446744073709551616", JsonValue(18446744073709551616.0), "1.8446744073709552e19"},
                    NumberCase{"-1", JsonValue(std::int64_t{-1}), "-1"},
                    NumberCase{"-9223372036854775808", JsonValue(INT64_MIN), "-9223372036854775808"},
                    NumberCase{"-9223372036854775809", JsonValue(-9223372036854775809.0), "-9.223372036854776e18"},
                    NumberCase{"-0", JsonValue(-0.0), "-0.0"},
                    NumberCase{"1e2", JsonValue(100.0), "100.0"},
                    NumberCase{"1.5E-7", JsonValue(1.5e-7), "1.5e-7"},
                    NumberCase{"1e-400", JsonValue(0.0), "0.0"},
                    NumberCase{"-1e-400", JsonValue(-0.0), "-0.0"},
                    NumberCase{"0.1", JsonValue(0.1), "0.1"}));

// Numbers with a long text after them take a quicker way than those near its end: both
// must read alike, and floats as the correctly rounded value of their digits.
TEST(Numbers, ReadAlikeWhereverTheyStandInTheText) {
    // The digit runs lie on both sides of eight and of sixteen digits. 9007199254740993 is 2^53 +
    // 1, which a double cannot hold but an integer can; with .5 added it must round to
    // 9007199254740994, as doubles are two apart there.
    for (std::string text : {"5012.37", "-5012.37", "0.5", "-0.5", "-0", "-0.0", "0", "7", "1234567", "12345678",
                             "123456789012345", "-123456789012345", "1234567890123456", "12345678901234567890",
                             "1234567.1234567", "12345678.1234567", "123456789012.345", "1234567890123.456",
                             "0.1234567", "0.12345678", "0.000000000000001", "1.00000000", "1.000000005", "1.5e3", "1.5E3", "15e2", "2E-3",
                             "9007199254740993", "9007199254740993.5", "-9223372036854775808", "4.35", "0.3"}) {
        auto near_end = json::parse(text);
        // Spaces after the value are allowed, so the padding moves the end of the text away
        // without changing what is read.
        auto far_from_end = json::parse(text + std::string(40, ' '));
        ASSERT_TRUE(near_end && far_from_end) << text;
        EXPECT_EQ(near_end->storage().index(), far_from_end->storage().index()) << text;
        EXPECT_EQ(json::write_text(*near_end), json::write_text(*far_from_end)) << text;
        if (auto* d = far_from_end->get_if<double>()) {
            // Comparing bits rather than values also catches a lost sign of zero and an error in
            // the last place.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*d), std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)))
                << text;
        }
    }
    // Only the fact of failing is compared, since the reason can depend on what follows: "1."
    // alone runs into the end of the text, while with padding a space stands where a digit is due.
    for (std::string text : {"01", "-01", "1.", "1.e5", "-", "1.x", "-a", "00.5", "1e", "1e+"}) {
        EXPECT_FALSE(json::parse(text)) << text;
        EXPECT_FALSE(json::parse(text + std::string(40, ' '))) << text;
    }
}

TEST(Numbers, NegativeZeroIsAFloatWithItsSign) {
    auto v = json::parse("-0");
    ASSERT_TRUE(v);
    // An integer has no negative zero, so "-0" must not be stored as one.
    ASSERT_NE(v->get_if<double>(), nullptr);
    EXPECT_TRUE(std::signbit(*v->get_if<double>()));
}

// Strings are scanned a word at a time: whatever needs attention is found at any place
// within a long string, in any byte of a word.
TEST(Strings, SpecialBytesAreFoundAnywhereInALongString) {
    std::string padding(40, ' ');
    // The text inside the quotes keeps 20 plain bytes while the special one moves through
    // positions 0 to 19. That covers each offset in an eight-byte word at least twice, wherever
    // the words happen to begin.
    for (std::size_t at = 0; at < 20; ++at) {
        std::string before(at, 'a');
        std::string after(20 - at, 'b');
        std::string value = before + after;
        EXPECT_EQ(round_trip("\"" + value + "\"" + padding), "\"" + value + "\"") << at;
        EXPECT_EQ(round_trip("\"" + before + "\\n" + after + "\"" + padding), "\"" + before + "\\n" + after + "\"") << at;
        EXPECT_EQ(round_trip("\"" + before + "\xc3\xa9" + after + "\"" + padding),
                  "\"" + before + "\xc3\xa9" + after + "\"")
            << at;
        // The opening quote takes column 1, so a byte with at letters before it stands in column
        // at + 2: column 2 for at = 0 and column 21 for at = 19.
        for (char control : {'\x01', '\x1f', '\t'})
            EXPECT_EQ(parse_error("\"" + before + control + after + "\"" + padding),
                      "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                          std::to_string(at + 2))
                << at;
        EXPECT_EQ(parse_error("\"" + before + "\xff" + after + "\"" + padding),
                  "invalid unicode code point at line 1 column " + std::to_string(at + 2))
            << at;
    }
}

TEST(Strings, EscapesDecodeToUtf8) {
    // The surrogate pair d83d de00 joins into one code point: 0x10000 + (0x3d << 10) + 0x200 =
    // 0x1F600. The escaped slash comes back as a bare one, since the writer does not escape it.
    EXPECT_EQ(round_trip(R"(["\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\"])"), "[\"é😀/\\b\\f\\n\\r\\t\\\"\\\\\"]");
    // A NUL must survive as content and not end the string early.
    EXPECT_EQ(round_trip("\"\\u0000\""), "\"\\u0000\"");
    EXPECT_EQ(round_trip("\"caf\xc3\xa9 \xf0\x9f\x98\x80\""), "\"café 😀\"");
}

TEST(Values, ObjectsSortKeysAndKeepTheLastOfARepeatedKey) {
    // Keys are ordered by their bytes: A is 0x41, a is 0x61 and é starts with 0xC3. The first b is
    // replaced by the later 3.
    EXPECT_EQ(round_trip(R"({"b":1,"a":2,"b":3,"A":4,"é":5})"), R"({"A":4,"a":2,"b":3,"é":5})");
    EXPECT_EQ(round_trip(R"([{}, [], null, true, false, ""])"), R"([{},[],null,true,false,""])");
}

TEST(Values, KeysAlreadyInOrderAndRepeatedKeysNextToEachOther) {
    EXPECT_EQ(round_trip(R"({"a":1,"b":2,"c":3})"), R"({"a":1,"b":2,"c":3})");
    EXPECT_EQ(round_trip(R"({"a":1,"a":2})"), R"({"a":2})");
    EXPECT_EQ(round_trip(R"({"a":1,"b":2,"b":3,"c":4})"), R"({"a":1,"b":3,"c":4})");
    // Here the repeated key is not next to its first use, so comparing neighbours in the order of
    // reading would miss it.
    EXPECT_EQ(round_trip(R"({"a":1,"b":2,"a":3})"), R"({"a":3,"b":2})");
}

TEST(Values, NestedContainersKeepTheirOwnMembersAndElements) {
    // Containers open and close between the elements of their parents, so an element credited to
    // the wrong level would change the text.
    EXPECT_EQ(round_trip(R"([{"b":[1,{"d":2,"c":3},[]],"a":0},[[],{},[5,[6]]],4,{"e":{"f":{}}}])"),
              R"([{"a":0,"b":[1,{"c":3,"d":2},[]]},[[],{},[5,[6]]],4,{"e":{"f":{}}}])");
    // The runs of 10 and 12 spaces are longer than an eight-byte word, and newlines and a tab are
    // mixed in; the result must be free of all of them.
    std::string indented = "{\n" + std::string(10, ' ') + "\"z\": [\n" + std::string(12, ' ') + "1,\n" +
                           std::string(12, ' ') + "{ \"y\" : true }\n" + std::string(10, ' ') + "],\n\t\"x\": null\n}";
    EXPECT_EQ(round_trip(indented), R"({"x":null,"z":[1,{"y":true}]})");
}

}  // namespace
