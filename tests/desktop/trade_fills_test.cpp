// Fills and positions from the workers: a repeated fill's normalization by the watched
// fields, numbering and the snapshot's two lists, trade dates, position packets per account
// with the rows they remove, and the events each sends.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/services/trades_services/trade_fill_service.hpp"
#include "desktop/services/trades_services/trader_positions.hpp"
#include "tests/desktop/event_member.hpp"
#include "tests/desktop/page_channel_fakes.hpp"

namespace {

using namespace vozira_kelvo;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using Kind = state::TradeFillIngestOutcome::Kind;
using ostrel::TradeFill;
using ostrel::TraderAccountPosition;

// The common starting point: the contract fields, lots and price are set, but there is no order id
// or time. Tests change single fields of it to show what each one decides.
TradeFill fill(std::optional<std::string> id = "F1") {
    TradeFill f;
    f.contract_id = "X\\FUT\\202503";
    f.fill_id = std::move(id);
    f.exchange_name = "X";
    f.product_name = "FUT";
    f.qty = 2;
    f.price = 12.5;
    return f;
}

// Each case stores the plain fill, then reports it again with one change under the same fill id.
// Only a change to a watched field may produce a correction with a number of its own.
TEST(TradeFillState, ARepeatedFillIsNormalizedOnlyByItsContractFieldsAndPrice) {
    struct Case {
        const char* name;
        std::function<void(TradeFill&)> change;
        Kind outcome;
        // Left null for ignored cases; the loop moves on before it would be called.
        std::function<bool(const TradeFill&)> stored_as;  // the corrected version
    };
    // Absence is treated differently by field: a missing exchange name says nothing new and is
    // ignored, whereas a missing price is a change, and the correction then has no price.
    const std::vector<Case> cases{
        {"identical", [](TradeFill&) {}, Kind::ignored, nullptr},
        {"qty, commission, side and latency", [](TradeFill& f) {
             // Four fields differ at once, yet none of them is watched, so the report is dropped.
             f.qty = 9;
             f.commission = 1.5;
             f.side = vozira_shared::nats::nats_payload::order_enums::CanonicalOrderSide::Sell;
             f.latency.sent_to_nats_ms = 5;
         }, Kind::ignored, nullptr},
        {"exchange absent", [](TradeFill& f) { f.exchange_name.reset(); }, Kind::ignored, nullptr},
        {"exchange changed", [](TradeFill& f) {
             // The correction is built on the stored fill: the new exchange name and the later
             // latency mark are taken over, but the lots stay at 2 although the report says 9.
             f.exchange_name = "Y";
             f.qty = 9;
             f.latency.sent_to_nats_ms = 5;
         }, Kind::normalized,
         [](const TradeFill& f) { return f.exchange_name == "Y" && f.qty == 2 && f.latency.sent_to_nats_ms == 5u; }},
        {"contract date filled in", [](TradeFill& f) { f.contract_date = "202503"; }, Kind::normalized,
         [](const TradeFill& f) { return f.contract_date == "202503" && f.exchange_name == "X"; }},
        {"broker symbol filled in", [](TradeFill& f) { f.broker_contract_symbol = "XH5"; }, Kind::normalized,
         [](const TradeFill& f) { return f.broker_contract_symbol == "XH5"; }},
        {"contract id changed", [](TradeFill& f) { f.contract_id = "X\\FUT\\202506"; }, Kind::normalized,
         [](const TradeFill& f) { return f.contract_id == "X\\FUT\\202506"; }},
        {"price restated", [](TradeFill& f) { f.price = 12.25; }, Kind::normalized,
         [](const TradeFill& f) { return f.price == 12.25; }},
        {"price absent", [](TradeFill& f) { f.price.reset(); }, Kind::normalized,
         [](const TradeFill& f) { return !f.price; }},
        {"same id with blanks", [](TradeFill& f) { f.fill_id = " F1 "; }, Kind::ignored, nullptr},
    };
    for (const auto& c : cases) {
        // A fresh state per case, so the first fill has number 0 and a correction has to be number
        // 1.
        state::TradeFillState fills;
        ASSERT_EQ(fills.ingest(fill()).kind, Kind::appended);
        auto again = fill();
        c.change(again);
        const auto outcome = fills.ingest(again);
        EXPECT_EQ(outcome.kind, c.outcome) << c.name;
        const auto snapshot = fills.snapshot();
        // Stops the test here if the list is empty, before its first element is read.
        ASSERT_EQ(snapshot.fills.size(), 1u) << c.name;
        // Holds for corrected prices as well: corrections live in their own list and leave the
        // fill list untouched.
        EXPECT_EQ(snapshot.fills[0].fill.price, 12.5) << c.name << ": the fill list keeps the first version";
        if (c.outcome == Kind::ignored) {
            EXPECT_FALSE(outcome.stored) << c.name;
            EXPECT_TRUE(snapshot.normalization_updates.empty()) << c.name;
            EXPECT_EQ(snapshot.last_seq, 0u) << c.name << ": an ignored report takes no number";
            continue;
        }
        ASSERT_TRUE(outcome.stored) << c.name;
        // Fills and corrections draw from one series of numbers, so the correction follows the
        // fill's 0.
        EXPECT_EQ(outcome.stored->seq, 1u) << c.name;
        EXPECT_TRUE(c.stored_as(outcome.stored->fill)) << c.name;
        ASSERT_EQ(snapshot.normalization_updates.size(), 1u) << c.name;
        EXPECT_EQ(snapshot.normalization_updates[0], *outcome.stored) << c.name;
        EXPECT_EQ(snapshot.last_seq, 1u) << c.name;
    }
}

TEST(TradeFillState, ASecondCorrectionIsComparedWithTheFirstAndReplacesIt) {
    state::TradeFillState fills;
    fills.ingest(fill());
    auto first = fill();
    first.exchange_name = "Y";
    EXPECT_EQ(fills.ingest(first).kind, Kind::normalized);
    // The state has to compare with the latest corrected version. Compared with the original fill,
    // whose exchange is "X", this repeat would count as another correction.
    EXPECT_EQ(fills.ingest(first).kind, Kind::ignored) << "compared with the first correction";
    auto second = first;
    second.price = 13;
    // The fill took 0 and the first correction 1; the ignored repeat took none, which leaves 2.
    EXPECT_EQ(fills.ingest(second).stored->seq, 2u);
    const auto snapshot = fills.snapshot();
    // The list holds one entry per corrected fill, its latest version, so the second correction
    // takes the place of the first.
    ASSERT_EQ(snapshot.normalization_updates.size(), 1u);
    EXPECT_EQ(snapshot.normalization_updates[0].fill.exchange_name, "Y");
    EXPECT_EQ(snapshot.normalization_updates[0].fill.price, 13);
    EXPECT_EQ(snapshot.last_seq, 2u);
}

TEST(TradeFillState, FillsWithoutAnIdAreAlwaysAppendedAndNumbersSurviveAClear) {
    state::TradeFillState fills;
    // An untouched state also reports 0, the same as after one fill, so the last number alone does
    // not show whether a fill has arrived.
    EXPECT_EQ(fills.snapshot().last_seq, 0u);
    // Absent, empty and blank ids all count as no id. These fills also lack an order id and a
    // time, so nothing marks them as repeats of each other.
    for (std::optional<std::string> id : {std::optional<std::string>{}, std::optional<std::string>{""},
                                          std::optional<std::string>{"  "}, std::optional<std::string>{}})
        EXPECT_EQ(fills.ingest(fill(id)).kind, Kind::appended);
    fills.ingest(fill("F2"));
    auto snapshot = fills.snapshot();
    // Four fills without an id plus "F2" make five, numbered 0 to 4 in order of arrival.
    ASSERT_EQ(snapshot.fills.size(), 5u);
    for (std::size_t i = 0; i < snapshot.fills.size(); ++i) EXPECT_EQ(snapshot.fills[i].seq, i);
    EXPECT_EQ(snapshot.last_seq, 4u);

    fills.clear();
    snapshot = fills.snapshot();
    EXPECT_TRUE(snapshot.fills.empty());
    // Clearing also forgets which ids were seen; otherwise "F2" would be ignored as a repeat.
    EXPECT_EQ(fills.ingest(fill("F2")).kind, Kind::appended) << "a cleared fill is new again";
    // The count is not reset by the clear: 4 was the last number given, so the next is 5.
    EXPECT_EQ(fills.snapshot().fills.at(0).seq, 5u) << "numbers keep running";
}

// A fill without a fill id delivered twice: the same order, lots, price and time is one
// fill; anything less to tell them by leaves both.
TEST(TradeFillState, AFillWithoutAnIdRepeatedWholeIsCountedOnce) {
    // Builds a fill without a fill id, leaving the order id and the time as the only names it can
    // be recognised by.
    auto unnamed = [](std::optional<std::string> order_id, std::optional<std::string> time) {
        auto f = fill(std::nullopt);
        f.order_id = std::move(order_id);
        f.timestamp = std::move(time);
        return f;
    };
    struct Case {
        const char* name;
        TradeFill second;
        Kind kind;
    };
    auto other_lots = unnamed("O1", "10:00:00.100");
    other_lots.qty = 3;
    auto other_price = unnamed("O1", "10:00:00.100");
    other_price.price = 12.75;
    auto by_client_id = unnamed(" ", "10:00:00.100");
    // The order id is a blank, which counts as absent, so the client order id has to identify the
    // order.
    by_client_id.client_order_id = "C1";
    auto relayed = unnamed("O1", " 10:00:00.100 ");
    // Differs from the first delivery only in the blanks around its time and in a latency mark;
    // neither makes it another fill.
    relayed.latency.sent_to_nats_ms = 7;
    const std::vector<Case> cases{
        {"the same fill again", unnamed("O1", "10:00:00.100"), Kind::ignored},
        {"the same fill, blanks and marks aside", relayed, Kind::ignored},
        {"another time", unnamed("O1", "10:00:00.200"), Kind::appended},
        {"other lots", other_lots, Kind::appended},
        {"another price", other_price, Kind::appended},
        {"another order", unnamed("O2", "10:00:00.100"), Kind::appended},
    };
    // Each second fill meets a state holding just the fill of order O1 at 10:00:00.100, so a
    // single difference decides the outcome.
    for (const auto& c : cases) {
        state::TradeFillState fills;
        ASSERT_EQ(fills.ingest(unnamed("O1", "10:00:00.100")).kind, Kind::appended);
        EXPECT_EQ(fills.ingest(c.second).kind, c.kind) << c.name;
    }
    // One pair lacks the time and the other the order. Two real fills may look alike in that
    // state, so both are kept rather than lots being lost.
    for (auto [first, second] : {std::pair{unnamed("O1", std::nullopt), unnamed("O1", std::nullopt)},
                                 std::pair{unnamed(std::nullopt, "10:00"), unnamed(std::nullopt, "10:00")}}) {
        state::TradeFillState fills;
        fills.ingest(first);
        EXPECT_EQ(fills.ingest(second).kind, Kind::appended) << "without an order or a time, two fills stay two";
    }
    state::TradeFillState fills;
    ASSERT_EQ(fills.ingest(by_client_id).kind, Kind::appended);
    EXPECT_EQ(fills.ingest(by_client_id).kind, Kind::ignored) << "the client order id names the order";
    // The clear has to drop the remembered fills without an id as well, not only the fill ids.
    fills.clear();
    EXPECT_EQ(fills.ingest(by_client_id).kind, Kind::appended) << "a cleared fill is new again";
}

TEST(TradeFillState, TradeDatesAreBroughtToYearMonthDayOrDropped) {
    struct Case {
        std::optional<std::string> given, stored;
    };
    // Compact dates, dashed dates and full timestamps all end as year-month-day. A slashed date
    // and the month 13 in "20241301" are dropped rather than guessed at.
    const std::vector<Case> cases{
        {"20240501", "2024-05-01"},        {"2024-05-01", "2024-05-01"},
        {"2024-05-01T08:30:00Z", "2024-05-01"}, {" 2024-05-01 ", "2024-05-01"},
        {"01/05/2024", std::nullopt},      {"20241301", std::nullopt},
        {"", std::nullopt},                {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        state::TradeFillState fills;
        auto f = fill();
        f.trade_date = c.given;
        const auto outcome = fills.ingest(f);
        // A date that can't be read costs the fill only its date, never its place in the list.
        ASSERT_EQ(outcome.kind, Kind::appended) << "the fill is stored all the same";
        EXPECT_EQ(outcome.stored->fill.trade_date, c.stored) << c.given.value_or("(absent)");
    }
}

// The contract month and exchange are fixed, so rows differ by account and contract name; `buys`
// is the figure that shows which report of a position is stored.
TraderAccountPosition row(std::string account, std::string contract, std::int64_t buys = 1) {
    TraderAccountPosition r;
    r.trader_account = std::move(account);
    r.exchange_name = "X";
    r.contract_name = std::move(contract);
    r.contract_date = "202503";
    r.buys = buys;
    return r;
}

// "account:contract" of each row.
std::vector<std::string> names(const std::vector<TraderAccountPosition>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.trader_account + ":" + r.contract_name);
    return out;
}

TEST(TraderPositionState, APacketReplacesOnlyItsAccountsRowsAndNamesThoseItNoLongerHolds) {
    using Names = std::vector<std::string>;
    struct Step {
        ostrel::TraderAccountPositionsPacket packet;
        Names stored, removed;
    };
    // The steps run in order on one state, so each expectation includes what earlier packets left
    // behind. A row belongs to the account it names, not to the packet that brought it. Step three
    // shows the order too: A's rows are taken out and the new ones added at the end, so a2 now
    // follows b1.
    const std::vector<Step> steps{
        {{"A", {row("A", "a1"), row("A", "a2")}}, {"A:a1", "A:a2"}, {}},
        {{"B", {row("B", "b1")}}, {"A:a1", "A:a2", "B:b1"}, {}},
        {{"A", {row("A", "a2", 5)}}, {"B:b1", "A:a2"}, {"A:a1"}},  // a2 changed, not removed
        {{"A", {row("C", "c1")}}, {"B:b1", "C:c1"}, {"A:a2"}},     // a row naming another account
        {{"A", {}}, {"B:b1", "C:c1"}, {}},                          // C's row stays under A's packet
        {{"c", {}}, {"B:b1", "C:c1"}, {}},                          // letter case matters
        {{"C", {}}, {"B:b1"}, {"C:c1"}},
        {{"A", {row("B", "b1", 2)}}, {"B:b1"}, {}},                 // B's row in A's packet is B's one row
        {{"A", {row("B", "b1", 3)}}, {"B:b1"}, {}},
        {{"A", {}}, {"B:b1"}, {}},
        {{"D", {row("D", "d1"), row("D", "d1", 4)}}, {"B:b1", "D:d1"}, {}},  // a position given twice
    };
    state::TraderPositionState positions;
    for (const auto& step : steps) {
        const auto applied = positions.apply_packet(step.packet);
        // The rows to announce are the packet's own, unchanged and in order, even where a position
        // is given twice.
        EXPECT_EQ(applied.updated, step.packet.trader_account_positions);
        EXPECT_EQ(names(applied.removed), step.removed) << step.packet.trader_account;
        EXPECT_EQ(names(positions.snapshot()), step.stored) << step.packet.trader_account;
    }
    // B's row was last reported with 3 buys in A's packet. The empty packet from A that followed
    // did not touch it, since the row names B.
    EXPECT_EQ(positions.snapshot().at(0).buys, 3) << "the row's latest report";
    // Account D gave d1 twice in one packet, with 1 and then 4 buys; the later row wins.
    EXPECT_EQ(positions.snapshot().at(1).buys, 4);
    positions.clear();
    EXPECT_TRUE(positions.snapshot().empty());
}

// The handle sends into the recorder, which is declared first because the handle is given its
// address on construction.
struct TradeEvents : testing::Test {
    vk_test::RecordingEvents events;
    app::AppHandle app{app::AppPaths{}, nullptr, &events};

