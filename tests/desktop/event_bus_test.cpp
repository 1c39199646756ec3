// The event bus and its emit managers against a recording event delivery: the payloads,
// the stamping of latency records, the failure reports on "sys:error", and the log records.

#include <gtest/gtest.h>


#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "desktop/outbound_events/emit_managers.hpp"
#include "desktop/outbound_events/event_bus.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"
#include "shared/nats/nats_payload/ostrel/order_requests.hpp"
#include "shared/utils/clock.hpp"
#include "shared/utils/logging.hpp"
#include "tests/desktop/captured_log.hpp"
#include "tests/desktop/page_channel_fakes.hpp"
#include "tests/desktop/temp_folder.hpp"

namespace {

// A payload whose only purpose is to fail while being written, to drive the bus into its failure
// report.
struct Unserialisable {};

}  // namespace

// An explicit specialisation has to stand in a namespace enclosing the template, which is why the
// unnamed namespace is closed before it and opened again after. It must also come before the first
// use that would instantiate the codec.
template <>
struct vozira_shared::json::Codec<Unserialisable> {
    // Throws before any text is written; the message reappears as the detail of the expected
    // report.
    static void write(TextWriter&, const Unserialisable&) { throw std::runtime_error("no JSON form"); }
};

namespace {

using namespace vozira_kelvo;
using namespace vozira_kelvo::outbound_events;
namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using domain::events_dm::Event;
using domain::events_dm::WsEvent;
using Sent = vk_test::RecordingEvents::Sent;
using vozira_shared::error::ApiError;

json::JsonValue parsed(std::string_view text) { return json::parse(text).value(); }

// Object members come out in key order whatever order they were parsed in, so expected texts in
// these tests list their keys sorted.
std::string text_of(const json::JsonValue& v) {
    std::string out;
    json::TextWriter(out).value(v);
    return out;
}

TEST(MarkBackendEmitted, StampsEveryLatencyObjectThatLacksTheMarkAndNothingElse) {
    // The presence of the mark decides, not its value, so a null mark is kept. Only an object
    // under exactly "latency" is stamped: a null, number, string or array there stays as it is, as
    // does an object inside such an array. The walk goes through arrays and nested objects, and on
    // into a latency object it has just stamped.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"latency":{}})", R"({"latency":{"backend_emitted_ms":42}})"},
        {R"({"latency":{"backend_emitted_ms":7}})", R"({"latency":{"backend_emitted_ms":7}})"},
        {R"({"latency":{"backend_emitted_ms":null}})", R"({"latency":{"backend_emitted_ms":null}})"},
        {R"({"latency":{"zelk_received_ms":1}})", R"({"latency":{"backend_emitted_ms":42,"zelk_received_ms":1}})"},
        {R"({"latency":null,"a":1})", R"({"a":1,"latency":null})"},
        {R"({"latency":5})", R"({"latency":5})"},
        {R"({"latency":"x"})", R"({"latency":"x"})"},
        {R"({"latency":[{}]})", R"({"latency":[{}]})"},
        {R"({"Latency":{},"latencyx":{},"latenc":{}})", R"({"Latency":{},"latenc":{},"latencyx":{}})"},
        {R"([{"latency":{}},{"b":[{"latency":{}}]}])",
         R"([{"latency":{"backend_emitted_ms":42}},{"b":[{"latency":{"backend_emitted_ms":42}}]}])"},
        {R"({"fill":{"fill":{"latency":{}},"seq":3}})", R"({"fill":{"fill":{"latency":{"backend_emitted_ms":42}},"seq":3}})"},
        {R"({"latency":{"latency":{}}})", R"({"latency":{"backend_emitted_ms":42,"latency":{"backend_emitted_ms":42}}})"},
        {R"("latency")", R"("latency")"},
    };
    for (const auto& [input, expected] : cases) {
        auto value = parsed(input);
        mark_backend_emitted(value, 42);
        EXPECT_EQ(text_of(value), expected) << input;
    }
}

