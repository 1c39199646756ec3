// Writing: the float form, string escaping, compact and indented layout.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include "shared/json/codec.hpp"

namespace json = vozira_shared::json;
using json::JsonValue;

namespace {

// Checks the JSON writer byte for byte: floats, integers, string escaping, compact and indented
// layout, and the low-level pieces that write into a raw buffer. Tables fix chosen cases, while
// loops with fixed seeds compare many random values with slow, plain reference versions kept here
// or with the standard library. Those references (Utf8Reference with plain_string,
// indented_a_character_at_a_time and plain_float_form) define the expected output, so a change to
// the format has to be made in them as well. Several tests also read the output back, which ties
// the writer to the reader.
struct FloatCase {
    double value;
    std::string text;
    friend void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.text; }
};

class FloatForm : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatForm, IsWrittenExactly) {
    EXPECT_EQ(json::write_text(GetParam().value), GetParam().text);
    // What was written reads back to the same bits.
    auto back = json::read_text<double>(GetParam().text);
    ASSERT_TRUE(back);
    // Needed besides the comparison of values, because -0.0 == 0.0 holds.
    EXPECT_EQ(std::signbit(*back), std::signbit(GetParam().value));
    EXPECT_EQ(*back, GetParam().value);
}

// The pairs 1e15 and 1e16, and 0.00001 and 0.000001, stand on either side of the change from plain
// to exponent form. 0.1 + 0.2 needs 17 digits to read back, and the largest and smallest positive
// doubles mark the ends of the range.
INSTANTIATE_TEST_SUITE_P(
    Layouts, FloatForm,
    testing::Values(FloatCase{0.0, "0.0"}, FloatCase{-0.0, "-0.0"}, FloatCase{5.0, "5.0"},
                    FloatCase{1500.0, "1500.0"}, FloatCase{1e15, "1000000000000000.0"}, FloatCase{1e16, "1e16"},
                    FloatCase{1.5e16, "1.5e16"}, FloatCase{12.34, "12.34"}, FloatCase{-12.34, "-12.34"},
                    FloatCase{0.001234, "0.001234"}, FloatCase{0.00001, "0.00001"}, FloatCase{0.000001, "1e-6"},
                    FloatCase{0.00000015, "1.5e-7"}, FloatCase{0.1 + 0.2, "0.30000000000000004"},
                    FloatCase{123456789012345.6, "123456789012345.6"}, FloatCase{1.7976931348623157e308, "1.7976931348623157e308"},
                    FloatCase{5e-324, "5e-324"}, FloatCase{3500.25, "3500.25"}));

