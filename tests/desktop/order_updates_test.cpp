// Order updates from the workers: their times, the stale-update rule, numbering and the
// store's keys, and what one accepted update reaches (the event, the audit trail, the
// watched alert), what a keyless one reports and what a stale one leaves alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/services/orders_services/order_service.hpp"
#include "desktop/state/orders_state/order_state.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/clock.hpp"
#include "tests/desktop/event_member.hpp"
#include "tests/desktop/page_channel_fakes.hpp"
#include "tests/desktop/temp_folder.hpp"

namespace {

using namespace vozira_kelvo;
namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
namespace enums = vozira_shared::nats::nats_payload::order_enums;
using ostrel::Order;
using state::order_update_time;
using state::parse_order_time_ms;

// These tests feed hand-built orders to the time parser, the in-memory OrderState and the
// OrderService above it, and check what each one keeps, numbers and reports. The parser turns time
// text into milliseconds, the latest readable time on an order becomes its update time, and
// OrderState uses that to accept or drop a version. The service tests push updates, refusals,
// order lists and worker endings through one fixture, then look at the recorded page events, the
// audit trail and the alerts. Many expected times are written as offsets from this instant.
constexpr std::int64_t may_first_10h = 1'714'557'600'000;  // 2024-05-01T10:00:00Z

// A time without a zone is read as UTC, so "2024-05-01 02:00:00" is 8 * 3'600'000 ms before the
// constant. An offset is subtracted: 18:00 at +08:00 is 10:00 UTC.
TEST(ParseOrderTimeMs, ReadsOffsetAndUtcFormsToTheMillisecond) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> ms;
    };
    // The row of 1969 expects -1, a valid instant one millisecond before the epoch, so a failed
    // parse has to be nullopt and cannot be signalled by a negative number. Surrounding blanks are
    // accepted, but a date alone, a month 13, trailing text or a separator other than T or a blank
    // is refused.
    const std::vector<Case> cases{
        {"2024-05-01T10:00:00Z", may_first_10h},
        {"2024-05-01T10:00:00.400Z", may_first_10h + 400},
        {"2024-05-01T18:00:00+08:00", may_first_10h},
        {"2024-05-01T10:00:00+08:00", may_first_10h - 8 * 3'600'000},
        {"2024-05-01 02:00:00", may_first_10h - 8 * 3'600'000},
        {"2024-05-01 10:00:00.500", may_first_10h + 500},
        {"2024-05-01T10:00:00.1239999", may_first_10h + 123},  // finer digits dropped
        {"  2024-05-01 10:00:00  ", may_first_10h},
        {"1969-12-31 23:59:59.999", -1},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"2024-05-01", std::nullopt},
        {"May 1", std::nullopt},
        {"2024-13-01 10:00:00", std::nullopt},
        {"2024-05-01 10:00:00 junk", std::nullopt},
        {"2024-05-01X10:00:00", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_order_time_ms(c.text), c.ms) << "'" << c.text << "'";
}

// An order of client order id A1 with the given times, by field ("exchange_update",
// "last_updated", "submit", "insert", "timestamp"); the others absent.
using Times = std::map<std::string, std::string>;
// Only the five names looked up below have an effect, so a misspelled key in a test's map silently
// leaves that time absent. An absent exchange_update becomes an empty string because that field is
// not optional, while the other four become nullopt.
Order timed(const Times& times, std::optional<std::string> client = "A1") {
    auto text = [&](const std::string& field) -> std::optional<std::string> {
        const auto at = times.find(field);
        if (at == times.end()) return std::nullopt;
        return at->second;
    };
    Order o;
    o.contract_id = "X\\FUT\\202503";
    o.client_order_id = std::move(client);
    o.exchange_update_time = text("exchange_update").value_or("");
    o.last_updated_time = text("last_updated");
    o.submit_time = text("submit");
    o.insert_time = text("insert");
    o.timestamp = text("timestamp");
    return o;
}