// A record with every shape a latency record can hide in, its members declared out of
// key order.
struct Nest {
    std::string name;
    // A float rather than a double, so that 0.1f must be written with the same digits directly as
    // it is through the JSON value.
    float ratio = 0;
    std::int32_t delta = 0;
    // When absent, the member is left out of the text altogether, so there is nothing to stamp;
    // when present, it is stamped like any other.
    std::optional<ostrel::PipelineTimestamps> latency;
    std::vector<ostrel::MarketDataDomPrice> books;
    // A map key can be "latency" as well, and its record must then be stamped just as a declared
    // member of that name would be.
    std::map<std::string, ostrel::PipelineTimestamps> marks;
    // Free JSON inside a typed record: latency objects here are known only at run time, so they
    // can't be found from the record's type.
    json::JsonValue extra;
    // Unlike latency above, this is written as null when absent, which covers the other way of
    // writing an empty optional.
    std::optional<std::string> note;
    ostrel::OutrightOrderAction action{ostrel::CancelOutrightOrder{}};

    static constexpr std::string_view wire_name = "Nest";
    // Listed in declaration order, not key order: "name" comes first here, but "action" must come
    // first in the text. A writer that simply followed this list would differ from the sorted JSON
    // value.
    static constexpr auto wire_members() {
        using json::member, json::Read, json::Write;
        return std::tuple{member("name", &Nest::name, Read::required), member("ratio", &Nest::ratio, Read::required),
                          member("delta", &Nest::delta, Read::required),
                          member("latency", &Nest::latency, Read::optional, Write::omitted_when_none),
                          member("books", &Nest::books, Read::required), member("marks", &Nest::marks, Read::required),
                          member("extra", &Nest::extra, Read::required),
                          member("note", &Nest::note, Read::optional, Write::null_when_none),
                          member("action", &Nest::action, Read::required)};
    }
};

// Sets the receive time but leaves the emit mark unset, so an event made from it is due for a
// stamp. The level {5, 101.25} is volume then price, written as "v" 5 and "p" 101.25.
ostrel::MarketDataDomPrice dom_price(std::string contract) {
    ostrel::MarketDataDomPrice dom;
    dom.contract_id = std::move(contract);
    dom.bid_dom = {{5, 101.25}};
    dom.latency.zelk_received_ms = 1000;
    return dom;
}

// The event's text as its JSON value stamped by the tree walk would give it.
template <class Record>
std::string tree_text(const Event<Record>& event, std::uint64_t now) {
    // The slow reference path: turn the whole event into a JSON value, stamp it by the walk tested
    // above, then write it. The direct writer is measured against this.
    auto tree = json::write_value(event);
    mark_backend_emitted(tree, now);
    return text_of(tree);
}

template <class Record>
void expect_text_of_stamped_tree(Event<Record> event) {
    // Both sides use 42 as the time, so any difference comes from the writing and not from the
    // clock.
    const auto expected = tree_text(event, 42);
    EXPECT_EQ(stamped_event_text(event, 42), expected);
    // Equality alone would pass if both paths produced the same broken text, so the text must also
    // parse.
    EXPECT_TRUE(json::parse(expected)) << expected;
}

