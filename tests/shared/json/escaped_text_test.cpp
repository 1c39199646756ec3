// Text escaped as the inside of a string literal: the escaping itself, and the escaped
// layout, which writes a value's JSON text escaped in one pass and must give exactly the
// bytes of that text escaped afterwards.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/pipeline_timestamps.hpp"

namespace json = vozira_shared::json;
using json::member;
using json::Read;
using json::Write;

namespace {

TEST(LiteralEscape, KeepsEveryByteThatNeedsNoEscape) {
    const std::string a15(15, 'a'), b15(15, 'b'), x14(14, 'x'), y20(20, 'y');
    const std::pair<std::string, std::string> cases[] = {
        {"\xE2\x82\xAC and \xE2\x80", "\xE2\x82\xAC and \xE2\x80"},  // the euro sign; a cut-off character
        {"\xE2\x80\xE2\x80\xA8", "\xE2\x80\\u2028"},
        {"\x1f\x7f\"", "\\u001f\x7f\\\""},
        {"", ""},
        // Texts longer than the sixteen bytes tested at a time: specials on either side of
        // a block's end, a line separator across it, a block of nothing else, the tail.
        {a15 + "\"" + b15 + "\xE2\x80\xA9" "c", a15 + "\\\"" + b15 + "\\u2029c"},
        {x14 + "\xE2\x80\xA8" + y20 + "\x01", x14 + "\\u2028" + y20 + "\\u0001"},
        {std::string(16, '\\') + "\\", std::string(34, '\\')},
        {std::string(32, 'z') + "\xE2", std::string(32, 'z') + "\xE2"},
    };
    for (const auto& [text, escaped] : cases) {
        std::string out = "x";
        json::append_escaped(out, text);
        EXPECT_EQ(out, "x" + std::string(escaped)) << text;
        EXPECT_EQ(json::escaped_length(text), escaped.size()) << text;
    }
}

// The text of `v`'s JSON value, escaped after it was written: what the escaped layout must give.
template <class T>
std::string escaped_afterwards(const T& v) {
    std::string out;
    json::append_escaped(out, json::write_value_text(v));
    return out;
}

template <class T>
std::string escaped_at_once(const T& v) {
    std::string out;
    json::TextWriter w(out);
    json::write_into<json::Layout::as_value_escaped>(w, v);
    return out;
}

// Bytes around everything either escaping treats apart: quotes, backslashes, control
// characters (with and without a short JSON escape), the line separators whole and cut off,
// other UTF-8 well-formed and malformed, and text a page would take for markup.
const std::string awkward_bytes = std::string("ab/~ \x7f\"\\\b\t\n\f\r\x01\x1f") + '\0' +
                                  "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xE2\xE2\x82\xAC\xC3\xA9\xF0\x9F\x98\x80\xED\xA0\x80\xFF\xC3<>";

std::string random_text(std::mt19937_64& rng, std::size_t longest) {
    std::string text(rng() % longest, ' ');
    for (char& c : text) c = rng() % 3 ? static_cast<char>('a' + rng() % 26) : awkward_bytes[rng() % awkward_bytes.size()];
    return text;
}

TEST(EscapedLayout, StringsAreTheirTextEscapedWhereverTheBytesFallAndStayWithinTheirRoom) {
    constexpr char guard = '\x5a';
    std::mt19937_64 rng(2028);
    for (int i = 0; i < 100000; ++i) {
        const std::string text = random_text(rng, 48);
        const std::size_t room = json::escaped_room(json::string_room(text.size()));
        std::string buf(room + 16, guard);
        char* end = json::write_escaped_string(buf.data(), text);
        ASSERT_EQ(std::string(buf.data(), end), escaped_afterwards(text)) << testing::PrintToString(text);
        ASSERT_EQ(buf.find_first_not_of(guard, room), std::string::npos) << testing::PrintToString(text);
    }
}

// A wire string can hold anything a string can.
enum class Mood { calm, loud };
constexpr json::EnumTable<Mood, 2> wire_table(Mood) {
    return {"Mood", {"calm", "\"loud\"\\\xE2\x80\xA8</script>"}, {}};
}

struct Inner {
    std::string text;
    std::optional<float> ratio;
    static constexpr std::string_view wire_name = "Inner";
    static constexpr auto wire_members() {
        return std::tuple{member("text", &Inner::text, Read::required),
                          member("ratio", &Inner::ratio, Read::optional, Write::null_when_none)};
    }
};

struct Note {
    std::string id;
    static constexpr std::string_view wire_name = "Note";
    static constexpr auto wire_members() { return std::tuple{member("id", &Note::id, Read::required)}; }
};

struct Change {
    std::variant<Inner, Note> value;
    static constexpr std::string_view wire_name = "Change";
    static constexpr std::array<std::string_view, 2> wire_kinds{"inner", "note"};
    static constexpr std::array<std::string_view, 2> debug_kinds{"Inner", "Note"};
};

// A text in every place the codec writes one, declared out of key order, written at a cursor.
struct Everywhere {
    std::string text;
    std::optional<std::string> maybe;
    std::vector<std::string> list;
    std::map<std::string, std::string> by_key;
    Inner inner;
    std::vector<Change> changes;
    Mood mood = Mood::calm;
    vozira_shared::nats::nats_payload::ostrel::PipelineTimestamps latency;
    double price = 0;
    static constexpr std::string_view wire_name = "Everywhere";
    static constexpr auto wire_members() {
        using T = Everywhere;
        return std::tuple{member("text", &T::text, Read::required),
                          member("maybe", &T::maybe, Read::optional, Write::omitted_when_none),
                          member("list", &T::list, Read::required),
                          member("by_key", &T::by_key, Read::required),
                          member("inner", &T::inner, Read::required),
                          member("changes", &T::changes, Read::required),
                          member("mood", &T::mood, Read::required),
                          member("latency", &T::latency, Read::required),
                          member("price", &T::price, Read::required)};
    }
};

Everywhere everywhere(const std::string& text) {
    Everywhere v;
    v.text = text;
    v.maybe = text + text;
    v.list = {text, "", text};
    v.by_key = {{text, text}, {"plain", text}};
    v.inner = {text, 0.1f};
    v.changes = {Change{Inner{text, std::nullopt}}, Change{Note{text}}};
    v.mood = text.size() % 2 ? Mood::loud : Mood::calm;
    v.latency.zelk_received_ms = 1'717'000'000'000;
    v.price = -1.5e-7;
    return v;
}

// The same, with a member only written in pieces (a free-form value): the whole is written,
// then escaped.
struct WithFreeForm {
    std::string text;
    json::JsonValue any;
    static constexpr std::string_view wire_name = "WithFreeForm";
    static constexpr auto wire_members() {
        return std::tuple{member("text", &WithFreeForm::text, Read::required),
                          member("any", &WithFreeForm::any, Read::required)};
    }
};

TEST(EscapedLayout, IsTheValueTextEscapedForAwkwardTextsInEveryPlace) {
    const std::string texts[] = {
        "",
        "plain",
        "\"",
        "\\",
        "a\"b\\c\\\"",
        "\b\t\n\f\r",
        std::string("\x01\x1f\x7f") + '\0',
        "\xE2\x80\xA8\xE2\x80\xA9",
        "line\xE2\x80\xA8sep\xE2\x80para\xE2\xE2\x80\xA9",
        "Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80",
        "\xFF\xC3\xED\xA0\x80 malformed",
        "</script><script>alert(1)</script>",
        R"(CME\ES\202503)",
        "\\u2028 \\\"",
        std::string(40, '"') + std::string(40, '\\'),
    };
    for (const auto& text : texts) {
        const auto v = everywhere(text);
        EXPECT_EQ(escaped_at_once(v), escaped_afterwards(v)) << testing::PrintToString(text);
        json::JsonObject object;
        object.insert_or_assign(text, json::JsonValue(text));
        const WithFreeForm free{text, json::JsonValue(std::move(object))};
        EXPECT_EQ(escaped_at_once(free), escaped_afterwards(free)) << testing::PrintToString(text);
    }
    std::mt19937_64 rng(2029);
    for (int i = 0; i < 2000; ++i) {
        const auto v = everywhere(random_text(rng, 40));
        ASSERT_EQ(escaped_at_once(v), escaped_afterwards(v)) << testing::PrintToString(v.text);
    }
}

TEST(EscapedLayout, AValueTooLargeForOneRoomIsWrittenThenEscaped) {
    std::string text;
    while (text.size() < json::piecewise_above) text += "quote \" backslash \\ sep \xE2\x80\xA8 ctl \x01 ";
    const auto v = everywhere(text);
    std::string out = "[";  // after what the writer holds already
    {
        json::TextWriter w(out);
        json::write_into<json::Layout::as_value_escaped>(w, v);
    }
    EXPECT_EQ(out, "[" + escaped_afterwards(v));
}

}  // namespace