// Unreadable fields are skipped and do not spoil the rest: "bad" beside a good timestamp still
// gives the timestamp. With no readable field the order has no update time.
TEST(OrderUpdateTime, IsTheLatestOfTheFiveFieldsThatRead) {
    EXPECT_EQ(order_update_time(timed({})), std::nullopt);
    EXPECT_EQ(order_update_time(timed({{"exchange_update", "bad"}, {"timestamp", "2024-05-01T10:00:00Z"}})), may_first_10h);
    // Of the four readable times here, 10:00:00.250 beats 10:00:00.100, 09:00 and 08:00, hence the
    // constant plus 250.
    EXPECT_EQ(order_update_time(timed({{"exchange_update", "2024-05-01 09:00:00"},
                                       {"last_updated", "2024-05-01 10:00:00.250"},
                                       {"submit", "x"},
                                       {"insert", "2024-05-01 08:00:00"},
                                       {"timestamp", "2024-05-01 10:00:00.100"}})),
              may_first_10h + 250);
}

// Each row stores one version, which takes number 0, then offers a second version of the same
// order. Acceptance shows in three places that must agree: the returned value, the remarks of the
// single stored entry, and last_seq, which reaches 1 only when the second version was taken.
TEST(OrderState, DropsAnUpdateOlderThanTheStoredVersionAndNumbersTheRest) {
    struct Case {
        const char* name;
        Times stored, incoming;
        bool accepted;
    };
    // In the offsets row, 10:00 at +08:00 and 02:00 UTC are the same instant, so the update is not
    // older and is accepted, where comparing the texts would have dropped it. An unreadable time
    // counts as none: a timed update replaces an untimed version, an untimed update never replaces
    // a timed one, and two untimed versions are not stale to each other.
    const std::vector<Case> cases{
        {"older by the latest field", {{"last_updated", "2024-05-01 10:00:00.500"}},
         {{"exchange_update", "2024-05-01T10:00:00.400Z"}}, false},
        {"newer", {{"last_updated", "2024-05-01 10:00:00.500"}}, {{"submit", "2024-05-01 10:00:00.501"}}, true},
        {"offsets compared as instants", {{"exchange_update", "2024-05-01T10:00:00+08:00"}},
         {{"last_updated", "2024-05-01 02:00:00"}}, true},
        {"the stored version's latest field counts",
         {{"submit", "2024-05-01 11:00:00"}, {"timestamp", "2024-05-01 09:00:00"}}, {{"last_updated", "2024-05-01 10:00:00"}},
         false},
        {"stored without a time", {{"exchange_update", "never"}}, {{"exchange_update", "2024-05-01T10:00:00Z"}}, true},
        {"incoming without a time", {{"exchange_update", "2024-05-01T10:00:00Z"}}, {}, false},
        {"incoming time unreadable", {{"exchange_update", "2024-05-01T10:00:00Z"}}, {{"exchange_update", "yesterday"}}, false},
        {"neither with a time", {}, {}, true},
    };
    for (const auto& c : cases) {
        state::OrderState orders;
        ASSERT_TRUE(orders.store(timed(c.stored)));
        auto incoming = timed(c.incoming);
        // The remarks mark the second version, so the snapshot shows which of the two contents was
        // kept.
        incoming.remarks = "incoming";
        const auto stored = orders.store(incoming);
        EXPECT_EQ(stored.has_value(), c.accepted) << c.name;
        const auto snapshot = orders.snapshot();
        ASSERT_EQ(snapshot.orders.size(), 1u) << c.name;
        EXPECT_EQ(snapshot.orders[0].order.remarks == "incoming", c.accepted) << c.name;
        EXPECT_EQ(snapshot.last_seq, c.accepted ? 1u : 0u) << c.name << ": a dropped update takes no number";
    }
}