// JSON has no spelling for NaN or infinity, so they do not survive a round trip. The last check
// takes the way through write_value, which must end in the same null.
TEST(FloatForm, NotFiniteIsWrittenAsNull) {
    EXPECT_EQ(json::write_text(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(json::write_text(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(json::write_text(json::write_value(-std::numeric_limits<double>::infinity())), "null");
}

struct EscapeCase {
    std::string text;
    std::string written;
    // Prints the escaped form, as the text itself may hold a NUL or control bytes.
    friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.written; }
};

class Escaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, FollowsTheWireRules) { EXPECT_EQ(json::write_text(GetParam().text), GetParam().written); }

// The NUL case is built from a count and a character, because a "\0" literal would convert to an
// empty string. The slash and 0x7f pass through without an escape.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Escaping,
    testing::Values(EscapeCase{"plain", "\"plain\""}, EscapeCase{"a\"b\\c", "\"a\\\"b\\\\c\""},
                    EscapeCase{"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""}, EscapeCase{std::string(1, '\0'), "\"\\u0000\""},
                    EscapeCase{"\x1b", "\"\\u001b\""}, EscapeCase{"\x1f", "\"\\u001f\""},
                    EscapeCase{"a/b", "\"a/b\""}, EscapeCase{"\x7f", "\"\x7f\""},
                    EscapeCase{"Zürich 東京", "\"Zürich 東京\""}, EscapeCase{"ES\\XCME\\202603", "\"ES\\\\XCME\\\\202603\""}));

// Malformed UTF-8 becomes one U+FFFD per maximal subpart (the lead byte and the
// continuation bytes that still fitted, or a byte that starts nothing), and the reader
// takes every text written back as the same text.
TEST(Escaping, MalformedUtf8BecomesOneReplacementCharacterPerMaximalSubpart) {
    const std::string fffd = "\xEF\xBF\xBD";
    // Left is the input, right the content expected between the quotes. F0 9F 98 could still have
    // become a character, so it counts as one subpart, while in E0 80 AF the 80 may not follow E0
    // and each byte is replaced by itself. One literal is split before its b because a hex escape
    // would swallow that letter as another digit.
    const std::pair<std::string, std::string> cases[] = {
        {"\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80", "\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80"},  // well-formed
        {"\xC0\xAF", fffd + fffd},                                          // overlong "/"
        {"\xC1\xBF", fffd + fffd},                                          // overlong, two bytes
        {"\xE0\x80\xAF", fffd + fffd + fffd},                                // overlong, three bytes
        {"\xF0\x80\x80\xAF", fffd + fffd + fffd + fffd},                      // overlong, four bytes
        {"\xED\xA0\x80", fffd + fffd + fffd},                                // U+D800 encoded
        {"\xED\xBF\xBF", fffd + fffd + fffd},                                // U+DFFF encoded
        {"\xED\x9F\xBF", "\xED\x9F\xBF"},                                   // U+D7FF, just below
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},                      // U+110000
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                           // U+10FFFF
        {"\xF5\x80\x80\x80", fffd + fffd + fffd + fffd},                      // past any lead byte
        {"\xFF", fffd},
        {"\x80", fffd},                                                    // stray continuation
        {"a\xBF\x80" "b", "a" + fffd + fffd + "b"},
        {"\xE6\x9D", fffd},                                                // truncated at the end
        {"\xE6\x9Dx", fffd + "x"},                                          // truncated before ASCII
        {"\xF0\x9F\x98", fffd},
        {"\xF0\x9F\x98\xE6\x9D\xB1", fffd + "\xE6\x9D\xB1"},                 // truncated before a sequence
        {"\xC3", fffd},
        {"\xC3\"", fffd + "\\\""},                                          // truncated before a quote
        {"x\xE0\xA0", "x" + fffd},
        {"\xF1\x80\x80\xC3\xA9", fffd + "\xC3\xA9"},
        {"\xE0\x9F\x80", fffd + fffd + fffd},                                // second byte below its range
        {"\xF0\x8F\x80\x80", fffd + fffd + fffd + fffd},
    };
    for (const auto& [text, content] : cases) {
        const std::string written = json::write_text(text);
        EXPECT_EQ(written, "\"" + content + "\"") << testing::PrintToString(text);
        auto back = json::read_text<std::string>(written);
        ASSERT_TRUE(back) << testing::PrintToString(written);
        // Once replaced, the text is well-formed, so writing it again must change nothing.
        EXPECT_EQ(json::write_text(*back), written);
    }
}

// The maximal subparts of malformed UTF-8, from every well-formed sequence: a byte run is
// a subpart if some well-formed sequence starts with it.
class Utf8Reference {
public:
    Utf8Reference() {
        // Starts above ASCII and stops at the last code point, so F4 90 never becomes a known
        // prefix; skipping the surrogates does the same for ED A0.
        for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            std::string bytes = encode(cp);
            // Proper prefixes only, of one to three bytes. Many code points share them, which is
            // why duplicates are removed below.
            for (std::size_t n = 1; n < bytes.size(); ++n) prefixes_.push_back(packed(bytes.substr(0, n)));
            whole_.push_back(packed(bytes));
        }
        for (auto* set : {&prefixes_, &whole_}) {
            // The order serves both steps: unique drops only neighbouring duplicates, and holds()
            // uses a binary search.
            std::sort(set->begin(), set->end());
            set->erase(std::unique(set->begin(), set->end()), set->end());
        }
    }

    // The written form of the non-ASCII run at `at`, and how many bytes it took.
    std::pair<std::string, std::size_t> next(std::string_view text, std::size_t at) const {
        // Tries a whole character first. Starting at two bytes is enough because callers come here
        // with a byte of 0x80 or above; an ASCII byte would wrongly be replaced.
        for (std::size_t n = 4; n >= 2; --n)
            if (at + n <= text.size() && holds(whole_, text.substr(at, n))) return {std::string(text.substr(at, n)), n};
        // At least one byte is taken even if it starts nothing, so the caller always moves on. For
        // E6 9D at the end of the text, the pair is a known prefix, n grows to 2 and a single
        // replacement covers both bytes.
        std::size_t n = 1;
        while (at + n < text.size() && n < 3 && holds(prefixes_, text.substr(at, n + 1))) ++n;
        return {"\xEF\xBF\xBD", n};
    }

