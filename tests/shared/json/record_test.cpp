// Records on the codec: member rules, the keyed and positional forms on every reading
// path, type strictness, writing in both forms and debug texts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/pipeline_timestamps.hpp"
#include "tests/shared/json/read_paths.hpp"

namespace json = vozira_shared::json;
using json::JsonValue;
using json::member;
using json::Read;
using json::Write;
using vozira_shared::nats::nats_payload::ostrel::PipelineTimestamps;
using read_paths::via_text;
using read_paths::via_value;
// Runs JSON bodies through the codec along two paths, one reading the record straight from the
// text, the other parsing a JSON value first and reading the record from that, and compares what
// comes out. The sample records declare their members in `wire_members`, whose order fixes both
// the order of writing and the places in the positional form. A result is the record written back
// as compact JSON or the failure's text, so one string comparison covers reading and writing.
// Where the two paths differ, as for repeated members, too long arrays or positions in errors, the
// expectations are stated separately for each.
constexpr auto full = read_paths::Detail::full_text;

namespace {

// Three required members of different kinds, a string, an unsigned integer and a float, so a body
// can fail by absence, by type or by range with little else in it.
struct Trio {
    std::string a;
    std::uint64_t b = 0;
    double c = 0;
    static constexpr std::string_view wire_name = "Trio";
    static constexpr auto wire_members() {
        return std::tuple{member("a", &Trio::a, Read::required), member("b", &Trio::b, Read::required),
                          member("c", &Trio::c, Read::required)};
    }
};

// Puts the read rules side by side: with `{"name":"n","lots":[]}` the five other members are
// absent and each falls back by its own rule.
struct Mixed {
    std::string name;
    std::optional<double> price;
    std::optional<std::string> note;
    std::vector<std::int32_t> lots;
    std::string when;
    std::map<std::string, std::string> tags;
    PipelineTimestamps latency;
    static constexpr std::string_view wire_name = "Mixed";
    static constexpr auto wire_members() {
        using T = Mixed;
        // The order matters twice: it is the order of the written keys and the index of each
        // member in an array. `price` and `note` are both optional, but an empty `price` is
        // written as null while an empty `note` leaves no key.
        return std::tuple{member("name", &T::name, Read::required),
                          member("price", &T::price, Read::optional, Write::null_when_none),
                          member("note", &T::note, Read::optional, Write::omitted_when_none),
                          member("lots", &T::lots, Read::required),
                          member("when", &T::when, Read::null_as_empty),
                          member("tags", &T::tags, Read::defaulted),
                          member("latency", &T::latency, Read::defaulted)};
    }
};

// Holds a required secret and an optional one, because the debug text has to mask the value inside
// an optional without hiding whether there is one.
struct Login {
    std::string user;
    std::string password;
    std::optional<std::string> token;
    static constexpr std::string_view wire_name = "Login";
    static constexpr auto wire_members() {
        return std::tuple{member("user", &Login::user, Read::required),
                          json::secret_member("password", &Login::password, Read::required),
                          json::secret_member("token", &Login::token, Read::optional, Write::omitted_when_none)};
    }
};

// A free-form member is kept rather than skipped, so the nesting of its value counts towards the
// reader's limit.
struct Raw {
    JsonValue any;
    static constexpr std::string_view wire_name = "Raw";
    static constexpr auto wire_members() { return std::tuple{member("any", &Raw::any, Read::required)}; }
};

struct Leg {
    std::string side;
    std::int64_t lots = 0;
    static constexpr std::string_view wire_name = "Leg";
    static constexpr auto wire_members() {
        return std::tuple{member("side", &Leg::side, Read::required), member("lots", &Leg::lots, Read::required)};
    }
};

// Nests records in a record, a list, a map, a list of lists and an optional. No member is
// required, so a failing body needs to hold just the member under test.
struct Book {
    Trio head;
    std::vector<Leg> legs;
    std::map<std::string, Leg> named;
    std::vector<std::vector<std::int32_t>> grid;
    std::optional<Leg> spare;
    static constexpr std::string_view wire_name = "Book";
    static constexpr auto wire_members() {
        using T = Book;
        return std::tuple{member("head", &T::head, Read::defaulted), member("legs", &T::legs, Read::defaulted),
                          member("named", &T::named, Read::defaulted), member("grid", &T::grid, Read::defaulted),
                          member("spare", &T::spare, Read::optional)};
    }
};

// Gives the bare message without position or path, and the fixed word "read" on success, so a case
// can expect acceptance without spelling out the written record.
template <class T>
std::string text_message(std::string_view text) {
    auto r = json::read_text<T>(text);
    return r ? "read" : r.error().message;
}

TEST(Records, KeyedFormReadsInAnyOrderAndWritesInDeclarationOrder) {
    EXPECT_EQ(via_text<Trio>(R"({"c":1.5,"b":2,"a":"x"})"), R"({"a":"x","b":2,"c":1.5})");
    EXPECT_EQ(via_value<Trio>(R"({"c":1.5,"b":2,"a":"x"})"), R"({"a":"x","b":2,"c":1.5})");
    auto trio = json::read_text<Trio>(R"({"c":1.5,"b":2,"a":"x"})");
    ASSERT_TRUE(trio);
    // Goes through `write_value` as well, so that the built JSON value must give the same text as
    // writing the record directly.
    EXPECT_EQ(json::write_text(json::write_value(*trio)), R"({"a":"x","b":2,"c":1.5})");
}

TEST(Records, UnknownMembersAreSkippedWhateverTheirDepth) {
    // 200000 open arrays are far beyond the nesting limit checked in the next test, yet the body
    // reads: a skipped value is not held to that limit.
    std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_EQ(via_text<Trio>(R"({"zz":)" + deep + R"(,"a":"x","b":2,"c":1})"), R"({"a":"x","b":2,"c":1.0})");
    // The unknown member stands between known ones, so reading must resume at exactly the right
    // byte after the nested value and its escaped string.
    EXPECT_EQ(via_text<Trio>(R"({"a":"x","q":{"r":[1,{"s":null}],"t":"\u00e9"},"b":2,"c":1})"),
              R"({"a":"x","b":2,"c":1.0})");
    // Skipped values must still be well-formed.
    EXPECT_EQ(text_message<Trio>(R"({"q":[1,],"a":"x","b":2,"c":1})"), "trailing comma");
    // `\x` is no JSON escape, and the string holding it is refused although its text is never
    // kept.
    EXPECT_EQ(text_message<Trio>(R"({"q":"\x","a":"x","b":2,"c":1})"), "invalid escape");
}

TEST(Records, TheNestingLimitCountsTheRecordItself) {
    // The object of `Raw` is itself one level: 126 arrays make 127 levels and are read, while 127
    // arrays make 128 and are refused.
    std::string levels126 = std::string(126, '[') + std::string(126, ']');
    EXPECT_EQ(text_message<Raw>(R"({"any":)" + levels126 + "}"), "read");
    std::string levels127 = std::string(127, '[') + std::string(127, ']');
    EXPECT_EQ(text_message<Raw>(R"({"any":)" + levels127 + "}"), "recursion limit exceeded");
}

TEST(Records, OptionalMembersReadAbsentAndNullAsNoneAndWriteByTheirRule) {
    // The body holds just the two required members: `price` comes back as null, `note` has no key,
    // and the rest are written as their empty values.
    EXPECT_EQ(via_text<Mixed>(R"({"name":"n","lots":[]})"), R"({"name":"n","price":null,"lots":[],"when":"","tags":{},"latency":{}})");
    EXPECT_EQ(via_text<Mixed>(R"({"name":"n","price":null,"note":null,"lots":[]})"),
              R"({"name":"n","price":null,"lots":[],"when":"","tags":{},"latency":{}})");
    // An empty string is a value, not an absence, so `note` is written here. The integer 2 read
    // into a float comes back as `2.0`.
    EXPECT_EQ(via_text<Mixed>(R"({"name":"n","price":2,"note":"","lots":[1,-2]})"),
              R"({"name":"n","price":2.0,"note":"","lots":[1,-2],"when":"","tags":{},"latency":{}})");
}

TEST(Records, NullAsEmptyTextAcceptsNullAndStringsOnly) {
    // Null and an absent member must end in the same record, so the expected text is taken from
    // reading the body without `when`.
    EXPECT_EQ(via_text<Mixed>(R"({"name":"n","lots":[],"when":null})"), via_text<Mixed>(R"({"name":"n","lots":[]})"));
    EXPECT_EQ(via_value<Mixed>(R"({"name":"n","lots":[],"when":null})"), via_text<Mixed>(R"({"name":"n","lots":[]})"));
    EXPECT_EQ(text_message<Mixed>(R"({"name":"n","lots":[],"when":0})"), "invalid type: integer `0`, expected a string");
    // A word that starts like null but breaks off is a syntax error, not a wrong type, so the
    // message differs from that for `0`.
    EXPECT_EQ(text_message<Mixed>(R"({"name":"n","lots":[],"when":nul})"), "expected ident");
}

TEST(Records, MapsKeepTheLastOfARepeatedKeyWithoutError) {
    // The keys of a map member are data, so `"k":"2"` replaces `"k":"1"`, whereas a repeated
    // member of a record is refused when read from text.
    EXPECT_EQ(via_text<Mixed>(R"({"name":"n","lots":[],"tags":{"k":"1","k":"2"}})"),
              R"({"name":"n","price":null,"lots":[],"when":"","tags":{"k":"2"},"latency":{}})");
    EXPECT_EQ(text_message<Mixed>(R"({"name":"n","lots":[],"tags":[]})"), "invalid type: sequence, expected a map");
}

TEST(Records, TheFirstMissingRequiredMemberInDeclarationOrderIsNamed) {
    // `b` is there and both `a` and `c` are missing, yet `a` alone is named. The body has 7
    // characters and the position is column 6, the last one before the closing brace.
    EXPECT_EQ(via_text<Trio>(R"({"b":1})", full), "error: missing field `a` at line 1 column 6");
    EXPECT_EQ(via_text<Trio>(R"({"a":"x"})", full), "error: missing field `b` at line 1 column 8");
    EXPECT_EQ(via_value<Trio>(R"({"c":1})"), "error: missing field `a`");
}

TEST(Records, ARepeatedMemberIsRefusedFromTextButTheLastWinsInAValue) {
    std::string body = R"({"a":"x","b":1,"c":1,"b":2})";
    // Column 24 is the closing quote of the second `"b"`, so the failure is placed at the repeated
    // key, before its value.
    EXPECT_EQ(via_text<Trio>(body, full), "error: duplicate field `b` at line 1 column 24");
    // Parsing into a value with the default setting keeps the last `b`, so the record reader sees
    // no repetition and gives 2.
    EXPECT_EQ(via_value<Trio>(body), R"({"a":"x","b":2,"c":1.0})");
}

TEST(Records, AValueThatRemembersItsRepeatedKeysRefusesThemAsTheTextDoes) {
    // Parses with repeated keys remembered, then reads a list of records. The parse result is
    // dereferenced unchecked, so the texts given here must be well-formed JSON.
    const auto remembering = [](std::string_view text) {
        auto read = json::read_value<std::vector<Trio>>(*json::parse(text, json::RepeatedKeys::remembered));
        return read ? json::write_text(*read) : "error: " + read.error().message;
    };
    // The repeated `a` is in the second record of the list, so the memory of repeated keys must
    // reach objects nested in the value, not just the outermost one.
    EXPECT_EQ(remembering(R"([{"a":"x","b":1,"c":1},{"a":"y","c":1,"a":"z","b":1}])"), "error: duplicate field `a`");
    EXPECT_EQ(remembering(R"([{"a":"x","b":1,"z":1,"c":1,"z":2}])"), R"([{"a":"x","b":1,"c":1.0}])")
        << "an unknown member is skipped however often it comes";
}

TEST(Records, TheValuePathReportsTheFirstWrongMemberInKeyOrder) {
    // Both `c` and `b` have a wrong type. The text path meets `c` first, as written; the value
    // path goes by key, accepts `a` and stops at `b`.
    std::string body = R"({"c":"x","b":"y","a":"z"})";
    EXPECT_EQ(text_message<Trio>(body), R"(invalid type: string "x", expected f64)");
    EXPECT_EQ(via_value<Trio>(body), R"(error: invalid type: string "y", expected u64)");
}

// The message stays as its template gives it; where the failure lies is told apart.
TEST(Records, AFailureTellsThePathOfTheMemberItLiesIn) {
    struct Case {
        std::string body;
        std::string message;
        std::string path;
    };
    // Members and map keys are joined by dots, a key such as `x y` without quotes, and list places
    // are counted from 0 in brackets. A missing member is placed at the record that lacks it, so
    // the second leg without `lots` gives `legs[1]`. A wrong type for the whole body has an empty
    // path.
    for (const auto& [body, message, path] : std::vector<Case>{
             {R"({"head":{"a":"x","b":null,"c":1}})", "invalid type: null, expected u64", "head.b"},
             {R"({"legs":[{"side":"b","lots":1},{"side":"s"}]})", "missing field `lots`", "legs[1]"},
             {R"({"legs":[{"side":"b","lots":1},{"side":7,"lots":1}]})", "invalid type: integer `7`, expected a string",
              "legs[1].side"},
             {R"({"named":{"x y":{"side":"b","lots":"1"}}})", R"(invalid type: string "1", expected i64)",
              "named.x y.lots"},
             {R"({"grid":[[1],[2,"x"]]})", R"(invalid type: string "x", expected i32)", "grid[1][1]"},
             {R"({"spare":{"side":"b"}})", "missing field `lots`", "spare"},
             {R"({"legs":{}})", "invalid type: map, expected a sequence", "legs"},
             {R"("x")", R"(invalid type: string "x", expected struct Book)", ""},
         }) {
        auto from_text = json::read_text<Book>(body);
        ASSERT_FALSE(from_text) << body;
        EXPECT_EQ(from_text.error().message, message) << body;
        EXPECT_EQ(from_text.error().path, path) << body;
        // The parse is dereferenced unchecked because each body is well-formed JSON; the failures
        // come from its shape. Message and path must equal those of the text path.
        auto from_value = json::read_value<Book>(*json::parse(body));
        ASSERT_FALSE(from_value) << body;
        EXPECT_EQ(from_value.error().message, message) << body;
        EXPECT_EQ(from_value.error().path, path) << body;
    }
}

TEST(Records, APlacedTextNamesThePathBelowTheValuesOwnName) {
    // The position defaults to none, as for a failure met while reading a value rather than a
    // text.
    const auto placed = [](std::string path, std::optional<json::Position> position = std::nullopt) {
        return json::ReadError{"missing field `lots`", position, std::move(path)}.placed_text("req");
    };
    EXPECT_EQ(placed(""), "missing field `lots`");
    // A dot joins the name to a path that starts with a member; a path that starts with a bracket,
    // as in the next case, follows the name directly.
    EXPECT_EQ(placed("legs[1]"), "missing field `lots` in `req.legs[1]`");
    EXPECT_EQ(placed("[2].side"), "missing field `lots` in `req[2].side`");
    EXPECT_EQ(placed("spare", json::Position{1, 9}), "missing field `lots` at line 1 column 9 in `req.spare`");
}

// Keeps one expected result per path, since the two can word the same failure differently and a
// value has no positions to report.
struct LengthCase {
    std::string body;
    std::string text_result;
    std::string value_result;
    // GoogleTest finds this by argument lookup and prints the body as the parameter instead of the
    // struct's raw bytes.
    friend void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.body; }
};