// Versions of one update time, and ended orders: the same version is kept whatever order
// the versions arrive in, and a live version never follows an ended one.
TEST(OrderState, SettlesOnOneVersionWhateverTheArrivalOrder) {
    using S = enums::CanonicalOrderStatus;
    const Times at_ten{{"last_updated", "2024-05-01 10:00:00.500"}};
    const Times later{{"last_updated", "2024-05-01 10:00:01"}};
    // The remarks label each version so that the kept one can be recognised. In the row of other
    // contents they are also the only difference between the two versions, so they decide the tie
    // themselves.
    auto version = [](const Times& times, S status, std::int32_t filled, std::string remarks) {
        auto o = timed(times);
        o.status = status;
        o.amount_filled = filled;
        o.remarks = std::move(remarks);
        return o;
    };
    struct Case {
        const char* name;
        Order first, second;
        std::string kept;  // the remarks of the version kept, whichever came first
    };
    // The rows show which rule outranks which. Ended beats live even against time: filled at
    // 10:00:00.500 is kept over working at 10:00:01, also when the working version was stored
    // first. Between two ended versions the later time wins. At equal times an ended version wins,
    // then the larger filled amount, and otherwise the contents settle it, so "b" is kept over "a"
    // in both directions.
    const std::vector<Case> cases{
        {"same time, one ended", version(at_ten, S::working, 0, "live"), version(at_ten, S::cancelled, 0, "ended"),
         "ended"},
        {"same time, one filled further", version(at_ten, S::working, 1, "one"), version(at_ten, S::working, 2, "two"),
         "two"},
        {"same time, other contents", version(at_ten, S::working, 0, "a"), version(at_ten, S::working, 0, "b"), "b"},
        {"an ended order against a live version of a later time", version(at_ten, S::filled, 2, "filled"),
         version(later, S::working, 2, "working"), "filled"},
        {"an ended order against a later ended version", version(at_ten, S::rejected, 0, "rejected"),
         version(later, S::cancelled, 0, "cancelled"), "cancelled"},
    };
    for (const auto& c : cases) {
        // Each direction starts from an empty store. A rule that merely let the last arrival win
        // would pass one direction and fail the other.
        for (bool reversed : {false, true}) {
            state::OrderState orders;
            orders.store(reversed ? c.second : c.first);
            orders.store(reversed ? c.first : c.second);
            EXPECT_EQ(orders.snapshot().orders.at(0).order.remarks, c.kept) << c.name << (reversed ? ", reversed" : "");
        }
    }

    state::OrderState orders;
    auto first = version(at_ten, S::working, 0, "same");
    ASSERT_TRUE(orders.store(first));
    // The second copy differs only in its arrival mark. Equal contents must not be treated as
    // stale, so store still returns a value for it.
    first.latency.backend_received_ms = 99;
    EXPECT_TRUE(orders.store(first)) << "a repeat is delivered again";
}

// Ids are trimmed before use, and a blank client order id counts as absent. The numbers run 0, 1
// and, after the clear, 2.
TEST(OrderState, KeysByClientOrderIdElseOrderIdAndClearingKeepsTheNumbers) {
    state::OrderState orders;
    // The client id of two blanks makes the store fall back to the order id.
    auto by_order_id = timed({}, "  ");
    by_order_id.order_id = " 77 ";
    EXPECT_EQ(orders.store(by_order_id)->seq, 0u);
    // This copy keeps order id 77 but now has a client id, which takes precedence as the key. The
    // store does not link it to the entry already filed under 77, so two entries remain.
    auto both = by_order_id;
    both.client_order_id = "A1";
    EXPECT_EQ(orders.store(both)->seq, 1u) << "the same order with a client order id is a second entry";
    EXPECT_EQ(orders.snapshot().orders.size(), 2u);
    EXPECT_TRUE(orders.find_by_client_order_id(" A1 "));

    orders.clear();
    EXPECT_TRUE(orders.snapshot().orders.empty());
    EXPECT_FALSE(orders.find_by_client_order_id("A1"));
    EXPECT_EQ(orders.store(both)->seq, 2u) << "numbers keep running after a clear";
}