private:
    // Up to four bytes and their count.
    static std::uint64_t packed(std::string_view bytes) {
        // The count goes in first so that runs of different length cannot collide: C3 packs to
        // 0x1C3 and E6 9D to 0x2E69D. Four bytes and their count fit easily in 64 bits.
        std::uint64_t word = bytes.size();
        // The unsigned type matters: a negative char would be sign-extended and overwrite the
        // bytes already packed.
        for (unsigned char c : bytes) word = word << 8 | c;
        return word;
    }
    static bool holds(const std::vector<std::uint64_t>& set, std::string_view bytes) {
        return std::binary_search(set.begin(), set.end(), packed(bytes));
    }
    // Valid for code points from 0x80 up, as there is no one-byte branch. For é, 0xE9, the lead is
    // 0xC0 | 3 = 0xC3 and the shared last step gives 0x80 | 0x29 = 0xA9.
    static std::string encode(char32_t cp) {
        std::string out;
        if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (cp & 0x3F));
        return out;
    }

    std::vector<std::uint64_t> prefixes_;
    std::vector<std::uint64_t> whole_;
};

const Utf8Reference& utf8_reference() {
    // Built on first use and then shared, since the constructor walks more than a million code
    // points.
    static const Utf8Reference reference;
    return reference;
}

// The escaping rules one byte at a time.
std::string plain_string(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // As a plain char, bytes from 0x80 up could be negative and would miss the test for
        // non-ASCII.
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            auto [written, taken] = utf8_reference().next(text, i);
            out += written;
            // One less than the bytes taken, because the loop adds the last one itself.
            i += taken - 1;
            continue;
        }
        const char* named = c == '"' ? "\\\"" : c == '\\' ? "\\\\" : c == '\b' ? "\\b" : c == '\t' ? "\\t"
                          : c == '\n' ? "\\n" : c == '\f' ? "\\f" : c == '\r' ? "\\r" : nullptr;
        if (named) {
            out += named;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

TEST(Escaping, RandomTextsMatchTheRulesWhereverTheBytesFallInAWord) {
    // Mostly plain bytes, with the bytes to escape and their neighbours (31, 32, 127,
    // well-formed and malformed UTF-8) often enough to land at every offset of an eight-byte
    // word and at the end.
    const std::string alphabet = std::string("abcXYZ09 /~\x7f\xc3\xa9\xe6\x9d\xb1\xf0\x9f\x98\x80\xed\xa0\xbf\xc0\xf4\x90\"\\") +
                                 '\0' + "\x1f\x01\b\t\n\f\r";
    // A fixed seed gives the same texts in each run, so a failure can be repeated.
    std::mt19937_64 rng(9120);
    for (int i = 0; i < 100000; ++i) {
        std::string text(rng() % 40, ' ');
        // About two bytes in three are plain letters, which leaves runs long enough to fill whole
        // words between the special bytes.
        for (char& c : text) c = rng() % 3 ? static_cast<char>('a' + rng() % 26) : alphabet[rng() % alphabet.size()];
        ASSERT_EQ(json::write_text(text), plain_string(text));
    }
}

TEST(Layout, CompactHasNoSpaceAndIndentedIsReadable) {
    auto v = json::parse(R"({"b":[1,{"c":null}],"a":{},"e":[]})");
    ASSERT_TRUE(v);
    EXPECT_EQ(json::write_text(*v), R"({"a":{},"b":[1,{"c":null}],"e":[]})");
    // Empty containers stay closed on one line, while others put each element on a line of its
    // own. Keys come out sorted, so a stands before b although it was read later.
    EXPECT_EQ(json::write_text(*v, 2),
              "{\n"
              "  \"a\": {},\n"
              "  \"b\": [\n"
              "    1,\n"
              "    {\n"
              "      \"c\": null\n"
              "    }\n"
              "  ],\n"
              "  \"e\": []\n"
              "}");
    auto back = json::parse(json::write_text(*v, 4));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *v);
}