    // "kind seq" or "kind account:contract" of each event on `topic`.
    template <class Record>
    std::vector<std::string> shown_events(std::string_view topic, std::string_view member,
                                  std::function<std::string(const Record&)> shown) const {
        // Events on other topics are skipped, and the result keeps the order of sending, which the
        // tests compare.
        std::vector<std::string> out;
        for (const auto& e : events.sent())
            if (e.topic == topic)
                out.push_back(vk_test::event_kind(e.payload) + " " + shown(*vk_test::event_member<Record>(e.payload, member)));
        return out;
    }
};

TEST_F(TradeEvents, FillsAreStampedAndSentByTheirOutcome) {
    state::TradeFillState state;
    services::trades_services::TradeFillService fills(state);
    auto corrected = fill();
    corrected.price = 13;
    // Three reports give two events: the first is appended as 0, the identical second is ignored
    // and sends nothing, and the price change to 13 goes out as correction 1.
    for (const auto& f : {fill(), fill(), corrected}) services::trades_services::handle_trade_fill(app, fills, f);
    using domain::trade_dm::TradeFillWithSeq;
    const auto sent = shown_events<TradeFillWithSeq>("trade:trades:fills", "fill", [](const TradeFillWithSeq& f) {
        // Shown as stamped only when both the received and the emitted time are set, so a missing
        // one makes the comparison fail.
        return std::to_string(f.seq) + (f.fill.latency.backend_received_ms && f.fill.latency.backend_emitted_ms ? " stamped" : "");
    });
    EXPECT_EQ(sent, (std::vector<std::string>{"trade-fill-update 0 stamped", "trade-fill-normalization-update 1 stamped"}));
}

TEST_F(TradeEvents, APacketSendsItsRowsThenTheRowsItRemoved) {
    state::TraderPositionState positions;
    services::trades_services::handle_trader_positions(app, positions, {"A", {row("A", "a1"), row("A", "a2")}});
    // Still holding a2, the account gets an update for it first and then the removal of a1.
    services::trades_services::handle_trader_positions(app, positions, {"A", {row("A", "a2")}});
    // An empty packet has no rows to update, so all it sends is the removal of a2, the account's
    // last row.
    services::trades_services::handle_trader_positions(app, positions, {"A", {}});
    const auto sent = shown_events<TraderAccountPosition>("trade:positions", "position", [](const TraderAccountPosition& r) {
        return r.trader_account + ":" + r.contract_name;
    });
    EXPECT_EQ(sent, (std::vector<std::string>{"trade-position-update A:a1", "trade-position-update A:a2",
                                              "trade-position-update A:a2", "trade-position-removal A:a1",
                                              "trade-position-removal A:a2"}));
}

}  // namespace