TEST(StampedEventText, IsByteForByteTheTextOfTheStampedJsonValue) {
    // The quotes and the newline force escaping inside a string value.
    auto stamped = dom_price("A\"quoted\"\n");
    stamped.latency.backend_emitted_ms = 7;
    // NaN has no JSON form and negative zero is easily written as plain zero, so both paths must
    // treat these numbers alike.
    stamped.offer_dom = {{3, std::numeric_limits<double>::quiet_NaN()}, {0, -0.0}};
    expect_text_of_stamped_tree(Event{WsEvent::trade_md_dom_price_update, dom_price("ES")});
    expect_text_of_stamped_tree(Event{WsEvent::trade_md_dom_price_update, stamped});
    expect_text_of_stamped_tree(Event{WsEvent::trade_md_price_update, ostrel::MarketDataPrice{}});
    expect_text_of_stamped_tree(Event{WsEvent::trade_position_update, ostrel::TraderAccountPosition{}});
    expect_text_of_stamped_tree(
        Event{domain::events_dm::ErrorEvent::system_error, ApiError::from_code("TA0001").with_var("detail", "x")});
    // Here the payload is itself a JSON value, with its keys out of order and one latency object
    // within an array.
    expect_text_of_stamped_tree(Event{domain::events_dm::FrontendEvent::layout_update,
                                      parsed(R"({"b":[{"latency":{}}],"latency":{"zelk_received_ms":1},"a":2})")});

    // Everything is at its default: latency is omitted, note is null and the containers are empty.
    Nest empty;
    expect_text_of_stamped_tree(Event{WsEvent::trade_fill_update, empty});
    // Aggregate initialisation fills the members by position, so this list must follow the
    // declaration order of Nest. The books pair one unmarked record with one already marked.
    Nest full{"n", 0.1f, -12, ostrel::PipelineTimestamps{}, {dom_price("X"), stamped}, {}, {}, "note",
              ostrel::OutrightOrderAction{ostrel::CancelOutrightOrder{}}};
    full.marks["latency"].zelk_received_ms = 3;
    full.marks["other"] = {};
    // The outer latency is an object and gets the mark, though its own "latency" member is null
    // and stays so. In the array, the list is left alone and the mark of 1 is kept.
    full.extra = parsed(R"({"latency":{"latency":null},"z":[{"latency":[]},{"latency":{"backend_emitted_ms":1}}]})");
    expect_text_of_stamped_tree(Event{WsEvent::trade_fill_update, full});
    // Runs the same record again with its own latency already marked, so that stamp must be
    // skipped while the others are still made.
    full.latency->backend_emitted_ms = 9;
    expect_text_of_stamped_tree(Event{WsEvent::trade_fill_update, full});
}

class EventBus : public testing::Test {
protected:
    // Must come before app, which is given its address and uses it for every emit.
    vk_test::RecordingEvents events;
    app::AppHandle app{app::AppPaths{}, nullptr, &events};
};

TEST_F(EventBus, SendsTheKindAndItsMemberWithMembersInKeyOrderAndTheStampOfNow) {
    // The bus takes the time itself, so the exact stamp can't be known beforehand; the readings on
    // either side bound it, and the stamp found is then put into the expected text.
    const auto before = vozira_shared::utils::now_millis();
    EventBusManager::emit_to_frontend(app, "trade:md:dom", Event{WsEvent::trade_md_dom_price_update, dom_price("CME\\ES\\202603")});
    const auto after = vozira_shared::utils::now_millis();
    auto sent = events.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].topic, "trade:md:dom");
    auto payload = parsed(sent[0].payload);
    // Walks dom, latency, mark in turn, and so also requires the mark to be an unsigned integer at
    // that depth.
    auto stamp = *payload.get_if<json::JsonObject>()
                      ->find("dom")->get_if<json::JsonObject>()
                      ->find("latency")->get_if<json::JsonObject>()
                      ->find("backend_emitted_ms")->get_if<std::uint64_t>();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    // Keys are sorted at each level, so "dom" precedes "kind" and "p" precedes "v". Each backslash
    // of the contract id is doubled by JSON escaping.
    EXPECT_EQ(sent[0].payload,
              R"({"dom":{"bid_dom":[{"p":101.25,"v":5}],"contract_id":"CME\\ES\\202603","incremental_price_id":0,)"
              R"("last_incremental_price_id":0,"latency":{"backend_emitted_ms":)" +
                  std::to_string(stamp) + R"(,"zelk_received_ms":1000},"offer_dom":[]},"kind":"trade-md-dom-price-update"})");
}

