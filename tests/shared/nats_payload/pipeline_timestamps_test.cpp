// The latency record: absent marks, zero marks, the positional form and null refusal.

#include <gtest/gtest.h>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/pipeline_timestamps.hpp"

namespace json = vozira_shared::json;
using json::member;
using json::Read;
using vozira_shared::nats::nats_payload::ostrel::PipelineTimestamps;

namespace {

// A carrier shaped like the live-data records: a required member, then `latency`.
struct Tick {
    std::string symbol;
    PipelineTimestamps latency;
    static constexpr std::string_view wire_name = "Tick";
    // The order of this tuple is also the order of the positional form, which is why ["ES"] fills
    // the symbol and leaves latency to its default.
    static constexpr auto wire_members() {
        return std::tuple{member("symbol", &Tick::symbol, Read::required),
                          member("latency", &Tick::latency, Read::defaulted)};
    }
};

// Failures come back as text with an "error: " prefix, so one string comparison covers both
// outcomes.
std::string round_trip(std::string_view text) {
    auto r = json::read_text<PipelineTimestamps>(text);
    return r ? json::write_text(*r) : "error: " + r.error().message;
}

// Absent marks are left out when writing, so a record without marks has no keys. An empty array
// reads as the same record.
TEST(PipelineTimestamps, TheEmptyRecordIsAnEmptyObject) {
    EXPECT_EQ(json::write_text(PipelineTimestamps{}), "{}");
    EXPECT_EQ(*json::read_text<PipelineTimestamps>("{}"), PipelineTimestamps{});
    EXPECT_EQ(*json::read_text<PipelineTimestamps>("[]"), PipelineTimestamps{});
}

// Presence is kept apart from the value: 0 is written back, while null reads as absent and its key
// disappears. The second case is the largest 64-bit unsigned number, which would not survive a
// detour through a signed integer or a double.
TEST(PipelineTimestamps, ZeroIsAPresentMarkAndNullIsNone) {
    EXPECT_EQ(round_trip(R"({"backend_emitted_ms":0,"zelk_received_ms":null})"), R"({"backend_emitted_ms":0})");
    EXPECT_EQ(round_trip(R"({"frontend_rendered_ms":18446744073709551615})"),
              R"({"frontend_rendered_ms":18446744073709551615})");
}

TEST(PipelineTimestamps, MarksMustBeUnsignedIntegers) {
    EXPECT_EQ(round_trip(R"({"sent_to_nats_ms":-5})"), "error: invalid value: integer `-5`, expected u64");
    EXPECT_EQ(round_trip(R"({"sent_to_nats_ms":1.5})"), "error: invalid type: floating point `1.5`, expected u64");
    // A repeated key is refused even when both values are equal, whereas the unknown key in the
    // next case is skipped along with everything nested in it.
    EXPECT_EQ(round_trip(R"({"sent_to_nats_ms":1,"sent_to_nats_ms":1})"), "error: duplicate field `sent_to_nats_ms`");
    EXPECT_EQ(round_trip(R"({"other":{"a":[1]},"sent_to_nats_ms":1})"), R"({"sent_to_nats_ms":1})");
}

// Element n fills the nth mark in declared order. A shorter array leaves the remaining marks
// absent, and null skips a place, so [null,null,3] sets only backend_received_ms.
TEST(PipelineTimestamps, ThePositionalFormTakesZeroToEightMarks) {
    EXPECT_EQ(round_trip("[1,2]"), R"({"zelk_received_ms":1,"sent_to_nats_ms":2})");
    EXPECT_EQ(round_trip("[null,null,3]"), R"({"backend_received_ms":3})");
    EXPECT_EQ(round_trip("[1,2,3,4,5,6,7,8]"),
              R"({"zelk_received_ms":1,"sent_to_nats_ms":2,"backend_received_ms":3,"compute_started_ms":4,)"
              R"("compute_finished_ms":5,"backend_emitted_ms":6,"frontend_received_ms":7,"frontend_rendered_ms":8})");
    EXPECT_EQ(round_trip("[1,2,3,4,5,6,7,8,9]"), "error: trailing characters");
    // The same nine elements fail with another message here. The text reader finds the ninth where
    // it expects the array to end, while the value reader already knows the length and reports it.
    auto v = json::parse("[1,2,3,4,5,6,7,8,9]");
    EXPECT_EQ(json::read_value<PipelineTimestamps>(*v).error().message,
              "invalid length 9, expected fewer elements in array");
}

// The default covers a missing member only. An explicit null is refused for the record as a whole,
// although each mark inside it accepts null.
TEST(PipelineTimestamps, AsAMemberItIsAlwaysWrittenDefaultsWhenMissingAndRefusesNull) {
    EXPECT_EQ(json::write_text(Tick{"ES", {}}), R"({"symbol":"ES","latency":{}})");
    EXPECT_EQ(json::read_text<Tick>(R"({"symbol":"ES"})")->latency, PipelineTimestamps{});
    EXPECT_EQ(json::read_text<Tick>(R"(["ES"])")->latency, PipelineTimestamps{});
    EXPECT_EQ(json::read_text<Tick>(R"({"symbol":"ES","latency":null})").error().message,
              "invalid type: null, expected struct PipelineTimestamps");
    auto v = json::parse(R"({"symbol":"ES","latency":null})");
    EXPECT_EQ(json::read_value<Tick>(*v).error().message, "invalid type: null, expected struct PipelineTimestamps");
}

// Written directly, the marks follow their declared order. Going through a JSON value sorts the
// keys, so "backend_emitted_ms" moves ahead of "zelk_received_ms"; the two texts must not be
// compared byte for byte.
TEST(PipelineTimestamps, TheValueFormHasSortedKeys) {
    PipelineTimestamps t;
    t.zelk_received_ms = 1;
    t.backend_emitted_ms = 2;
    EXPECT_EQ(json::write_text(t), R"({"zelk_received_ms":1,"backend_emitted_ms":2})");
    EXPECT_EQ(json::write_text(json::write_value(t)), R"({"backend_emitted_ms":2,"zelk_received_ms":1})");
}

}  // namespace