// The layout as it was first written, a character at a time: state files are read by older
// versions and compared as text, so the faster layout must give these very bytes.
std::string indented_a_character_at_a_time(std::string_view compact, int indent) {
    std::string out;
    int depth = 0;
    // Reads depth at the time of the call, so depth has to be changed before a line is started:
    // raised after an opening bracket, lowered before a closing one.
    auto new_line = [&] { out.append(1, '\n').append(static_cast<std::size_t>(depth * indent), ' '); };
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        if (c == '"') {
            std::size_t end = i + 1;
            while (end < compact.size() && compact[end] != '"') end += compact[end] == '\\' ? 2 : 1;
            // Moves past the closing quote. The scan skips two characters at a backslash, so an
            // escaped quote does not end the string; the minimum keeps end inside the text if that
            // skip or a missing quote runs over.
            end = std::min(end + 1, compact.size());
            out.append(compact.substr(i, end - i));
            // The loop's own step then lands on the first character after the string. Copying it
            // whole keeps brackets, commas and colons inside it from being laid out.
            i = end - 1;
        } else if (c == '{' || c == '[') {
            out += c;
            // Compact text has no spaces, so an empty container shows as two brackets side by
            // side. Both are written at once and depth stays as it is.
            if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
                out += compact[++i];
            } else {
                ++depth;
                new_line();
            }
        } else if (c == '}' || c == ']') {
            --depth;
            new_line();
            out += c;
        } else if (c == ',') {
            out += c;
            new_line();
        } else if (c == ':') {
            out += ": ";
        } else {
            out += c;
        }
    }
    return out;
}

JsonValue random_value(std::mt19937_64& rng, int depth) {
    // Nearly all of these are quotes, backslashes, brackets or separators, which inside a string
    // must not be taken for structure.
    static const std::string pieces[] = {"\"", "\\", "\\\"", "{", "}", "[", "]", ",", ":", " ", "a", "\n", "\xc3\xa9"};
    auto text = [&] {
        std::string t;
        for (auto n = rng() % 6; n > 0; --n) t += pieces[rng() % std::size(pieces)];
        return t;
    };
    // Past depth 3 only the four plain kinds can be drawn, so containers occur at depths 0 to 3
    // and the recursion ends.
    switch (depth > 3 ? rng() % 4 : rng() % 6) {
        case 0: return JsonValue(nullptr);
        // The cast comes before the subtraction, as an unsigned result below zero would wrap. The
        // range is -1000 to 999.
        case 1: return JsonValue(static_cast<std::int64_t>(rng() % 2000) - 1000);
        case 2: return JsonValue(rng() % 2 == 0);
        case 3: return JsonValue(text());
        case 4: {
            json::JsonArray array;
            for (auto n = rng() % 4; n > 0; --n) array.push_back(random_value(rng, depth + 1));
            return JsonValue(std::move(array));
        }
        default: {
            json::JsonObject object;
            // Keys are drawn at random and may repeat, even as the empty string; a later one
            // replaces the value, leaving fewer members than were drawn.
            for (auto n = rng() % 4; n > 0; --n) object.insert_or_assign(text(), random_value(rng, depth + 1));
            return JsonValue(std::move(object));
        }
    }
}

TEST(Layout, IndentedTextIsExactlyTheFirstLayoutsBytes) {
    std::mt19937_64 rng(3407);
    for (int i = 0; i < 20000; ++i) {
        const auto value = random_value(rng, 0);
        // The reference is fed the writer's own compact text, so this comparison is about layout
        // alone; the content is checked by other tests.
        const auto compact = json::write_text(value);
        for (int indent : {1, 2, 4})
            ASSERT_EQ(json::write_text(value, indent), indented_a_character_at_a_time(compact, indent)) << compact;
    }
}

// Indented text is laid out from a buffer each thread keeps between saves.
TEST(Layout, TheKeptBufferIsEmptyWhenTakenOwnedByOneUseAtATimeAndBounded) {
    {
        json::ScratchText outer;
        *outer = "left over";
        json::ScratchText inner;  // a use inside another
        // A nested use must get a buffer of its own, or it would clear or overwrite the text held
        // by the outer one.
        EXPECT_NE(&*inner, &*outer);
        EXPECT_TRUE((*inner).empty());
        // Indented text written meanwhile neither sees nor spoils what the outer use holds.
        EXPECT_EQ(json::write_text(*json::parse(R"({"a":[1]})"), 1), "{\n \"a\": [\n  1\n ]\n}");
        EXPECT_EQ(*outer, "left over");
    }
    {
        // The earlier uses ended with their block, so this one may be given a buffer they filled,
        // and it still has to start empty.
        json::ScratchText again;
        EXPECT_TRUE((*again).empty());
        (*again).assign(json::ScratchText::kept_scratch + 1, 'x');
    }
    json::ScratchText after_a_large_one;
    // Capacity is checked rather than size, because clearing a string usually keeps its memory.
    // The use before grew past the limit by one byte, so that memory must not be kept.
    EXPECT_LE((*after_a_large_one).capacity(), json::ScratchText::kept_scratch);
}

