// Greeks subscriptions: the option rules they read (expiry, underlying future), the greeks
// subscription state, and the greeks commands through the program's command table against
// a real NATS server and a fake worker that records each price "sub" and "unsub".

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/domain/metadata_dm/option_rules.hpp"
#include "desktop/services/marketdata_services/market_data_greeks_service.hpp"
#include "desktop/services/marketdata_services/market_data_price_ticks.hpp"
#include "tests/desktop/greeks_on_bus.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace vozira_kelvo;
using namespace std::chrono_literals;
using domain::marketdata_dm::MarketDataSourceId;
using domain::marketdata_dm::MarketDataSourceType;
using vk_test::Bodies;
using vk_test::md_action;
using vk_test::option_contract;
using vk_test::option_product;
using vk_test::OptionKind;
using vk_test::success;
using vk_test::window_source;

// Works up from plain functions to whole commands. In the command tests a call passes through the
// command table, changes which panels hold which contracts, and may send price requests to the
// fake worker, whose recorded bodies sent() returns in order. One subscription can cause two
// requests: the options under the panel's own source, then their futures under the source derived
// from it. Holds and recorded bodies build up within a test, so a step is judged by the bodies
// after a known count.
constexpr std::int64_t day_ms = 86'400'000;

TEST(OptionRules, ReadEightDigitDatesAndSixDigitMonthsAsMidnightUtc) {
    // The factors are days since 1970-01-01. Surrounding blanks are dropped, but the rest must be
    // six or eight digits that form a real date: month 13 and February 30 are refused, not rolled
    // over into the next month.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases{
        {"20250321", 20168 * day_ms},  // 2025-03-21
        {" 20250321\t", 20168 * day_ms},
        {"202502", 20147 * day_ms},  // the month's last day, 2025-02-28
        {"202412", 20088 * day_ms},  // 2024-12-31
        {"2025-03-21", std::nullopt},
        {"202513", std::nullopt},
        {"20250230", std::nullopt},
        {"202606C560", std::nullopt},
        {"2025ab", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, epoch] : cases)
        EXPECT_EQ(domain::metadata_dm::parse_date_to_epoch(text), epoch) << '"' << text << '"';
}

TEST(OptionRules, TakeTheExpiryDateElseTheContractDate) {
    using domain::metadata_dm::option_expiry_epoch_ms;
    // The expiry date wins: the contract date 202503 alone would have given March 31, not March
    // 21.
    EXPECT_EQ(option_expiry_epoch_ms(option_contract("202503", "20250321", std::nullopt)), 20168 * day_ms);
    // An expiry with dashes can't be read, so the contract date 202502 steps in and gives the
    // month's last day, February 28.
    EXPECT_EQ(option_expiry_epoch_ms(option_contract("202502", "2025-03-21", std::nullopt)), 20147 * day_ms);
    // Neither text can be read, so there is no expiry, and no part of 202606C560 is taken as a
    // month.
    EXPECT_EQ(option_expiry_epoch_ms(option_contract("202606C560", "2026-06-15", std::nullopt)), std::nullopt);
}

TEST(OptionRules, FindTheFutureByTheUnderlyingProductAndTheContractTerm) {
    using domain::metadata_dm::resolve_underlying_contract;
    const domain::metadata_dm::ContractIdParts option{"X", "OPT", "20250620"};
    // Blanks around the term and the underlying product's name are cut off; left in, they would
    // make an id that matches no contract.
    EXPECT_EQ(resolve_underlying_contract(option, option_contract("20250620", std::nullopt, " 2506 "),
                                          option_product("X", "OPT", " FUT ")),
              "X\\FUT\\2506");
    // A blank term counts as missing, and the option's own date takes its place.
    EXPECT_EQ(resolve_underlying_contract(option, option_contract("20250620", std::nullopt, " "), option_product("X", "OPT", "FUT")),
              "X\\FUT\\20250620");
    // Without an underlying product there is no future to name, even though the term is known.
    EXPECT_EQ(resolve_underlying_contract(option, option_contract("20250620", std::nullopt, "2506"), option_product("X", "OPT", " ")),
              std::nullopt);
    EXPECT_EQ(domain::metadata_dm::product_kind_key("X", "OPT", OptionKind::put), "X\\OPT\\put");
}