// The broker's order list after a reconnection names what it still keeps: a live order it
// lacks, last heard of before the session's authentication, is gone; one it names by either
// id, one heard of since, one already ended or one without an arrival mark is not.
TEST(OrderState, TheLiveOrdersMissingFromTheBrokersListAreThoseHeardOfOnlyBeforeIt) {
    constexpr std::uint64_t authenticated = 1'000;
    // The arrived value is put into latency.backend_received_ms, the mark that is compared with
    // the list's authentication time.
    struct Stored {
        std::string client;
        std::optional<std::string> order_id;
        std::optional<std::uint64_t> arrived;
        enums::CanonicalOrderStatus status = enums::CanonicalOrderStatus::working;
    };
    // The boundary is strict: an order that arrived at 999 is missing, while one that arrived at
    // exactly 1'000 counts as heard of since. GONE-TOO shows that a partly filled order is still
    // live and that an order without an order id can be missing too.
    const std::vector<Stored> stored{
        {"GONE", "O1", 999},
        {"GONE-TOO", std::nullopt, 10, enums::CanonicalOrderStatus::part_filled},
        {"BY-CLIENT-ID", "O3", 10},
        {"BY-ORDER-ID", "O4", 10},
        {"SINCE", "O5", authenticated},
        {"ENDED", "O6", 10, enums::CanonicalOrderStatus::filled},
        {"UNMARKED", "O7", std::nullopt},
    };
    state::OrderState orders;
    for (const auto& s : stored) {
        Order o = timed({}, s.client);
        o.order_id = s.order_id;
        o.status = s.status;
        o.latency.backend_received_ms = s.arrived;
        ASSERT_TRUE(orders.store(o));
    }
    // The first set holds client order ids and the second holds order ids; a match in either keeps
    // an order off the missing list. Padding is ignored, so "O4 " matches O4. The empty id and the
    // ids the store does not hold change nothing.
    const ostrel::OrderListEvent list{authenticated, {" BY-CLIENT-ID ", "", "ELSEWHERE"}, {"O4 ", "O9"}};
    std::vector<std::string> missing;
    for (const auto& version : orders.missing_from(list)) missing.push_back(*version.order.client_order_id);
    EXPECT_EQ(missing, (std::vector<std::string>{"GONE", "GONE-TOO"}));
}

// The order updates over an in-memory store and alerts, and an audit trail in a folder of the
// test's own (an append that fails is reported to the pages, which would add to the events).
struct OrderUpdates : testing::Test {
    // The declaration order matters, because members are built from top to bottom and destroyed in
    // reverse. The app needs the folder's path and the address of the events, the services need
    // the app and the states, and the order service comes last because it is given the audit and
    // alert services.
    vk_test::RecordingEvents events;
    vk_test::TempFolder folder;
    app::AppHandle app{app::AppPaths{.app_data_dir = folder.path()}, nullptr, &events};
    state::OrderState orders;
    state::OrderAuditState trail;
    state::OrderAlertState alert_state;
    state::SettingsState settings;
    services::orders_services::OrderAuditService audit{app, trail};
    services::orders_services::OrderAlertService alerts{app, alert_state, orders, settings};
    services::orders_services::OrderService service{app, orders, audit, alerts};

    // Keeps the payloads in the order they were emitted, so tests can use the first, the last, or
    // those added after an earlier count.
    std::vector<std::string> sent_on(std::string_view topic) const {
        std::vector<std::string> out;
        for (const auto& e : events.sent())
            if (e.topic == topic) out.push_back(e.payload);
        return out;
    }
};

// The order has no time at all. Two of these with different contents can follow each other, but
// against a stored version that has a time one of these is dropped.
Order working(std::optional<std::string> client, std::optional<std::string> order_id = "O1") {
    Order o = timed({}, std::move(client));
    o.order_id = std::move(order_id);
    o.trader_account = "ACC1";
    o.status = enums::CanonicalOrderStatus::working;
    return o;
}

