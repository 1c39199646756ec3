/*
 * Pins down the JSON form of the message envelope and of the acknowledgement it carries, in both
 * directions. The reading tests feed literal text to read_text and check which members are
 * defaulted, skipped or refused. The writing tests compare the output of write_text exactly, or by
 * pattern where create has stamped a time and an id that change with each run. The last tests take
 * those two stamps by themselves: how the time is cut to milliseconds, and that ids do not repeat,
 * even across threads.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "shared/nats/envelope/envelope.hpp"

namespace {

namespace json = vozira_shared::json;
using vozira_shared::error::ApiError;
using vozira_shared::nats::Empty;
using vozira_shared::nats::envelope_timestamp;
using vozira_shared::nats::NatsAck;
using vozira_shared::nats::NatsEnvelope;
using Ack = NatsAck<std::vector<std::string>>;
using Envelope = NatsEnvelope<Ack>;

// An absent data and a present Empty are different values here, and they are written differently.
NatsAck<Empty> ack_of_empty(bool ok, std::optional<Empty> data = {}, std::optional<ApiError> error = {}) {
    return {ok, data, std::move(error)};
}

std::chrono::system_clock::time_point at_millis(std::int64_t ms) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

TEST(EnvelopeRead, FillsTheDefaultsOfMissingMembers) {
    // The second body is the array form, where members go by position. The two nulls stand for
    // correlation_id and trace_id and must be there; version and meta may be missing from the end.
    for (std::string_view body : {R"({"payload":{"ok":true},"timestamp":"t","request_id":"r"})",
                                  R"([{"ok":true},"t","r",null,null])"}) {
        auto e = json::read_text<Envelope>(body);
        ASSERT_TRUE(e.ok()) << body << ": " << e.error().full_text();
        EXPECT_TRUE(e->payload.ok);
        EXPECT_EQ(e->timestamp, "t");
        EXPECT_EQ(e->version, "1");
        EXPECT_TRUE(e->meta.empty());
        EXPECT_EQ(e->correlation_id, std::nullopt);
        EXPECT_EQ(e->trace_id, std::nullopt);
    }
}

TEST(EnvelopeRead, SkipsUnknownMembersAndTakesAnyWellFormedHeader) {
    auto e = json::read_text<Envelope>(
        R"({"x":1,"payload":{"ok":false,"y":[1,{"z":2}]},"timestamp":"not a date","request_id":"42",)"
        R"("correlation_id":null,"trace_id":"tr","version":"7","meta":{"a":"1","a":"2"},"w":{"v":[]}})");
    ASSERT_TRUE(e.ok()) << e.error().full_text();
    EXPECT_FALSE(e->payload.ok);
    EXPECT_EQ(e->payload.data, std::nullopt);
    EXPECT_EQ(e->payload.error, std::nullopt);
    // The timestamp is kept as plain text and is not checked to be a date.
    EXPECT_EQ(e->timestamp, "not a date");
    EXPECT_EQ(e->correlation_id, std::nullopt);
    EXPECT_EQ(e->trace_id, "tr");
    EXPECT_EQ(e->version, "7");
    // A key repeated inside meta keeps its last value, whereas a repeated member of the envelope
    // itself is refused, as the next test shows.
    EXPECT_EQ(e->meta, (std::map<std::string, std::string>{{"a", "2"}}));
}

TEST(EnvelopeRead, RejectsBrokenEnvelopes) {
    // Having a default does not make a member nullable: version and meta may be left out but not
    // be null. The array form is stricter than the object form for the acknowledgement, which
    // needs all 3 elements although an object needs only ok.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"timestamp":"t","request_id":"r"})", "missing field `payload`"},
        {R"({"payload":null,"timestamp":"t","request_id":"r"})", "expected struct NatsAck"},
        {R"({"payload":{"ok":true},"timestamp":"t","timestamp":"u","request_id":"r"})", "duplicate field `timestamp`"},
        {R"({"payload":{"ok":true},"timestamp":"t","request_id":"r","version":null})", "expected a string"},
        {R"({"payload":{"ok":true},"timestamp":"t","request_id":"r","meta":null})", "expected a map"},
        {R"({"payload":{"ok":true},"timestamp":"t","request_id":"r","meta":{"a":1}})", "expected a string"},
        {R"([{"ok":true},"t","r",null])", "expected struct NatsEnvelope with 7 elements"},
        {R"([{"ok":true},"t","r",null,null,"1",{},0])", "trailing characters"},
        {R"({"payload":{"ok":true},"timestamp":"t","request_id":"r"} x)", "trailing characters"},
        {R"({"payload":{},"timestamp":"t","request_id":"r"})", "missing field `ok`"},
        {R"({"payload":[true,null],"timestamp":"t","request_id":"r"})", "expected struct NatsAck with 3 elements"},
    };
    for (auto [body, fragment] : cases) {
        auto e = json::read_text<Envelope>(body);
        ASSERT_FALSE(e.ok()) << body;
        EXPECT_NE(e.error().message.find(fragment), std::string::npos) << body << ": " << e.error().full_text();
    }
}

TEST(AckOfEmpty, DataIsNullWhenPresentAndLeftOutWhenAbsent) {
    EXPECT_EQ(json::write_text(ack_of_empty(true, Empty{})), R"({"ok":true,"data":null})");
    EXPECT_EQ(json::write_text(ack_of_empty(true)), R"({"ok":true})");
    auto error = ApiError::from_code("AU0107").with_var("detail", "x");
    // The error is nested in the same form it has when written alone.
    EXPECT_EQ(json::write_text(ack_of_empty(false, {}, error)),
              R"({"ok":false,"error":)" + json::write_text(error) + "}");

    EXPECT_TRUE(json::read_text<NatsAck<Empty>>(R"({"ok":true,"data":null})").ok());
    auto not_null = json::read_text<NatsAck<Empty>>(R"({"ok":true,"data":1})");
    ASSERT_FALSE(not_null.ok());
    EXPECT_NE(not_null.error().message.find("expected unit"), std::string::npos) << not_null.error().message;
}

TEST(EnvelopeCreate, WritesExactlyPayloadTimestampRequestIdAndVersion) {
    auto e = NatsEnvelope<NatsAck<Empty>>::create(ack_of_empty(true));
    // The whole text has to match, so this also proves that unset ids, an empty meta and an absent
    // data leave no member behind.
    static const std::regex form(
        R"(\{"payload":\{"ok":true\},"timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z",)"
        R"("request_id":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}","version":"1"\})");
    auto text = json::write_text(e);
    EXPECT_TRUE(std::regex_match(text, form)) << text;

    e.meta["k"] = "v";
    e.trace_id = "t";
    // The second closing brace ends the envelope, so the fragment also fixes meta as the last
    // member.
    EXPECT_NE(json::write_text(e).find(R"("trace_id":"t","version":"1","meta":{"k":"v"}})"), std::string::npos);
}

TEST(EnvelopeCreate, StampsTruncatedMillisecondsAndAFreshIdEachTime) {
    using namespace std::chrono;
    EXPECT_EQ(envelope_timestamp(at_millis(1'700'000'000'000)), "2023-11-14T22:13:20.000Z");
    // 999.9 ms would round up to 22:13:21.000; cutting it off keeps the stamp from running ahead
    // of the clock.
    EXPECT_EQ(envelope_timestamp(at_millis(1'700'000'000'999) + microseconds(900)), "2023-11-14T22:13:20.999Z");
    // Before 1970 the time must be rounded down, not towards zero: -1 ms belongs to the second
    // that starts at -1000 ms, at its millisecond 999.
    EXPECT_EQ(envelope_timestamp(at_millis(-1)), "1969-12-31T23:59:59.999Z");

    // One moment is passed to both calls, so the timestamps must agree and only the ids can
    // differ.
    auto now = system_clock::now();
    auto a = NatsEnvelope<NatsAck<Empty>>::create(ack_of_empty(true), now);
    auto b = NatsEnvelope<NatsAck<Empty>>::create(ack_of_empty(true), now);
    EXPECT_EQ(a.timestamp, b.timestamp);
    EXPECT_NE(a.request_id, b.request_id);
}

// Ids come from a generator per thread: threads started together never share a stream,
// and every id keeps the version 4 form with its variant bits.
TEST(EnvelopeCreate, IdsOfManyThreadsAreAllDistinctVersion4Ids) {
    constexpr int threads = 8, per_thread = 5'000;
    // Sized before the threads start, so the references they hold stay valid; each thread fills
    // its own list and needs no lock.
    std::vector<std::vector<std::string>> made(threads);
    std::vector<std::thread> makers;
    for (auto& ids : made)
        makers.emplace_back([&ids] {
            for (int i = 0; i < per_thread; ++i) ids.push_back(vozira_shared::nats::new_request_id());
        });
    for (auto& maker : makers) maker.join();

    static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> distinct;
    for (const auto& ids : made)
        for (const auto& id : ids) {
            // Stops at the first malformed id instead of reporting up to 40,000 of them.
            ASSERT_TRUE(std::regex_match(id, form)) << id;
            distinct.insert(id);
        }
    // The set drops repeats, so it reaches 8 * 5,000 = 40,000 only if no two ids are equal.
    EXPECT_EQ(distinct.size(), std::size_t{threads * per_thread});
}

}  // namespace