TEST(UnderlyingSource, AddsTheSuffixToThePanelIdOrTheTaskId) {
    using services::marketdata_services::derive_underlying_source;
    const MarketDataSourceId panel{MarketDataSourceType::window, "main", "dock1", "chain1"};
    // The suffix goes on the last part, so the futures get a source of their own beside the
    // panel's and can be released apart from the options.
    EXPECT_EQ(*derive_underlying_source(panel).to_source_id(), "window:main:dock1:chain1:underlying");
    const MarketDataSourceId task{MarketDataSourceType::task, "surface", "7", std::nullopt};
    // A task has no panel id here, so its task id 7 carries the suffix.
    EXPECT_EQ(*derive_underlying_source(task).to_source_id(), *task.to_source_id() + ":underlying");
    const MarketDataSourceId no_panel{MarketDataSourceType::window, "main", "dock1", std::nullopt};
    // With no panel id there is nothing to put the suffix on, and the source comes back unchanged.
    EXPECT_EQ(derive_underlying_source(no_panel), no_panel);
}

TEST(GreeksSubState, KnowsHeldContractsAndKeepsTheFirstMetadataUntilCleared) {
    // Collects the names the state reports when a contract gains its first holder or loses its
    // last.
    std::vector<std::string> crossed;
    state::MarketDataGreeksSubState greeks([&](const std::vector<std::string>& symbols) {
        crossed.insert(crossed.end(), symbols.begin(), symbols.end());
    });
    const MarketDataSourceId panel{MarketDataSourceType::window, "main", "dock1", "chain1"};
    EXPECT_FALSE(greeks.is_subscribed("A"));
    // The repeated name counts as one hold: it is reported once, and the single removal below is
    // enough to release it.
    ASSERT_TRUE(greeks.add_symbols(panel, {"A", "A"}));
    EXPECT_TRUE(greeks.is_subscribed("A"));
    EXPECT_FALSE(greeks.is_subscribed("B"));
    ASSERT_TRUE(greeks.remove_symbols(panel, {"A"}));
    EXPECT_FALSE(greeks.is_subscribed("A"));
    EXPECT_EQ(crossed, (std::vector<std::string>{"A", "A"})) << "held, then released";

    const state::CachedOptionMeta first{"X\\O\\call", "X\\F\\1", 10, 5, OptionKind::call};
    greeks.cache_option_meta("X\\O\\1", first);
    // Differs from the first entry in each field, so even a partial overwrite would show in the
    // comparison below.
    greeks.cache_option_meta("X\\O\\1", {"X\\O\\put", "X\\F\\2", 20, 6, OptionKind::put});
    EXPECT_EQ(greeks.get_cached_option_meta("X\\O\\1"), first);
    ASSERT_TRUE(greeks.add_symbols(panel, {"A"}));
    // Clearing drops both the holds and the remembered metadata; after it, new metadata could be
    // stored for the same option.
    greeks.clear();
    EXPECT_EQ(greeks.get_cached_option_meta("X\\O\\1"), std::nullopt);
    EXPECT_FALSE(greeks.is_subscribed("A"));
}

// The text form of the panel's source id, as it stands in the worker's request bodies.
const std::string chain1 = "window:main:dock1:chain1";
// These raw strings keep two backslashes because they are pasted into JSON text. The states hold
// the decoded id with one backslash, so greeks_held and tick take the other spelling.
const std::string call_560 = R"(KMX\\au_o\\202606C560)", put_560 = R"(KMX\\au_o\\202606P560)";
const std::string call_564 = R"(KMX\\au_o\\202607C564)", future_jun = R"(KMX\\au\\202606)",
                  future_jul = R"(KMX\\au\\202607)";

// Adds the option chain and short forms of the three greeks commands to the bus fixture.
class GreeksCommands : public vk_test::GreeksOnBus {
protected:
    GreeksCommands() {
        app.state().get<state::BrokerMetadataState>().set_products(
            {option_product("KMX", "au_o", "au"), option_product("KMX", "au", ""), option_product("KMX", "bare_o", " ")});
        // June has a call and a put on the same future, July a call on another, which lets the
        // tests release options with and without their future. The 2099 option is for the tick
        // test: no test clock is set here, and its expiry lies far ahead.
        auto& contracts = app.state().get<state::ContractMetadataState>();
        contracts.upsert_contracts(
            {{"KMX\\au_o",
              {option_contract("202606C560", "20260615", "202606"),
               option_contract("202606P560", "20260615", "202606", OptionKind::put),
               option_contract("202607C564", "20260715", "202607", OptionKind::call, 564),
               option_contract("209912C560", "20991215", "209912")}},
             {"KMX\\bare_o", {option_contract("202606C1", "20260615", "202606")}}},
            contracts.generation());
    }