// Follows one update through the whole service: the store gives it number 0, the page event
// carries it with its stamps, the trail gets one event, and the watch registered beforehand is
// resolved.
TEST_F(OrderUpdates, AnAcceptedUpdateIsNumberedAuditedResolvesItsWatchAndIsEmittedStamped) {
    // The watch has to exist before the update arrives. It is for adding N1, so the working status
    // below is the status it expects and ends it.
    ostrel::NewOutrightOrder add;
    add.client_order_id = "N1";
    add.trader_account = "ACC1";
    const auto watch = alerts.register_outright_watch({add});
    ASSERT_TRUE(watch);

    auto update = working("N1");
    update.trade_date = "20240501";
    // A value of 1 could not come from the present clock, so the check below for more than 1
    // proves that the service wrote its own arrival time. The trade date is rewritten too, from
    // 20240501 to 2024-05-01.
    update.latency.backend_received_ms = 1;  // the worker's value is replaced
    service.handle_order_tick_with_router(update, "zelk");

    const auto sent = sent_on("trade:orders");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(vk_test::event_kind(sent[0]), "trade-order-update");
    const auto with_seq = vk_test::event_member<domain::trade_dm::OrderWithSeq>(sent[0], "order");
    ASSERT_TRUE(with_seq);
    EXPECT_EQ(with_seq->seq, 0u);
    EXPECT_EQ(with_seq->order.trade_date, "2024-05-01");
    EXPECT_GT(with_seq->order.latency.backend_received_ms.value_or(0), 1u);
    EXPECT_TRUE(with_seq->order.latency.backend_emitted_ms);

    const auto trail_now = audit.snapshot({});
    ASSERT_EQ(trail_now.events.size(), 1u);
    EXPECT_EQ(trail_now.events[0]->router, "zelk");
    EXPECT_EQ(trail_now.events[0]->source, "ostrel");
    // rfind from position 0 can match only at the start, so this is a prefix test; the rest of the
    // id is left open.
    EXPECT_EQ(trail_now.events[0]->audit_id.rfind("order-update:", 0), 0u) << trail_now.events[0]->audit_id;

    const auto alert_now = alerts.snapshot();
    ASSERT_EQ(alert_now.alerts.size(), 1u);
    EXPECT_EQ(alert_now.alerts[0].alert.resolve_reason, domain::trade_dm::OrderAlertResolveReason::expected_status);

    // Changed remarks make this a different version of the same order. It takes the next number,
    // 1, which shows that the count goes up by one for each accepted update.
    auto next = working("N1");
    next.remarks = "changed";
    service.handle_order_tick_with_router(next, "zelk");
    EXPECT_EQ(orders.snapshot().last_seq, 1u);
}