class PositionalForm : public testing::TestWithParam<LengthCase> {};

TEST_P(PositionalForm, ReadsByPositionWithItsLengthErrors) {
    EXPECT_EQ(via_text<Trio>(GetParam().body, full), GetParam().text_result);
    EXPECT_EQ(via_value<Trio>(GetParam().body, full), GetParam().value_result);
}

// With `["x",2,1,4]` the text path stops after the third element and finds more at column 10,
// while the value path already knows the length and reports 4. A trailing comma or a missing
// bracket fails in the parser, so the value path gives a parse error, and that one does carry a
// position.
INSTANTIATE_TEST_SUITE_P(
    Trio, PositionalForm,
    testing::Values(
        LengthCase{R"(["x",2,1.5])", R"({"a":"x","b":2,"c":1.5})", R"({"a":"x","b":2,"c":1.5})"},
        LengthCase{R"([])", "error: invalid length 0, expected struct Trio with 3 elements at line 1 column 1",
                   "error: invalid length 0, expected struct Trio with 3 elements"},
        LengthCase{R"(["x",2])", "error: invalid length 2, expected struct Trio with 3 elements at line 1 column 6",
                   "error: invalid length 2, expected struct Trio with 3 elements"},
        LengthCase{R"(["x",2,1,4])", "error: trailing characters at line 1 column 10",
                   "error: invalid length 4, expected fewer elements in array"},
        LengthCase{R"(["x",2,1,])", "error: trailing comma at line 1 column 10",
                   "parse error: trailing comma at line 1 column 10"},
        LengthCase{R"(["x",2,1)", "error: EOF while parsing a list at line 1 column 8",
                   "parse error: EOF while parsing a list at line 1 column 8"},
        LengthCase{R"("x")", R"(error: invalid type: string "x", expected struct Trio at line 1 column 3)",
                   R"(error: invalid type: string "x", expected struct Trio)"},
        LengthCase{"3", "error: invalid type: integer `3`, expected struct Trio at line 1 column 1",
                   "error: invalid type: integer `3`, expected struct Trio"}));