TEST_F(EventBus, KeepsAMarkAlreadySetAndWritesNonFiniteNumbersAsNull) {
    auto dom = dom_price("X");
    dom.latency.backend_emitted_ms = 5;
    // The NaN and the infinity further down must not make the event fail: both become null and the
    // event still goes out on its own topic.
    dom.bid_dom[0].p = std::numeric_limits<double>::quiet_NaN();
    dom.offer_dom = {{1, std::numeric_limits<double>::infinity()}};
    EventBusManager::emit_to_frontend(app, "trade:md:dom", Event{WsEvent::trade_md_dom_price_update, dom});
    EXPECT_EQ(events.sent(),
              (std::vector<Sent>{{"trade:md:dom",
                                  R"({"dom":{"bid_dom":[{"p":null,"v":5}],"contract_id":"X","incremental_price_id":0,)"
                                  R"("last_incremental_price_id":0,"latency":{"backend_emitted_ms":5,"zelk_received_ms":1000},)"
                                  R"("offer_dom":[{"p":null,"v":1}]},"kind":"trade-md-dom-price-update"})"}}));
}

// Stops just inside the opening quote of the detail value, so the detail text can follow directly.
const std::string ta0001_report_prefix =
    R"({"error":{"errorAction":"CONTACT_SUPPORT","errorCode":"TA0001","errorFields":[{"key":"detail","value":")";

// The detail appears twice, as the field's value and at the end of the message. It is inserted
// unescaped, so pass only text that needs no JSON escaping.
std::string ta0001_report(std::string_view detail) {
    return ta0001_report_prefix + std::string(detail) + R"("}],"errorKey":"TA0001","errorMsg":"Desktop shell error: )" +
           std::string(detail) + R"("},"kind":"system-error"})";
}

TEST_F(EventBus, AnEventThatCannotBeSerialisedIsReplacedByOneSystemErrorOnAnyTopic) {
    // The second topic is the one reports go out on; even there the failed event gives one report,
    // not a chain of them.
    for (const char* topic : {"trade:orders", "sys:error"}) {
        vk_test::RecordingEvents fresh;
        app::AppHandle handle{app::AppPaths{}, nullptr, &fresh};
        EventBusManager::emit_to_frontend(handle, topic, Event{WsEvent::trade_order_update, Unserialisable{}});
        EXPECT_EQ(fresh.sent(), (std::vector<Sent>{{"sys:error", ta0001_report("no JSON form")}})) << topic;
    }
}

TEST_F(EventBus, ARefusedEventIsReportedOnceAndARefusedReportIsNotReportedAgain) {
    vk_test::RecordingEvents refusing({"trade:positions"});
    app::AppHandle handle{app::AppPaths{}, nullptr, &refusing};
    // The position itself is refused, so the recorder holds only the report that followed on
    // "sys:error", which this recorder accepts.
    EmitTraderPositionManager::emit_positions(handle, {ostrel::TraderAccountPosition{}});
    EXPECT_EQ(refusing.sent(), (std::vector<Sent>{{"sys:error", ta0001_report("event name refused")}}));

    vk_test::RecordingEvents refusing_errors({"sys:error"});
    app::AppHandle errors_handle{app::AppPaths{}, nullptr, &refusing_errors};
    EmitErrorManager::emit_error(errors_handle, ApiError::from_code("TF0001").with_var("detail", "x"));
    // Counting attempts matters because refused events are not recorded: an empty list alone could
    // hide a second try. One attempt shows that a refused report ends there.
    EXPECT_EQ(refusing_errors.attempts(), 1);
    EXPECT_TRUE(refusing_errors.sent().empty());
}

TEST_F(EventBus, PositionsGoOutOneEventPerPositionInListOrder) {
    std::vector<ostrel::TraderAccountPosition> positions(3);
    // Distinct names make the order visible; identical positions would let a swapped list pass.
    for (int i = 0; i < 3; ++i) positions[i].contract_name = "C" + std::to_string(i);
    EmitTraderPositionManager::emit_positions(app, positions);
    auto sent = events.sent();
    ASSERT_EQ(sent.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].topic, "trade:positions");
        EXPECT_EQ(sent[i].payload,
                  R"({"kind":"trade-position-update","position":)" + text_of(json::write_value(positions[i])) + "}");
    }
    // An empty list sends nothing at all, not even an empty event, so the count stays at three.
    EmitTraderPositionManager::emit_positions(app, {});
    EXPECT_EQ(events.sent().size(), 3u);
}

