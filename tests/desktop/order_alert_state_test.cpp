// The order store and the order alerts in memory: numbering, look-ups, the alert
// transitions and the statuses each action expects, the deadline clamps, pruning and the
// read-back of a snapshot.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/state/orders_state/order_alert_state.hpp"
#include "desktop/state/orders_state/order_state.hpp"
#include "shared/json/codec.hpp"

namespace {

using namespace vozira_kelvo;
namespace dm = domain::trade_dm;
using dm::OrderAlertAction;
using dm::OrderAlertMatchKey;
using dm::OrderAlertResolveReason;
using dm::OrderAlertStatus;
using state::OrderAlertState;
using vozira_shared::nats::nats_payload::order_enums::CanonicalOrderStatus;
using vozira_shared::nats::nats_payload::ostrel::Order;
namespace json = vozira_shared::json;

// The top of the 64-bit range, used as a clock and as a last seq, where a plain addition would
// wrap round to a small number.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

// The identifiers go in just as given, blanks included, so the trimming seen in the tests is done
// by the code under test. The status is left out by default, and an update without one resolves no
// alert.
Order order(std::optional<std::string> client, std::optional<std::string> order_id = std::nullopt,
            std::optional<CanonicalOrderStatus> status = std::nullopt) {
    Order o;
    o.contract_id = "X\\FUT\\202503";
    o.client_order_id = std::move(client);
    o.order_id = std::move(order_id);
    o.status = status;
    return o;
}

TEST(OrderState, NumbersOrdersByKeyAndFindsThemByTrimmedClientOrderId) {
    state::OrderState orders;
    auto empty = orders.snapshot();
    EXPECT_EQ(json::write_text(empty), R"({"lastSeq":0,"orders":[]})");
    ASSERT_TRUE(orders.store(order("B2")));
    // An empty store and a store holding one order both answer 0, because the first order gets seq
    // 0. The list of orders tells the two apart, not last_seq.
    EXPECT_EQ(orders.snapshot().last_seq, 0u) << "0 after the first order too";
    ASSERT_TRUE(orders.store(order("A1")));
    ASSERT_TRUE(orders.store(order("  ", "77")));
    EXPECT_FALSE(orders.store(order(" ", " "))) << "an order without a key is not stored";
    // " B2 " is trimmed to the key of the first order, which it replaces under a new number. B2
    // had 0, A1 1 and 77 2, so this one gets 3; the refused blank order used up no number.
    auto again = orders.store(order(" B2 "));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->seq, 3u);

    auto snapshot = orders.snapshot();
    EXPECT_EQ(snapshot.last_seq, 3u);
    std::vector<std::uint64_t> seqs;
    for (const auto& o : snapshot.orders) seqs.push_back(o.seq);
    EXPECT_EQ(seqs, (std::vector<std::uint64_t>{1, 2, 3})) << "by ascending seq, B2's newer version replaced its first";

    EXPECT_EQ(orders.find_by_client_order_id(" A1")->seq, 1u);
    EXPECT_FALSE(orders.find_by_client_order_id("  "));
    EXPECT_FALSE(orders.find_by_client_order_id("77")) << "an order stored under its order id is not found";
    // A blank client order id counts as missing, so the key falls back to the trimmed order id.
    // The prefix says which of the two identifiers the key came from.
    EXPECT_EQ(state::OrderState::order_key(order("  ", " 77 ")), "order_id:77");
}

// Holds just what a caller chooses. The times and the status are set by build_order_alert, the id
// by register_watch.
dm::OrderAlert fields(OrderAlertAction action, std::string value,
                      OrderAlertMatchKey key = OrderAlertMatchKey::client_order_id) {
    dm::OrderAlert alert;
    alert.action = action;
    alert.match_key = key;
    alert.match_value = std::move(value);
    return alert;
}