TEST(PositionalForm, OptionalMembersKeepTheirPlaceAndDefaultedOnesMayEndTheArray) {
    EXPECT_EQ(via_text<Mixed>(R"(["n",null,null,[1]])"), R"({"name":"n","price":null,"lots":[1],"when":"","tags":{},"latency":{}})");
    // All seven places are filled, and the last is itself a record in positional form: `[7]` sets
    // the first member of the timestamps, `zelk_received_ms`. `note` keeps its place here even
    // though its key can be omitted in the keyed form.
    EXPECT_EQ(via_text<Mixed>(R"(["n",1,"x",[],null,{"k":"v"},[7]])"),
              R"({"name":"n","price":1.0,"note":"x","lots":[],"when":"","tags":{"k":"v"},"latency":{"zelk_received_ms":7}})");
    // `note` is optional but has no default, so it must be there: the count names it.
    EXPECT_EQ(text_message<Mixed>(R"(["n",null])"), "invalid length 2, expected struct Mixed with 7 elements");
    // The array ends before `price`, which has no default either. The message states how many
    // elements came, 1, but the full count of 7, not the smallest length that would do.
    EXPECT_EQ(via_value<Mixed>(R"(["n"])"), "error: invalid length 1, expected struct Mixed with 7 elements");
}

struct StrictCase {
    std::string value;
    std::string message;
    friend void PrintTo(const StrictCase& c, std::ostream* os) { *os << c.value; }
};