TEST_F(EventBus, StatusAndPingReportsShareTheTelemetryTopicUnderTheirOwnKinds) {
    EmitWsManager::emit_status(app, {ostrel::ConnectionStatus::reconnecting, ostrel::ConnectionReasonCode::ping_timeout});
    // The values are given as round trip, consecutive misses and total misses, but the text lists
    // them by key: 15, 2, 7 comes out as 2, 15, 7.
    EmitWsManager::emit_ping_stats(app, {15, 2, 7});
    EXPECT_EQ(events.sent(),
              (std::vector<Sent>{
                  {"trade:ws:telemetry",
                   R"({"event":{"reason_code":"ping_timeout","status":"reconnecting"},"kind":"trade-ws-status"})"},
                  {"trade:ws:telemetry",
                   R"({"kind":"trade-ws-ping-stats","stats":{"consecutive_missed_pongs":2,"rtt_ms":15,"total_missed_pongs":7}})"},
              }));
}

TEST_F(EventBus, DepthAndErrorsGoOutOnTheirTopics) {
    auto error = ApiError::from_code("OR0001").with_var("detail", "no order id");
    EmitErrorManager::emit_error(app, error);
    EmitMarketDataDomPriceManager::emit_dom(app, dom_price("Y"));
    auto sent = events.sent();
    ASSERT_EQ(sent.size(), 2u);
    // The error's own text is rebuilt through the JSON value, so this checks the wrapping, kind
    // and topic without repeating the wording of the code.
    EXPECT_EQ(sent[0], (Sent{"sys:error", R"({"error":)" + text_of(json::write_value(error)) + R"(,"kind":"system-error"})"}));
    EXPECT_EQ(sent[1].topic, "trade:md:dom");
    EXPECT_NE(sent[1].payload.find(R"("contract_id":"Y")"), std::string::npos);
}

// The managers' information records, read back from standard output; a depth frame, many a
// second, is written only at the debugging level.
TEST(EmitManagerLog, WritesOneRecordPerEventBeforeSendingItButNoDepthFrame) {
    // Refusing the error topic makes the last emit fail, which is what brings out the warning
    // expected as the final line.
    vk_test::RecordingEvents refusing({"sys:error"});
    app::AppHandle app{app::AppPaths{}, nullptr, &refusing};
    const domain::events_dm::TradeWsPingTelemetry stats{15, 2, 7};
    const ostrel::ConnectionStatusEvent status{ostrel::ConnectionStatus::connected, std::nullopt};
    const auto dom = dom_price("Z");
    const auto error = ApiError::from_code("WS0001").with_var("detail", "refused");
    const auto captured = vk_test::captured_log("info", [&] {
        EmitWsManager::emit_ping_stats(app, stats);
        EmitWsManager::emit_status(app, status);
        EmitMarketDataDomPriceManager::emit_dom(app, dom);
        // Sent as well, yet the expected lines below have none for it: at this level a position
        // leaves no record.
        EmitTraderPositionManager::emit_positions(app, {ostrel::TraderAccountPosition{}});
        EmitErrorManager::emit_error(app, error);  // refused: the bus adds its own warning
    });
    // Nothing comes back when the log output was already installed in this process, so the test is
    // skipped rather than failed.
    if (!captured) GTEST_SKIP() << "the process's log output is installed once, and it was installed before";
    const auto& lines = *captured;
    // The error's record stands before the refusal warning, which shows that the manager logs
    // first and sends afterwards.
    const std::string expected[] = {
        "[WS] Received websocket ping stats event: " + json::debug_text(stats),
        "[WS] Received connection status event: " + json::debug_text(status),
        "[WS] Received websocket error event: " + json::debug_text(error),
        "Desktop shell error: event name refused",
    };
    // The exact count catches extra records too; it must be fatal, since the loop below indexes
    // both lists together.
    ASSERT_EQ(lines.size(), std::size(expected)) << testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i] << "\n  lacks: " << expected[i];
    EXPECT_NE(lines.back().find("WARN"), std::string::npos) << lines.back();
    for (const auto& line : lines) EXPECT_EQ(line.find("DOM tick"), std::string::npos) << line;
}

}  // namespace