// Builds and registers in one step with a time-out of 3,000 ms, so a watch made at the default
// 1,000 is due at 4,000.
dm::OrderAlertWithSeq watch(OrderAlertState& alerts, OrderAlertAction action, std::string value,
                            std::uint64_t now = 1'000, OrderAlertMatchKey key = OrderAlertMatchKey::client_order_id) {
    return alerts.register_watch(OrderAlertState::build_order_alert(fields(action, std::move(value), key), 3'000, now));
}

TEST(OrderAlertState, ClampsTheTimeOutAndSaturatesTheDeadline) {
    struct Case {
        std::uint64_t timeout;
        std::uint64_t now;
        std::uint64_t deadline;
    };
    // The time-out is held between 1 and 60,000 ms before it is added: 0 becomes 1 and gives
    // 1,001, 120,000 becomes 60,000 and gives 61,000. Near the end of the range the sum stops at
    // the largest value, as a wrapped deadline would lie in the past.
    for (const auto& c : {Case{0, 1'000, 1'001}, Case{1, 1'000, 1'001}, Case{60'000, 1'000, 61'000},
                          Case{120'000, 1'000, 61'000}, Case{3'000, largest - 10, largest}, Case{0, largest, largest}}) {
        auto alert = OrderAlertState::build_order_alert(fields(OrderAlertAction::submit, " X "), c.timeout, c.now);
        EXPECT_EQ(alert.deadline_ms, c.deadline) << c.timeout << " at " << c.now;
        EXPECT_EQ(alert.created_at_ms, c.now);
        EXPECT_EQ(alert.match_value, "X");
        EXPECT_EQ(alert.status, OrderAlertStatus::watching);
        // The id stays empty here because it ends in the seq, which is not known until the alert
        // is registered.
        EXPECT_TRUE(alert.alert_id.empty());
    }
}

TEST(OrderAlertState, GivesEachWatchItsIdAndNumber) {
    OrderAlertState alerts;
    EXPECT_EQ(alerts.snapshot().last_seq, 0u);
    // The id joins the action, the match key, the value, the creation time and the seq. Two equal
    // watches in the same millisecond differ in the last part alone, so without the seq they would
    // share one id.
    auto first = watch(alerts, OrderAlertAction::submit, "X", 1'700);
    EXPECT_EQ(first.seq, 0u);
    EXPECT_EQ(first.alert.alert_id, "submit:client_order_id:X:1700:0");
    EXPECT_EQ(alerts.snapshot().last_seq, 0u);
    auto second = watch(alerts, OrderAlertAction::submit, "X", 1'700);
    EXPECT_EQ(second.alert.alert_id, "submit:client_order_id:X:1700:1") << "the same order watched twice";
    EXPECT_EQ(alerts.snapshot().last_seq, 1u);
}

// Each transition from each status: which verb changes it, into what.
TEST(OrderAlertState, MovesAlertsOnlyAlongTheirTransitions) {
    // Names the calls as values, so that a case can list the steps leading to its starting status
    // and the step under test.
    enum class Verb { activate, acknowledge, resolve_manual, resolve_send_failed };
    struct Case {
        std::vector<Verb> before;  // bringing the alert into its status
        Verb verb;
        std::optional<OrderAlertStatus> after;  // none: refused
    };
    using enum Verb;
    using S = OrderAlertStatus;
    // A watching alert has to become active before it can be acknowledged. Resolving works from
    // watching, active and acknowledged alike, and a resolved alert refuses both a second
    // resolution and an activation.
    const std::vector<Case> cases{
        {{}, activate, S::active},
        {{}, acknowledge, std::nullopt},
        {{}, resolve_manual, S::resolved},
        {{activate}, activate, std::nullopt},
        {{activate}, acknowledge, S::acknowledged},
        {{activate}, resolve_send_failed, S::resolved},
        {{activate, acknowledge}, acknowledge, std::nullopt},
        {{activate, acknowledge}, activate, std::nullopt},
        {{activate, acknowledge}, resolve_manual, S::resolved},
        {{resolve_manual}, resolve_send_failed, std::nullopt},
        {{resolve_manual}, activate, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        OrderAlertState alerts;
        const auto id = watch(alerts, OrderAlertAction::submit, "X").alert.alert_id;
        // The activation time of 5,000 lies past the deadline of 4,000, so when activate is
        // refused the status is the reason and not the clock.
        auto run = [&](Verb verb) -> std::optional<dm::OrderAlertWithSeq> {
            switch (verb) {
                case activate: return alerts.activate_due(id, 5'000);
                case acknowledge: return alerts.acknowledge(id, 6'000);
                case resolve_manual: return alerts.resolve_by_id(id, 7'000, OrderAlertResolveReason::manual);
                case resolve_send_failed: return alerts.resolve_by_id(id, 7'000, OrderAlertResolveReason::send_failed);
            }
            // Gives the lambda a value on the path past the switch, which the language allows
            // because an enum can hold a value outside its names.
            return std::nullopt;
        };
        for (auto verb : cases[i].before) ASSERT_TRUE(run(verb)) << "case " << i;
        // The whole snapshot is compared, last_seq included, so a refusal that used up a number
        // would show as well.
        const auto before = alerts.snapshot();
        auto changed = run(cases[i].verb);
        ASSERT_EQ(changed.has_value(), cases[i].after.has_value()) << "case " << i;
        if (!changed) {
            EXPECT_EQ(alerts.snapshot(), before) << "case " << i << ": a refusal changes nothing";
            continue;
        }
        EXPECT_EQ(changed->alert.status, *cases[i].after) << "case " << i;
        // Registering takes seq 0 and each accepted transition takes the next one. After activate
        // and acknowledge (1 and 2) a resolution gets 3, which is the two earlier steps plus one.
        EXPECT_EQ(changed->seq, cases[i].before.size() + 1) << "case " << i;
    }
}

TEST(OrderAlertState, ActivatesAtTheDeadlineAndKeepsTimesThroughResolution) {
    OrderAlertState alerts;
    auto watched = watch(alerts, OrderAlertAction::submit, "X", 1'000);
    const auto id = watched.alert.alert_id;
    // Created at 1,000 with 3,000 ms to wait, the alert is due at 4,000. The deadline itself
    // counts as due, the millisecond before it does not.
    EXPECT_FALSE(alerts.activate_due(id, 3'999)) << "one millisecond early";
    auto active = alerts.activate_due(id, 4'000);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->alert.triggered_at_ms, 4'000u);
    auto acknowledged = alerts.acknowledge(id, 4'500);
    ASSERT_TRUE(acknowledged);
    // Working is a status that resolves a submit alert still being watched, so the empty answer
    // comes from the acknowledgement. From here on the test resolves the alert by its id.
    EXPECT_FALSE(alerts.resolve_matching_order(order("X", std::nullopt, CanonicalOrderStatus::working), 4'600).size())
        << "an acknowledged alert is no longer matched";
    auto resolved = alerts.resolve_by_id(id, 5'000, OrderAlertResolveReason::manual);
    ASSERT_TRUE(resolved);
    // Each transition adds its own time and leaves the earlier ones alone, so the resolved alert
    // still shows when it was triggered and acknowledged.
    EXPECT_EQ(resolved->alert.triggered_at_ms, 4'000u);
    EXPECT_EQ(resolved->alert.acknowledged_at_ms, 4'500u);
    EXPECT_EQ(resolved->alert.resolved_at_ms, 5'000u);
    // A manual resolution comes without an order update, so there is no status to record.
    EXPECT_FALSE(resolved->alert.latest_status);
    // The second resolution is refused rather than merged, which is why the stored reason is still
    // the first one.
    EXPECT_FALSE(alerts.resolve_by_id(id, 6'000, OrderAlertResolveReason::send_failed));
    EXPECT_EQ(alerts.snapshot().alerts.at(0).alert.resolve_reason, OrderAlertResolveReason::manual);
}

// The statuses a new order's and an amendment's alerts accept, and the cancelled ones a
// cancellation waits for, by the update's status.
TEST(OrderAlertState, ResolvesOnlyOnTheStatusesItsActionExpects) {
    using S = CanonicalOrderStatus;
    struct Case {
        S status;
        bool submit_and_amend;
        bool cancel;
    };
    // The four cancelled statuses resolve all three actions. Working, filled, expired, rejected
    // and completed answer a submit or an amendment but not a cancellation, and the pending
    // statuses and a part fill answer none of them.
    const std::vector<Case> cases{
        {S::working, true, false},         {S::filled, true, false},           {S::cancelled, true, true},
        {S::expired, true, false},         {S::rejected, true, false},         {S::bal_cancelled, true, true},
        {S::cancel_held_order, true, true}, {S::external_cancelled, true, true}, {S::completed, true, false},
        {S::submitted, false, false},      {S::queued, false, false},          {S::sent, false, false},
        {S::amend_pending, false, false},  {S::cancel_pending, false, false},  {S::part_filled, false, false},
    };
    for (const auto& c : cases) {
        for (auto action : {OrderAlertAction::submit, OrderAlertAction::amend, OrderAlertAction::cancel}) {
            // A new state for each pair of status and action, so the count below can come from
            // this one alert and from no earlier one.
            OrderAlertState alerts;
            watch(alerts, action, "X");
            auto resolved = alerts.resolve_matching_order(order(" X ", std::nullopt, c.status), 2'000);
            const bool expected = action == OrderAlertAction::cancel ? c.cancel : c.submit_and_amend;
            // Stops the test on a wrong count, because the lines below read the first element.
            ASSERT_EQ(resolved.size(), expected ? 1u : 0u)
                << json::wire_string(c.status) << " for " << json::wire_string(action);
            if (!expected) continue;
            EXPECT_EQ(resolved[0].alert.latest_status, c.status);
            EXPECT_EQ(resolved[0].alert.resolve_reason, OrderAlertResolveReason::expected_status);
        }
    }
}

// The broker sends every order's current state again after a reconnection: a command on a
// known order is answered only by a version that carries its effect.
TEST(OrderAlertState, ResolvesACommandOnlyOnAVersionShowingItsEffect) {
    struct Case {
        const char* name;
        OrderAlertAction action;
        std::optional<double> expected_price;
        std::optional<std::int32_t> expected_lots;
        std::optional<std::string> price1;  // of the update; lots 2, status working unless said
        std::int32_t lots;
        CanonicalOrderStatus status;
        bool resolves;
    };
    using S = CanonicalOrderStatus;
    using A = OrderAlertAction;
    // Prices are compared as numbers after trimming, so "72210", "72210.0" and " 72200 " all
    // match. Where both values are expected both must match: price 72200 with 2 lots does not
    // answer an amendment to 3. With no expected values the status alone decides.
    const std::vector<Case> cases{
        {"cancel: the working order sent again", A::cancel, {}, {}, "72200", 2, S::working, false},
        {"cancel: cancelled", A::cancel, {}, {}, "72200", 2, S::cancelled, true},
        {"price amendment: the old price again", A::amend, 72210.0, {}, "72200", 2, S::working, false},
        {"price amendment: the new price", A::amend, 72210.0, {}, "72210.0", 2, S::working, true},
        {"price amendment: the new price, filled", A::amend, 72210.0, {}, "72210", 2, S::filled, true},
        {"price amendment: the new price, still pending", A::amend, 72210.0, {}, "72210", 2, S::amend_pending, false},
        {"price amendment: an unreadable price", A::amend, 72210.0, {}, "n/a", 2, S::working, false},
        {"quantity amendment: the old quantity again", A::amend, 72200.0, 3, "72200", 2, S::working, false},
        {"quantity amendment: the new quantity", A::amend, 72200.0, 3, " 72200 ", 3, S::working, true},
        {"amendment without expected values (an older file)", A::amend, {}, {}, "1", 2, S::working, true},
    };
    for (const auto& c : cases) {
        OrderAlertState alerts;
        auto amended = fields(c.action, "X");
        // The expected values are set before the alert is built and registered, since the
        // registered alert is the one that updates are compared with.
        amended.expected_price = c.expected_price;
        amended.expected_lots = c.expected_lots;
        alerts.register_watch(OrderAlertState::build_order_alert(amended, 3'000, 1'000));
        auto update = order("X", std::nullopt, c.status);
        update.price1 = c.price1;
        update.lots = c.lots;
        EXPECT_EQ(alerts.resolve_matching_order(update, 2'000).size(), c.resolves ? 1u : 0u) << c.name;
    }
}

TEST(OrderAlertState, MatchesUpdatesByTheWatchedIdentifier) {
    // The three alerts share one state, so every update below also shows which of the others it
    // leaves alone. The first two watch the same client order id for different actions.
    OrderAlertState alerts;
    watch(alerts, OrderAlertAction::submit, "X");
    watch(alerts, OrderAlertAction::cancel, "X");
    watch(alerts, OrderAlertAction::amend, "O", 1'000, OrderAlertMatchKey::original_order_id);
    EXPECT_TRUE(alerts.resolve_matching_order(order("X"), 2'000).empty()) << "no status";
    EXPECT_TRUE(alerts.resolve_matching_order(order("  "), 2'000).empty());
    EXPECT_TRUE(alerts.resolve_matching_order(order("x", std::nullopt, CanonicalOrderStatus::working), 2'000).empty())
        << "identifiers compare case-sensitively";
    // Cancelled is a status that both submit and cancel accept, so a single update resolves two
    // alerts, each with a number of its own.
    auto both = alerts.resolve_matching_order(order("X", std::nullopt, CanonicalOrderStatus::cancelled), 2'000);
    ASSERT_EQ(both.size(), 2u) << "the new order's and the cancellation's";
    EXPECT_NE(both[0].seq, both[1].seq);
    // The client order id matches none of the watches; the trimmed original order id matches the
    // third. That amendment has no expected values, so working is enough to resolve it.
    auto by_original = order("other", std::nullopt, CanonicalOrderStatus::working);
    by_original.original_order_id = " O ";
    EXPECT_EQ(alerts.resolve_matching_order(by_original, 2'000).size(), 1u);
}

TEST(OrderAlertState, PrunesTheOldestFinishedAlertsPastOneThousand) {
    OrderAlertState alerts;
    // Created at 10, before all the others, and resolved, which makes it the one alert here that
    // may be pruned.
    auto oldest = watch(alerts, OrderAlertAction::submit, "first", 10);
    ASSERT_TRUE(alerts.resolve_by_id(oldest.alert.alert_id, 20, OrderAlertResolveReason::manual));
    // Together with the resolved one this makes exactly 1,000, and at that number nothing is
    // removed yet.
    for (int i = 0; i < 999; ++i) watch(alerts, OrderAlertAction::submit, "X" + std::to_string(i), 100 + i);
    EXPECT_EQ(alerts.snapshot().alerts.size(), 1'000u);
    watch(alerts, OrderAlertAction::submit, "last", 5'000);
    auto kept = alerts.snapshot().alerts;
    ASSERT_EQ(kept.size(), 1'000u);
    EXPECT_EQ(kept.front().alert.match_value, "X0") << "the resolved oldest one went";

    // Among many finished ones, each new alert takes the oldest of them with it.
    OrderAlertState finished;
    // The creation times run backwards, so F999, registered last, is the oldest at 9,001. This
    // separates age by creation time from the order of registration.
    for (int i = 0; i < 1'000; ++i) {
        auto version = watch(finished, OrderAlertAction::submit, "F" + std::to_string(i), 10'000 - i);
        ASSERT_TRUE(finished.resolve_by_id(version.alert.alert_id, 20'000, OrderAlertResolveReason::manual));
    }
    // Each new alert makes 1,001 and removes one finished alert: first F999, then F998, then F997.
    for (int i = 0; i < 3; ++i) watch(finished, OrderAlertAction::submit, "N" + std::to_string(i), 30'000);
    std::set<std::string> left;
    for (const auto& version : finished.snapshot().alerts) left.insert(version.alert.match_value);
    EXPECT_EQ(left.size(), 1'000u);
    for (const char* gone : {"F999", "F998", "F997"}) EXPECT_FALSE(left.count(gone)) << gone;
    EXPECT_TRUE(left.count("F996"));

    // An alert that changes once finished (acknowledged, then resolved) is still one of the
    // finished: it goes first, once, and the open ones stay.
    OrderAlertState changed;
    // Takes the alert through every status, so that it has been changed four times before the
    // pruning looks at it.
    auto acknowledged = watch(changed, OrderAlertAction::submit, "A", 10);
    ASSERT_TRUE(changed.activate_due(acknowledged.alert.alert_id, 5'000));
    ASSERT_TRUE(changed.acknowledge(acknowledged.alert.alert_id, 5'001));
    ASSERT_TRUE(changed.resolve_by_id(acknowledged.alert.alert_id, 5'002, OrderAlertResolveReason::manual));
    // The thousandth open alert makes 1,001 in all, and the resolved A goes. Had A been counted
    // more than once, open alerts would have gone with it.
    for (int i = 0; i < 1'000; ++i) watch(changed, OrderAlertAction::submit, "Y" + std::to_string(i), 100 + i);
    EXPECT_EQ(changed.snapshot().alerts.size(), 1'000u);
    EXPECT_EQ(changed.snapshot().alerts.front().alert.match_value, "Y0");
    // No finished alert is left to remove, so the state grows past 1,000 rather than dropping an
    // open one.
    watch(changed, OrderAlertAction::submit, "Z", 6'000);
    EXPECT_EQ(changed.snapshot().alerts.size(), 1'001u);

    OrderAlertState open;
    for (int i = 0; i < 1'001; ++i) watch(open, OrderAlertAction::submit, "X" + std::to_string(i), 100 + i);
    EXPECT_EQ(open.snapshot().alerts.size(), 1'001u) << "open alerts are never pruned";
}

TEST(OrderAlertState, HydratesKeepingIdsAndNumberingAfterTheHighestSeq) {
    struct Case {
        std::uint64_t last_seq;
        std::vector<std::uint64_t> seqs;
        std::uint64_t next;
    };
    // The next number follows the higher of the file's last_seq and its highest alert: 15 gives
    // 16, and 10 over 3 and 5 gives 11. At the largest value the number stays where it is, as a
    // wrap would start again at 0.
    for (const auto& c : {Case{10, {3, 15}, 16}, Case{10, {3, 5}, 11}, Case{largest, {}, largest}}) {
        dm::OrderAlertSnapshot file{c.last_seq, {}};
        for (auto seq : c.seqs) {
            // The creation time grows with the seq, so the first alert of the snapshot is the one
            // built from the first seq of the case.
            auto alert = OrderAlertState::build_order_alert(fields(OrderAlertAction::submit, "X"), 1, 100 + seq);
            // An id that could not be made from the alert's own fields, so finding it again shows
            // that the read-back keeps ids instead of rebuilding them.
            alert.alert_id = "id-" + std::to_string(seq);
            file.alerts.push_back({seq, alert});
        }
        OrderAlertState alerts;
        alerts.hydrate(file);
        auto next = watch(alerts, OrderAlertAction::submit, "Y");
        EXPECT_EQ(next.seq, c.next) << c.last_seq;
        if (!c.seqs.empty()) {
            EXPECT_EQ(alerts.snapshot().alerts.front().alert.alert_id, "id-" + std::to_string(c.seqs[0]));
        }
    }
    OrderAlertState alerts;
    alerts.hydrate({0, {}});
    // Clearing resets the numbering along with the alerts.
    alerts.clear();
    EXPECT_EQ(watch(alerts, OrderAlertAction::submit, "Y").seq, 0u) << "a cleared state numbers from 0";
}

TEST(OrderAlertState, SnapshotsByCreationTime) {
    OrderAlertState alerts;
    // Registered first but created later, so a snapshot in order of registration would put it in
    // front.
    watch(alerts, OrderAlertAction::submit, "late", 3'000);
    watch(alerts, OrderAlertAction::submit, "early", 1'000);
    auto snapshot = alerts.snapshot();
    ASSERT_EQ(snapshot.alerts.size(), 2u);
    EXPECT_EQ(snapshot.alerts[0].alert.match_value, "early");
}

}  // namespace