TEST(Layout, IndentingLeavesTextsAlone) {
    // The key and the elements are full of structural characters, and one element holds a quote
    // and a backslash, so losing track of where a string ends would break lines inside it.
    auto v = json::parse(R"({"k,{:":["[a]: {b},", "\"}\\", ""]})");
    ASSERT_TRUE(v);
    EXPECT_EQ(json::write_text(*v, 1), "{\n \"k,{:\": [\n  \"[a]: {b},\",\n  \"\\\"}\\\\\",\n  \"\"\n ]\n}");
}

}  // namespace

namespace {

// The digits of the float form, without sign, point, exponent or padding zeros.
std::string significant_digits(std::string_view text) {
    std::string digits;
    for (char c : text.substr(0, text.find('e')))
        if (c >= '0' && c <= '9') digits += c;
    auto first = digits.find_first_not_of('0');
    // If there is no digit but zero, the whole string is erased and the result is empty. Otherwise
    // only leading zeros go: "0.00120" ends as "12", and "1500.0" and "1.5e3" both end as "15".
    digits.erase(0, first == std::string::npos ? digits.size() : first);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return digits;
}

TEST(FloatForm, ShortDecimalsAndRandomBitsGiveTheShortestRoundTripDigits) {
    std::mt19937_64 rng(20261214);
    for (int i = 0; i < 200000; ++i) {
        double v;
        if (i % 2) {
            std::uint64_t bits = rng();
            // Copies the bit pattern into the double, which reaches exponents that arithmetic on
            // small numbers would hardly meet.
            std::memcpy(&v, &bits, sizeof v);
            if (!std::isfinite(v) || v == 0) continue;
        } else {
            // Prices: an integer of up to 16 digits over a power of ten.
            auto mantissa = static_cast<double>(rng() % 10000000000000000ull);
            v = mantissa / std::pow(10.0, static_cast<int>(rng() % 12));
            if (v == 0) continue;
        }
        std::string ours = json::write_text(v);
        char buf[40];
        // Without a precision, to_chars gives the fewest digits that read back to the same value.
        // It writes no terminating NUL, so the length comes from res.ptr.
        auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        ASSERT_EQ(significant_digits(ours), significant_digits(std::string_view(buf, res.ptr - buf))) << ours;
        ASSERT_EQ(*json::read_text<double>(ours), v) << ours;
    }
}

// The float form built the plain way: the shortest digits from the standard library,
// laid out by the rules with string operations.
std::string plain_float_form(double v) {
    // Zero is settled first: it has no significant digit to lay out, and v < 0 further down is
    // false for -0.0.
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string digits;
    for (char c : sci.substr(0, sci.find('e')))
        if (c != '.') digits += c;
    int n = static_cast<int>(digits.size());
    // p is the number of digits before the decimal point: 12.34 is 1.234e+01, so p = 2 with n = 4
    // digits. It is zero or negative for values below 0.1, as 0.001234 with p = -2.
    int p = std::stoi(std::string(sci.substr(sci.find('e') + 1))) + 1;
    std::string text = v < 0 ? "-" : "";
    // Whole numbers are padded up to the point: 1500 has the digits 15 and p = 4, giving "15",
    // "00" and ".0". 1e15 has p = 16 and still fits here, while 1e16 has p = 17 and goes to the
    // exponent form.
    if (n <= p && p <= 16) return text + digits + std::string(static_cast<std::size_t>(p - n), '0') + ".0";
    if (0 < p && p <= 16) return text + digits.substr(0, static_cast<std::size_t>(p)) + "." + digits.substr(static_cast<std::size_t>(p));
    // Adds -p zeros after the point: 0.001234 gets two. 0.00001 has p = -4 and is the last power
    // of ten written this way; 0.000001 has p = -5.
    if (-5 < p && p <= 0) return text + "0." + std::string(static_cast<std::size_t>(-p), '0') + digits;
    // The exponent carries neither a plus sign nor padding, and a single digit gets no point:
    // "1e16", "1.5e-7".
    return text + digits.substr(0, 1) + (n > 1 ? '.' + digits.substr(1) : "") + "e" + std::to_string(p - 1);
}

// Decimals built from their digits as prices are: a whole part of 1 to 16 digits (leading
// zeros give values below 1) and up to 10 decimals, so every length of whole part and fraction, trailing zeros, the
// scalings around 10^6 and the limit of 15 significant digits are all met.
double random_decimal(std::mt19937_64& rng) {
    auto digits = [&](int n) {
        std::string d;
        for (int i = 0; i < n; ++i) d += static_cast<char>('0' + rng() % 10);
        return d;
    };
    std::string text = digits(1 + static_cast<int>(rng() % 16));
    // Zero decimals add no point either, so the text never ends in a bare one.
    if (int decimals = static_cast<int>(rng() % 11)) text += '.' + digits(decimals);
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    // About one value in four is negated, which can also produce -0.0 when only zeros were drawn.
    return rng() % 4 ? v : -v;
}

TEST(FloatForm, IsTheShortestDigitsLaidOutByTheRulesForDecimalsAndRandomBits) {
    std::mt19937_64 rng(7341);
    for (int i = 0; i < 300000; ++i) {
        double v;
        if (i % 3) {
            v = random_decimal(rng);
        } else {
            std::uint64_t bits = rng();
            std::memcpy(&v, &bits, sizeof v);
            // Zero is not skipped here, since plain_float_form lays it out too.
            if (!std::isfinite(v)) continue;
        }
        // On a failure the value is printed in hexadecimal, which shows the double exactly.
        ASSERT_EQ(json::write_text(v), plain_float_form(v)) << std::hexfloat << v;
    }
    for (double v : {1.0, 999999.999999999, 1e6, 1000000.5, 9.5, 0.5, 0.999999999, 99999999.5, 100000000.25,
                     999999999999999.9, 1e15 - 1, 1e15 + 2, 123456.123456789, 1.000000001, 6051.384765625})
        EXPECT_EQ(json::write_text(v), plain_float_form(v)) << v;
}

}  // namespace