    // The symbols are a finished JSON array that is inserted as it is, so ids in it must already
    // be escaped for JSON.
    vk_test::CallAnswer command(std::string_view name, std::string_view panel, std::string_view symbols) {
        return call(std::string(name), R"({"dto":{"source":)" + window_source(panel) + R"(,"symbols":)" +
                                           std::string(symbols) + "}}");
    }
    vk_test::CallAnswer subscribe(std::string_view panel, std::string_view symbols) {
        return command("md_greeks_subscribe_symbols", panel, symbols);
    }
    vk_test::CallAnswer unsubscribe(std::string_view panel, std::string_view symbols) {
        return command("md_greeks_unsubscribe_symbols", panel, symbols);
    }
    // Here the dto is the source itself and `visible` stands beside it, unlike the other two
    // commands, whose dto wraps source and symbols.
    vk_test::CallAnswer set_visibility(std::string_view panel, bool visible) {
        return call("md_greeks_set_visibility",
                    R"({"dto":)" + window_source(panel) + R"(,"visible":)" + (visible ? "true" : "false") + "}");
    }
};

TEST_F(GreeksCommands, SubscribeTheOptionsUnderThePanelAndTheirFutureOnceUnderItsUnderlyingSource) {
    EXPECT_EQ(subscribe("chain1", "[\"" + call_560 + "\",\"" + put_560 + "\"]"), success);
    // Both options are written on the June future, so it is asked for once, after the options.
    EXPECT_EQ(sent(), (Bodies{md_action("sub", chain1, "[\"" + call_560 + "\",\"" + put_560 + "\"]"),
                              md_action("sub", chain1 + ":underlying", "[\"" + future_jun + "\"]")}));
    EXPECT_TRUE(greeks_held("KMX\\au_o\\202606C560"));
    // A second panel sends nothing upstream; the first's release neither, while the second holds them.
    EXPECT_EQ(subscribe("chain2", "[\"" + call_560 + "\",\"" + put_560 + "\"]"), success);
    // The second panel still holds both options and, through them, the future, so the worker isn't
    // told.
    EXPECT_EQ(unsubscribe("chain1", "[\"" + call_560 + "\",\"" + put_560 + "\"]"), success);
    EXPECT_EQ(sent().size(), 2u);
    // The panels took turns: the last holder's release goes under the keys the worker holds them by.
    EXPECT_EQ(unsubscribe("chain2", "[\"" + call_560 + "\",\"" + put_560 + "\"]"), success);
    EXPECT_EQ(sent(2), (Bodies{md_action("unsub", chain1, "[\"" + call_560 + "\",\"" + put_560 + "\"]"),
                               md_action("unsub", chain1 + ":underlying", "[\"" + future_jun + "\"]")}));
    EXPECT_FALSE(greeks_held("KMX\\au_o\\202606C560"));
}

TEST_F(GreeksCommands, KeepTheFutureWhileAnotherOptionOfThePanelIsWrittenOnIt) {
    // Three options on two futures still make two requests: one with the options, one with both
    // futures.
    ASSERT_EQ(subscribe("chain1", "[\"" + call_560 + "\",\"" + put_560 + "\",\"" + call_564 + "\"]"), success);
    const auto subscribed_bodies = sent();
    ASSERT_EQ(subscribed_bodies.size(), 2u);
    // Takes away the June call and the July call. July's future loses its only option, while
    // June's is still needed by the put.
    EXPECT_EQ(unsubscribe("chain1", "[\"" + call_560 + "\",\"" + call_564 + "\"]"), success);
    EXPECT_EQ(sent(2), (Bodies{md_action("unsub", chain1, "[\"" + call_560 + "\",\"" + call_564 + "\"]"),
                               md_action("unsub", chain1 + ":underlying", "[\"" + future_jul + "\"]")}))
        << "the June future stays: the put is written on it";
    EXPECT_EQ(unsubscribe("chain1", "[\"" + put_560 + "\"]"), success);
    // The first four bodies are the two subscriptions and the two releases above.
    EXPECT_EQ(sent(4), (Bodies{md_action("unsub", chain1, "[\"" + put_560 + "\"]"),
                               md_action("unsub", chain1 + ":underlying", "[\"" + future_jun + "\"]")}));
}