class IntegerMembers : public testing::TestWithParam<StrictCase> {};

TEST_P(IntegerMembers, AcceptOnlyIntegersInRange) {
    // The value is spliced in as raw JSON, so spellings such as `5.0` and `1e2` reach the reader
    // as written. `a` and `c` are valid, leaving `b` as the sole possible failure.
    std::string body = R"({"a":"x","c":1,"b":)" + GetParam().value + "}";
    EXPECT_EQ(text_message<Trio>(body), GetParam().message);
    auto v = json::parse(body);
    ASSERT_TRUE(v);
    auto r = json::read_value<Trio>(*v);
    EXPECT_EQ(r ? "read" : r.error().message, GetParam().message);
}

// 18446744073709551615 is the largest 64-bit unsigned integer. One more no longer fits an integer,
// is taken as a float and fails by type, whereas `-1` stays an integer and fails by value. `1e2`
// is refused although it is whole, and `-0` counts as a float.
INSTANTIATE_TEST_SUITE_P(
    U64, IntegerMembers,
    testing::Values(StrictCase{"5", "read"}, StrictCase{"18446744073709551615", "read"},
                    StrictCase{"5.0", "invalid type: floating point `5.0`, expected u64"},
                    StrictCase{"1e2", "invalid type: floating point `100.0`, expected u64"},
                    StrictCase{"-0", "invalid type: floating point `-0.0`, expected u64"},
                    StrictCase{"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
                    StrictCase{"-1", "invalid value: integer `-1`, expected u64"},
                    StrictCase{"\"5\"", "invalid type: string \"5\", expected u64"},
                    StrictCase{"\"a\\nb\\u0001\"", "invalid type: string \"a\\nb\\u{1}\", expected u64"},
                    StrictCase{"true", "invalid type: boolean `true`, expected u64"},
                    StrictCase{"null", "invalid type: null, expected u64"},
                    StrictCase{"[]", "invalid type: sequence, expected u64"},
                    StrictCase{"{}", "invalid type: map, expected u64"}));

TEST(IntegerMembers, NarrowTypesCheckTheirRange) {
    EXPECT_EQ(json::read_text<std::uint8_t>("300").error().message, "invalid value: integer `300`, expected u8");
    EXPECT_EQ(json::read_text<std::int32_t>("-2147483649").error().message,
              "invalid value: integer `-2147483649`, expected i32");
    // This is one above the largest i64 but still fits an unsigned 64-bit integer, so it is
    // reported as an integer out of range and not as a float.
    EXPECT_EQ(json::read_text<std::int64_t>("9223372036854775808").error().message,
              "invalid value: integer `9223372036854775808`, expected i64");
    // The lowest i32 must still be read; the case above, one lower, must not.
    EXPECT_EQ(*json::read_text<std::int32_t>("-2147483648"), INT32_MIN);
    EXPECT_EQ(*json::read_value<std::int16_t>(*json::parse("-5")), -5);
    EXPECT_EQ(json::read_value<std::uint16_t>(*json::parse("-5")).error().message,
              "invalid value: integer `-5`, expected u16");
}

TEST(FloatMembers, AcceptIntegersAndWriteThemAsFloats) {
    EXPECT_EQ(via_text<Trio>(R"({"a":"x","b":1,"c":5})"), R"({"a":"x","b":1,"c":5.0})");
    EXPECT_EQ(via_text<Trio>(R"({"a":"x","b":1,"c":-7})"), R"({"a":"x","b":1,"c":-7.0})");
    // A float written with an exponent gets no added `.0`, unlike 5, which becomes `5.0`.
    EXPECT_EQ(via_text<Trio>(R"({"a":"x","b":1,"c":1e16})"), R"({"a":"x","b":1,"c":1e16})");
}

TEST(FloatMembers, ANonFiniteRequiredFloatIsWrittenAsNullAndDoesNotReadBack) {
    // JSON has no NaN, so it is written as null. A required float refuses null, which makes this
    // record one that cannot be read back from its own text.
    Trio t{"x", 1, std::numeric_limits<double>::quiet_NaN()};
    std::string written = json::write_text(t);
    EXPECT_EQ(written, R"({"a":"x","b":1,"c":null})");
    EXPECT_EQ(json::read_text<Trio>(written).error().message, "invalid type: null, expected f64");
    EXPECT_EQ(json::write_text(json::write_value(t)), R"({"a":"x","b":1,"c":null})");
}

TEST(DebugText, ListsMembersInDeclarationOrderAndMasksSecrets) {
    // The name is read as `a"b` and must be escaped again in the debug text. Of the timestamps one
    // is set, so the debug text has to show the others as `None`, though JSON leaves them out.
    auto mixed = json::read_text<Mixed>(R"({"name":"a\"b","price":1.5,"lots":[1,2],"tags":{"k":"v"},"latency":{"sent_to_nats_ms":3}})");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(json::debug_text(*mixed),
              R"(Mixed { name: "a\"b", price: Some(1.5), note: None, lots: [1, 2], when: "", tags: {"k": "v"}, )"
              R"(latency: PipelineTimestamps { zelk_received_ms: None, sent_to_nats_ms: Some(3), backend_received_ms: None, )"
              R"(compute_started_ms: None, compute_finished_ms: None, backend_emitted_ms: None, frontend_received_ms: None, )"
              R"(frontend_rendered_ms: None } })");
    // The mask has a fixed length, so it tells nothing of the secret's length, and `Some` still
    // shows that a token is present. Masking applies to debug text alone: the JSON below carries
    // both secrets in full.
    Login login{"trader", "hunter2", "tok-123"};
    std::string debug = json::debug_text(login);
    EXPECT_EQ(debug, R"(Login { user: "trader", password: "***", token: Some("***") })");
    EXPECT_EQ(json::write_text(login), R"({"user":"trader","password":"hunter2","token":"tok-123"})");
}

}  // namespace