// A blank client id counts as no id, so this order has no key to be stored under. The service
// reports that on the error topic and stops before the audit trail and the order event.
TEST_F(OrderUpdates, AnUpdateWithNeitherIdIsOneErrorAndTakesNoNumber) {
    service.handle_order_tick_with_router(working(" ", std::nullopt), "zelk");
    const auto errors = sent_on("sys:error");
    ASSERT_EQ(errors.size(), 1u);
    const auto error = vk_test::event_member<vozira_shared::error::ApiError>(errors[0], "error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->error_code, "OR0001");
    EXPECT_EQ(error->error_msg,
              "Failed to process order event: [OR0001] order key is missing: requires order_id or client_order_id");
    EXPECT_TRUE(sent_on("trade:orders").empty());
    EXPECT_TRUE(audit.snapshot({}).events.empty());

    // A good update sent afterwards still gets number 0, so the failed one did not use it up.
    service.handle_order_tick_with_router(working("A1"), "zelk");
    const auto first = vk_test::event_member<domain::trade_dm::OrderWithSeq>(sent_on("trade:orders").at(0), "order");
    EXPECT_EQ(first->seq, 0u);
}

// The older update is 100 ms behind, at .400 against .500, and carries its time in another field.
// It is still recognised, because the latest time of each version is compared.
TEST_F(OrderUpdates, AStaleUpdateLeavesNoTrace) {
    auto newer = working("A1");
    newer.last_updated_time = "2024-05-01 10:00:00.500";
    service.handle_order_tick_with_router(newer, "zelk");
    auto older = working("A1");
    older.exchange_update_time = "2024-05-01T10:00:00.400Z";
    older.remarks = "older";
    // Counts the events of every topic, so an error or an audit event caused by the stale update
    // would show as well as an order event.
    const auto sent_before = events.sent().size();
    service.handle_order_tick_with_router(older, "zelk");
    EXPECT_EQ(events.sent().size(), sent_before) << "no event, no audit event, no error";
    EXPECT_EQ(audit.snapshot({}).events.size(), 1u);
    EXPECT_FALSE(orders.snapshot().orders[0].order.remarks);
}

// A worker that ends leaves the orders it took and the broker never reported of unknown
// outcome: each is reported at once, once; those reported since, refused or sent to
// another worker are not.
TEST_F(OrderUpdates, AnEndedWorkersUnreportedOrdersAreOfUnknownOutcomeAtOnce) {
    auto& awaited = service.awaited();
    // expect files an id under the worker that took the order. The padded " N2 " is reported below
    // as N2, so the ids are trimmed.
    for (const char* id : {"N1", " N2 ", "N3", "N4"}) awaited.expect("zelk-default", id);
    awaited.expect("cqg-c1", "C1");
    awaited.forget("N4");  // refused
    service.handle_order_tick_with_router(working("N3"), "zelk");
    // Only errors after this count belong to the worker's end, which keeps earlier ones out of the
    // list.
    const auto before = sent_on("sys:error").size();

    service.worker_ended("zelk-default");
    std::vector<std::string> reported;
    const auto errors = sent_on("sys:error");
    for (std::size_t i = before; i < errors.size(); ++i) {
        const auto error = vk_test::event_member<vozira_shared::error::ApiError>(errors[i], "error");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->error_code, "OR1000");
        EXPECT_NE(error->error_msg.find("outcome is unknown"), std::string::npos) << error->error_msg;
        for (const auto& field : error->error_fields) reported.push_back(field.key + "=" + field.value);
    }
    // Sorted before comparing, so the test does not depend on the order in which the ids are
    // reported.
    std::ranges::sort(reported);
    EXPECT_EQ(reported, (std::vector<std::string>{"client_order_id=N1", "client_order_id=N2"}));

    // Reporting removes the ids, so ending the same worker again finds nothing. C1 was filed under
    // the other worker and is still there to be reported when that one ends.
    service.worker_ended("zelk-default");
    EXPECT_EQ(sent_on("sys:error").size(), errors.size()) << "each reported once";
    service.worker_ended("cqg-c1");
    EXPECT_EQ(sent_on("sys:error").size(), errors.size() + 1);
}

// The broker refuses a cancel of an order it no longer knows: the command's watch ends (it is
// never raised), and the audit trail records the refusal with its code; other errors touch
// neither.
TEST_F(OrderUpdates, ABrokersRefusalOfACommandIsAuditedAndEndsItsWatch) {
    using vozira_shared::error::ApiError;
    using vozira_shared::error::ErrorCode;
    const auto watch = alerts.register_outright_watch({ostrel::CancelOutrightOrder{"C1", std::nullopt}});
    ASSERT_TRUE(watch);
    // None of these may end the watch on C1: the first names C1 but has another code, the second
    // has the right code but names C2, and the third has neither. The refusal for C2 still enters
    // the trail, as the last check shows, with the action "order" because no cancel of C2 was
    // being watched.
    for (const auto& other : {ApiError::from_code(ErrorCode::unchecked("MDS0001")).with_msg("unknown contracts: C1"),
                              ApiError::from_code(ErrorCode::unchecked("ORD0002")).with_msg("order not found: C2"),
                              ApiError::from_code(ErrorCode::unchecked("ORD0003")).with_msg("no such thing")})
        service.handle_refusal(other);
    EXPECT_EQ(alerts.snapshot().alerts.at(0).alert.status, domain::trade_dm::OrderAlertStatus::watching);

    // The id is taken from the message text and trimmed before it is matched with the watch, while
    // the audited message keeps its trailing blank.
    service.handle_refusal(ApiError::from_code(ErrorCode::unchecked("ORD0002")).with_msg("order not found: C1 "));
    const auto alert = alerts.snapshot().alerts.at(0).alert;
    EXPECT_EQ(alert.status, domain::trade_dm::OrderAlertStatus::resolved);
    EXPECT_EQ(alert.resolve_reason, domain::trade_dm::OrderAlertResolveReason::send_failed);
    std::vector<std::string> audited;
    for (const auto& event : audit.snapshot({}).events)
        audited.push_back(event->action + " " + event->status + " " + event->client_order_id.value_or("-") + " " +
                          event->error_code.value_or("-") + " " + event->message.value_or("-"));
    std::ranges::sort(audited);
    EXPECT_EQ(audited, (std::vector<std::string>{"cancel refused C1 ORD0002 order not found: C1 ",
                                                 "order refused C2 ORD0002 order not found: C2"}));
}