TEST_F(GreeksCommands, SubscribeOnlyTheOptionWhenItsProductNamesNoUnderlying) {
    // A product with a blank underlying name, an unknown product and an id without separators.
    // Their prices are still subscribed together; they just bring no request for a future.
    EXPECT_EQ(subscribe("chain1", R"(["KMX\\bare_o\\202606C1","X\\unknown\\1","no-parts"])"), success);
    EXPECT_EQ(sent(), (Bodies{md_action("sub", chain1, R"(["KMX\\bare_o\\202606C1","X\\unknown\\1","no-parts"])")}));
    // An empty list succeeds and sends nothing, so the count below stays at 1.
    EXPECT_EQ(subscribe("chain1", "[]"), success);
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(GreeksCommands, TakeBackAFailedSubscriptionWhole) {
    // The two refusals fail at different depths: the first at the options' request, the second
    // after the options were accepted, when their future is asked for.
    for (auto refusal : {vk_test::PriceAnswer::refuse_all, vk_test::PriceAnswer::refuse_underlyings}) {
        // The worker reads this when a request arrives, so it has to be set before the command is
        // called.
        answer = refusal;
        const auto before = sent().size();
        const auto failed = subscribe("chain1", "[\"" + call_560 + "\"]");
        EXPECT_EQ(failed.kind, vk_test::CallAnswer::Kind::rejected) << failed.json;
        // The worker's own error code reaches the caller.
        EXPECT_TRUE(failed.json.starts_with(R"({"errorCode":"MD1001")")) << failed.json;
        EXPECT_FALSE(greeks_held("KMX\\au_o\\202606C560"));
        // Only in this case had the worker accepted something to undo. The release goes under the
        // panel's plain source, without the suffix that this mode refuses, so the worker accepts
        // it.
        if (refusal == vk_test::PriceAnswer::refuse_underlyings) {
            EXPECT_EQ(sent(before).back(), md_action("unsub", chain1, "[\"" + call_560 + "\"]"))
                << "the option's subscription released";
        }
    }
    // Nothing is left held: the next subscription is a new one.
    answer = vk_test::PriceAnswer::ok;
    const auto before = sent().size();
    EXPECT_EQ(subscribe("chain1", "[\"" + call_560 + "\"]"), success);
    // Had the failed attempts left a hold behind, this subscription would have found the contract
    // already held and sent less.
    EXPECT_EQ(sent(before), (Bodies{md_action("sub", chain1, "[\"" + call_560 + "\"]"),
                                    md_action("sub", chain1 + ":underlying", "[\"" + future_jun + "\"]")}));
}

TEST_F(GreeksCommands, HidingReleasesWhatOnlyThatPanelHeldAndShowingSubscribesNothing) {
    // chain1 holds the June and July calls and chain2 the July call too, so only June depends on
    // chain1 alone.
    ASSERT_EQ(subscribe("chain1", "[\"" + call_560 + "\",\"" + call_564 + "\"]"), success);
    ASSERT_EQ(subscribe("chain2", "[\"" + call_564 + "\"]"), success);
    const auto before = sent().size();
    // Showing a panel that is already subscribed sends nothing.
    EXPECT_EQ(set_visibility("chain1", true), success);
    EXPECT_EQ(sent().size(), before);
    EXPECT_EQ(set_visibility("chain1", false), success);
    // The July call and its future are missing here because chain2 still holds them.
    EXPECT_EQ(sent(before), (Bodies{md_action("unsub", chain1, "[\"" + call_560 + "\"]"),
                                    md_action("unsub", chain1 + ":underlying", "[\"" + future_jun + "\"]")}));
    EXPECT_FALSE(greeks_held("KMX\\au_o\\202606C560"));
    EXPECT_TRUE(greeks_held("KMX\\au_o\\202607C564"));
    EXPECT_EQ(set_visibility("chain1", true), success);
    // The two extra bodies are the releases from hiding; showing the panel again doesn't bring its
    // subscriptions back.
    EXPECT_EQ(sent().size(), before + 2);
}

TEST_F(GreeksCommands, RefuseABadSourceAndRecordNothing) {
    // The window source lacks its subId, the panel id, so no complete source id can be formed.
    const auto no_panel = call("md_greeks_subscribe_symbols",
                               R"({"dto":{"source":{"kind":"window","source":"main","primaryId":"dock1"},"symbols":[")" +
                                   call_560 + R"("]}})");
    EXPECT_EQ(no_panel, vk_test::rejected(R"({"errorCode":"MD3002","errorMsg":"window source id must include both )"
                                          R"(dockview key and panel id","errorAction":"CONTACT_SUPPORT","errorFields":[]})"));
    // The source is checked even though the symbol list is empty; an empty list is no way round a
    // bad source.
    const auto no_task_id =
        call("md_greeks_unsubscribe_symbols", R"({"dto":{"source":{"kind":"task","source":"surface"},"symbols":[]}})");
    EXPECT_TRUE(no_task_id.json.starts_with(R"({"errorCode":"MD3003","errorMsg":"task source id is missing task id")"))
        << no_task_id.json;
    // This fails while the arguments are being read, before the command runs, so the rejection is
    // a plain JSON string and not an error object with a code.
    const auto capital = call("md_greeks_set_visibility", R"({"dto":{"kind":"Window","source":"main"},"visible":false})");
    EXPECT_EQ(capital, vk_test::rejected("\"invalid args `dto` for command `md_greeks_set_visibility`: unknown variant "
                                         "`Window`, expected `window` or `task` in `dto.kind`\""));
    // Covers the three calls together: a refusal comes before anything is sent to the worker.
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(greeks_held("KMX\\au_o\\202606C560"));
}