namespace {

TEST(Integers, AreWrittenWithEveryDigitAtEachLengthBoundary) {
    // power is the smallest number with the given count of digits. With digits = 3 the values are
    // 100, 99, 107 and 900, so a length taken one too short or too long shows up.
    for (std::uint64_t power = 1, digits = 1; digits <= 20; ++digits) {
        for (std::uint64_t v : {power, power - 1, power + 7, power * 9}) {
            if (digits == 20 && v == power * 9) continue;  // beyond 64 bits
            EXPECT_EQ(json::write_text(v), std::to_string(v));
        }
        // Stops at 10^19, because 10^20 does not fit in 64 bits.
        if (digits < 20) power *= 10;
    }
    EXPECT_EQ(json::write_text(std::uint64_t{0}), "0");
    EXPECT_EQ(json::write_text(UINT64_MAX), "18446744073709551615");
    // Its magnitude has no positive counterpart in the signed type, so simply negating it would
    // overflow.
    EXPECT_EQ(json::write_text(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(json::write_text(std::int32_t{-7}), "-7");
}

TEST(Integers, RandomValuesOfEveryWidthMatchTheStandardDigits) {
    std::mt19937_64 rng(5527);
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t u = rng() >> (rng() % 64);  // every digit count equally often by width
        char buf[24];
        auto end = std::to_chars(buf, buf + sizeof buf, u).ptr;
        ASSERT_EQ(json::write_text(u), std::string(buf, end));
        // Turns negative only when the top bit is set, which needs a shift of zero: roughly one
        // value in 128.
        auto s = static_cast<std::int64_t>(u);
        end = std::to_chars(buf, buf + sizeof buf, s).ptr;
        ASSERT_EQ(json::write_text(s), std::string(buf, end));
    }
}

}  // namespace

namespace {

TEST(Float32, IsWrittenFromItsOwnShortestDigitsAndReadFromAnyNumber) {
    // Widened to a double, 0.1f is 0.10000000149011612, so the digits must be worked out from the
    // float itself.
    EXPECT_EQ(json::write_text(0.1f), "0.1");
    EXPECT_EQ(json::write_text(12.5f), "12.5");
    EXPECT_EQ(json::write_text(1e16f), "1e16");
    EXPECT_EQ(json::write_text(-0.0f), "-0.0");
    EXPECT_EQ(json::write_text(std::numeric_limits<float>::quiet_NaN()), "null");
    EXPECT_EQ(*json::read_text<float>("0.1"), 0.1f);
    // An integer in the text is accepted for a float as well.
    EXPECT_EQ(*json::read_text<float>("3"), 3.0f);
    EXPECT_EQ(json::read_text<float>(R"("x")").error().message, R"(invalid type: string "x", expected f32)");
    EXPECT_EQ(json::read_value<float>(json::JsonValue(true)).error().message, "invalid type: boolean `true`, expected f32");
    EXPECT_EQ(json::debug_text(0.1f), "0.1");
}

}  // namespace

namespace {

// Short texts are written apart from long ones; a list of texts crosses from one to the
// other as it grows, and must read the same either way.
TEST(Lists, AreWrittenAlikeWhateverTheirLength) {
    std::mt19937_64 rng(4242);
    std::vector<std::string> texts;
    std::string expected = "[]";
    for (int i = 0; i < 400; ++i) {
        std::string text(rng() % 12, 'x');
        // Half of the bytes are letters and half lie below 0x30, which brings in control
        // characters and the quote, so the written length varies a good deal from the text's own.
        for (char& c : text) c = static_cast<char>(rng() % 2 ? 'a' + rng() % 26 : rng() % 0x30);
        texts.push_back(text);
        // Takes off the closing bracket so that the next element can be added; expected is a
        // complete list again after each round.
        expected.pop_back();
        if (i) expected += ',';
        expected += plain_string(text);
        expected += ']';
        ASSERT_EQ(json::write_text(texts), expected) << texts.size() << " texts";
        std::string appended = "x";
        json::append_text(appended, texts);
        // append_text must add after what the string already holds and leave it untouched.
        ASSERT_EQ(appended, std::string("x") + expected);
    }
}

// Pieces store whole words; nothing may land past the room they are given.
TEST(Pieces, StayWithinTheirRoom) {
    constexpr char guard = '\x5a';
    auto within = [&](std::size_t room, auto write) {
        // The 16 extra bytes catch a store that runs past the room, without the test itself
        // writing outside the buffer.
        std::string buf(room + 16, guard);
        char* end = write(buf.data());
        EXPECT_LE(static_cast<std::size_t>(end - buf.data()), room);
        // The returned end alone proves little, since a whole-word store can reach beyond it. That
        // is allowed inside the room, but from there on the guard bytes must be unchanged.
        return buf.find_first_not_of(guard, room) == std::string::npos;
    };
    std::mt19937_64 rng(77);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t u = rng() >> (rng() % 64);
        // The shift keeps the value within the signed maximum, so the negation cannot overflow; s
        // is zero or negative.
        std::int64_t s = -static_cast<std::int64_t>(u >> 1);
        auto u32 = static_cast<std::uint32_t>(u);
        auto s32 = static_cast<std::int32_t>(s);
        auto u8 = static_cast<std::uint8_t>(u);
        auto s8 = static_cast<std::int8_t>(s);
        ASSERT_TRUE(within(json::integer_room<std::uint64_t>, [&](char* at) { return json::write_integer(at, u); }));
        ASSERT_TRUE(within(json::integer_room<std::int64_t>, [&](char* at) { return json::write_integer(at, s); }));
        // The value is widened for the call, but the room is that of the narrow type: an 8-bit
        // value has at most three digits unsigned, and four characters signed, as in -128.
        ASSERT_TRUE(within(json::integer_room<std::uint32_t>, [&](char* at) { return json::write_integer(at, std::uint64_t{u32}); }));
        ASSERT_TRUE(within(json::integer_room<std::int32_t>, [&](char* at) { return json::write_integer(at, std::int64_t{s32}); }));
        ASSERT_TRUE(within(json::integer_room<std::uint8_t>, [&](char* at) { return json::write_integer(at, std::uint64_t{u8}); }));
        ASSERT_TRUE(within(json::integer_room<std::int8_t>, [&](char* at) { return json::write_integer(at, std::int64_t{s8}); }));
        double d = random_decimal(rng);
        ASSERT_TRUE(within(json::float_room, [&](char* at) { return json::write_float(at, d); })) << d;
        std::string text(rng() % 20, rng() % 2 ? 'a' : '\x01');
        ASSERT_TRUE(within(json::string_room(text.size()), [&](char* at) { return json::write_string(at, text); }));
    }
}

}  // namespace