// An order the broker forgot while the worker was away ends here as cancelled outside the
// program, with the reason: the page moves it out of the live orders, the audit trail
// records it and its cancel watch ends; a replayed working version cannot bring it back.
TEST_F(OrderUpdates, AnOrderMissingFromTheBrokersListEndsWithTheReasonAndStaysEnded) {
    service.handle_order_tick_with_router(working("A1", "O1"), "zelk");
    service.handle_order_tick_with_router(working("A2", "O2"), "zelk");
    const auto watch = alerts.register_outright_watch({ostrel::CancelOutrightOrder{"A1", std::nullopt}});
    ASSERT_TRUE(watch);
    // One millisecond ahead of the clock, so that both updates handled above count as heard of
    // before the authentication. With the bare clock value an update handled in the same
    // millisecond would be equal to it and would not be missing.
    const auto authenticated = vozira_shared::utils::now_millis() + 1;
    // Names A2 by its client id alone, which is enough to keep it; A1 is in neither set.
    const ostrel::OrderListEvent list{authenticated, {"A2"}, {}};
    const auto emitted_before = sent_on("trade:orders").size();

    service.handle_order_list(list, "zelk");
    const auto emitted = sent_on("trade:orders");
    ASSERT_EQ(emitted.size(), emitted_before + 1);
    const auto ended = vk_test::event_member<domain::trade_dm::OrderWithSeq>(emitted.back(), "order");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->order.client_order_id, "A1");
    EXPECT_EQ(ended->order.status, enums::CanonicalOrderStatus::external_cancelled);
    EXPECT_NE(ended->order.non_exec_reason.value_or("").find("no longer knows this order"), std::string::npos);
    const auto ended_at = state::parse_order_time_ms(ended->order.last_updated_time.value_or(""));
    ASSERT_TRUE(ended_at);
    // The list's time was the clock plus 1, so adding 1 here asks that the order was ended no
    // earlier than the moment that time was taken.
    EXPECT_GE(*ended_at + 1, static_cast<std::int64_t>(authenticated)) << "stamped when it was ended";
    EXPECT_LE(ended->order.last_updated_time->size(), std::string("2024-05-01T10:00:00.000Z").size()) << "to the millisecond";
    EXPECT_EQ(audit.snapshot({}).events.back()->client_order_id, "A1");
    EXPECT_EQ(alerts.snapshot().alerts.at(0).alert.status, domain::trade_dm::OrderAlertStatus::resolved);

    // A1 is already ended, so the same list finds nothing more to end. The working update after it
    // is dropped as well, because a live version does not replace an ended one, and so neither
    // call emits an order event.
    service.handle_order_list(list, "zelk");
    service.handle_order_tick_with_router(working("A1", "O1"), "zelk");
    EXPECT_EQ(sent_on("trade:orders").size(), emitted.size()) << "ended once, and for good";
    EXPECT_EQ(orders.find_by_client_order_id("A2")->order.status, enums::CanonicalOrderStatus::working);
}

}  // namespace