TEST_F(GreeksCommands, AClosedWindowReleasesItsPanelsUnderlyingSources) {
    ASSERT_EQ(subscribe("chain1", "[\"" + call_560 + "\"]"), success);
    const auto before = sent().size();
    ASSERT_TRUE(release_window("main"));
    // The panel's own source is emptied by a reset that names no symbols, but the derived source
    // is released by naming its future.
    EXPECT_EQ(sent(before), (Bodies{md_action("reset", chain1, "[]"),
                                    md_action("unsub", chain1 + ":underlying", "[\"" + future_jun + "\"]")}))
        << "the panel's prices with the window's, then its future";
    EXPECT_FALSE(greeks_held("KMX\\au_o\\202606C560"));
}

// The price listener's handler hands the option's tick to the greeks workers, which price it
// on its future's last price.
TEST_F(GreeksCommands, AnOptionTickAfterItsFuturesBringsOneGreeksEvent) {
    const std::string far_call = R"(KMX\\au_o\\209912C560)";
    // The option must be held before its tick comes, since ticks of contracts nobody holds give no
    // greeks.
    ASSERT_EQ(subscribe("chain1", "[\"" + far_call + "\"]"), success);
    // The future goes first: an option tick without an underlying price gives nothing. Its mid is
    // 561.2.
    tick("KMX\\au\\209912", 561.0, 561.4);
    tick("KMX\\au_o\\209912C560", 2.0, 2.2);
    // The greeks workers run beside the test, so the event is waited for, up to 20 seconds.
    ASSERT_TRUE(vk_test::eventually([&] { return !events_on("trade:md:greeks").empty(); }, 20s));
    const auto& queue = app.state().get<state::GreeksWorkQueueState>();
    // The event alone doesn't show that the job has ended. Once it is counted as processed, the
    // number of events checked below is settled.
    ASSERT_TRUE(vk_test::eventually([&] { return queue.stats_snapshot().ticks_processed == 1; }, 20s));
    const auto found = events_on("trade:md:greeks");
    ASSERT_EQ(found.size(), 1u);
    // Keys come in alphabetical order, which puts greeks before kind and asof_epoch_ms first
    // inside it.
    EXPECT_TRUE(found[0].starts_with(R"({"greeks":{"asof_epoch_ms":)")) << found[0];
    EXPECT_NE(found[0].find(R"("option_price":2.1,)"), std::string::npos) << found[0];
    EXPECT_NE(found[0].find(R"("kind":"trade-md-greeks-update")"), std::string::npos) << found[0];
    // Two ticks were handed in, but only the option's was queued.
    EXPECT_EQ(queue.stats_snapshot().ticks_received, 1u) << "the future's tick is no greeks job";
}

}  // namespace
