// Market-data source keys both ways, the records the pages send them in, and the counting
// of symbols per source.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/dtos/marketdata_dtos/market_data_dtos.hpp"
#include "desktop/state/broker_state/market_data_subscriptions.hpp"

namespace {

using namespace vozira_kelvo;
using domain::marketdata_dm::MarketDataSourceId;
using domain::marketdata_dm::MarketDataSourceType;
using dtos::marketdata_dtos::MarketDataSourceIdDto;
using dtos::marketdata_dtos::MarketDataSubRequestDto;
using dtos::marketdata_dtos::MarketDataSurfaceSubRequestDto;
using std::nullopt;
namespace json = vozira_shared::json;

constexpr auto window = MarketDataSourceType::window;
constexpr auto task = MarketDataSourceType::task;

// "CODE message", or the key.
template <class T>
std::string outcome(const vozira_shared::Result<T, vozira_shared::error::ApiError>& result) {
    // Puts the code in front of the message so that one string comparison covers both. A key is
    // shown as it is; another result type just becomes "ok", as it cannot be returned as text.
    if (!result) return result.error().error_code + " " + result.error().error_msg;
    if constexpr (std::is_same_v<T, std::string>) return *result;
    else return "ok";
}

// The order of the checks decides the message when several members are missing. For a window, an
// empty label comes first, then an absent id, then an empty one. For a task, an absent id is
// reported ahead of an empty name, and an empty name ahead of an empty id.
TEST(MarketDataSourceKey, IsBuiltFromTheIdentityOrNamesTheFirstMissingMember) {
    struct Case {
        MarketDataSourceId id;
        std::string key_or_error;
    };
    // Absent and empty are different cases: without a panel id a window gets the message asking
    // for both ids, with an empty one the message naming the panel id. A task's fourth member is
    // left out of its key, whatever it holds.
    const std::vector<Case> cases{
        {{window, "main", "dashboard", "watchlist-1"}, "window:main:dashboard:watchlist-1"},
        {{task, "options-chain", "42", "ignored"}, "task:options-chain:42"},
        {{task, "options-chain", "42", nullopt}, "task:options-chain:42"},
        {{window, "main", "dashboard", nullopt}, "MD3002 window source id must include both dockview key and panel id"},
        {{window, "main", "", nullopt}, "MD3002 window source id must include both dockview key and panel id"},
        {{window, "main", nullopt, "p1"}, "MD3002 window source id must include both dockview key and panel id"},
        {{window, "main", "dashboard", ""}, "MD3002 window source id is missing panel id"},
        {{window, "main", "", "p1"}, "MD3002 window source id is missing dockview key"},
        {{window, "", nullopt, nullopt}, "MD3002 window source id is missing window label"},
        {{window, "", "dashboard", "p1"}, "MD3002 window source id is missing window label"},
        {{task, "", nullopt, nullopt}, "MD3003 task source id is missing task id"},
        {{task, "", "42", nullopt}, "MD3003 task source id is missing task name"},
        {{task, "chain", "", nullopt}, "MD3003 task source id is missing task id"},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(outcome(id.to_source_id()), expected) << expected;
    // The specific message replaces the catalogue's, and with it the key; the action stays.
    auto failed = MarketDataSourceId{window, "", nullopt, nullopt}.to_source_id();
    EXPECT_EQ(failed.error().error_key, nullopt);
    EXPECT_EQ(failed.error().error_action, "CONTACT_SUPPORT");
}

// A key is accepted with exactly four segments for a window and three for a task, and the kind
// must be in lower case. Another number of segments is reported as an invalid kind, even for
// "window"; an empty segment in a key of the right length names the missing member.
TEST(MarketDataSourceKey, ParsesBackOrSaysWhatIsWrong) {
    struct Case {
        std::string key;
        std::string identity_or_error;
    };
    // Writes "-" for an absent member, so that absent and empty look different in a failed
    // comparison.
    auto shown = [](const MarketDataSourceId& id) {
        return std::string(json::wire_string(id.kind)) + "|" + id.source + "|" + id.primary_id.value_or("-") + "|" +
               id.sub_id.value_or("-");
    };
    const std::vector<Case> cases{
        {"window:main:dashboard:watchlist-1", "window|main|dashboard|watchlist-1"},
        {"task:options-chain:42", "task|options-chain|42|-"},
        {"", "MD3001 empty market data source id provided"},
        {"window:main::p1", "MD3002 window source id is missing dockview key"},
        {"window::d:p1", "MD3002 window source id is missing window label"},
        {"window:main:d:", "MD3002 window source id is missing panel id"},
        {"task::42", "MD3003 task source id is missing task name"},
        {"task:chain:", "MD3003 task source id is missing task id"},
        {"window:main:dashboard", "MD3004 unknown or invalid market data source kind 'window'"},
        {"task:a:b:c", "MD3004 unknown or invalid market data source kind 'task'"},
        {"Window:a:b:c", "MD3004 unknown or invalid market data source kind 'Window'"},
        {"abc", "MD3004 unknown or invalid market data source kind 'abc'"},
        {"window:main:dashboard:p1:underlying", "MD3004 unknown or invalid market data source kind 'window'"},
        {":a:b", "MD3004 unknown or invalid market data source kind ''"},
    };
    for (const auto& [key, expected] : cases) {
        auto parsed = MarketDataSourceId::parse(key);
        // The identity is printed when the key parsed, otherwise the error, so both kinds of case
        // fit in one table.
        EXPECT_EQ(parsed ? shown(*parsed) : outcome(parsed), expected) << key;
    }
    // Building and parsing must be each other's reverse, since keys are stored as text and read
    // back into identities.
    const MarketDataSourceId id{window, "main", "dashboard", "watchlist-1"};
    EXPECT_EQ(*MarketDataSourceId::parse(*id.to_source_id()), id);
}

// The label decides which sources a window's clean-up drops, so a key that `parse` refuses must
// have none. "window:main2:..." has to give "main2": a comparison by prefix alone would count it
// to "main".
TEST(MarketDataSourceKey, NamesAWindowSourceExactlyAsParseReadsIt) {
    struct Case {
        std::string key;
        std::optional<std::string_view> label;
    };
    for (const auto& [key, label] : std::vector<Case>{{"window:main:dashboard:p1", "main"},
                                                      {"window:main2:dashboard:p1", "main2"},
                                                      {"task:main:7", nullopt},
                                                      {"window:main:dashboard:p1:underlying", nullopt},
                                                      {"window:a:b:c:d", nullopt},
                                                      {"window::b:c", nullopt},
                                                      {"window:main::p1", nullopt},
                                                      {"window:main:d:", nullopt},
                                                      {"window:main:d", nullopt},
                                                      {"window:main", nullopt},
                                                      {"Window:main:d:p", nullopt}})
        EXPECT_EQ(domain::marketdata_dm::window_label_of(key), label) << key;
}

// ---- The records the pages send ----

template <class T>
std::string read_outcome(const std::string& text) {
    // Repeated members must survive the parsing, because they are refused in the reading step: the
    // "duplicate field" cases below depend on it.
    auto parsed = json::parse(text, json::RepeatedKeys::remembered);  // as the shells parse page calls
    // The prefix keeps broken JSON apart from a well-formed text that does not fit the record.
    if (!parsed) return "parse: " + parsed.error().full_text();
    auto read = json::read_value<T>(*parsed);
    return read ? "ok" : read.error().full_text();
}

TEST(MarketDataSourceRecords, AreReadByKeyOrByPosition) {
    // The unknown member "other" is passed over, and the text written back further down no longer
    // has it.
    auto dto = json::read_value<MarketDataSourceIdDto>(
        *json::parse(R"({"kind":"window","source":"main","primaryId":"dashboard","subId":"p1","other":1})"));
    ASSERT_TRUE(dto);
    EXPECT_EQ(dto->into_domain(), (MarketDataSourceId{window, "main", "dashboard", "p1"}));
    // Records may also come as arrays, with the members in order of declaration, nested ones
    // included. A null in the place of an optional member reads as absent.
    auto positional = json::read_value<MarketDataSubRequestDto>(*json::parse(R"([["task","chain","42",null],["X"]])"));
    ASSERT_TRUE(positional);
    EXPECT_EQ(positional->source.into_domain(), (MarketDataSourceId{task, "chain", "42", nullopt}));
    EXPECT_EQ(positional->symbols, std::vector<std::string>{"X"});
    // The reader checks the shape alone. Which ids a kind needs is decided when the key is built,
    // so this record is read and then refused with the MD3002 error.
    auto without_ids = json::read_value<MarketDataSourceIdDto>(*json::parse(R"({"kind":"window","source":"main"})"));
    ASSERT_TRUE(without_ids) << "accepted; refused only when its key is built";
    EXPECT_EQ(outcome(without_ids->into_domain().to_source_id()),
              "MD3002 window source id must include both dockview key and panel id");
    EXPECT_EQ(json::write_text(*dto), R"({"kind":"window","source":"main","primaryId":"dashboard","subId":"p1"})");

    struct Case {
        std::string text;
        std::string error;
    };
    // The optional ids may be left out of an object, as the last record showed, but not of an
    // array, where each place must be filled: three elements are too few and five too many.
    for (const auto& [text, error] : std::vector<Case>{
             {R"({"kind":"Window","source":"main"})", "unknown variant `Window`, expected `window` or `task`"},
             {R"({"kind":"window"})", "missing field `source`"},
             {R"({"kind":"task","source":"chain","kind":"window","primaryId":"1"})", "duplicate field `kind`"},
             {R"(["window","main","d"])", "invalid length 3, expected struct MarketDataSourceIdDto with 4 elements"},
             {R"(["window","main","d","p",1])", "invalid length 5, expected fewer elements in array"},
             {R"("window:main:d:p")", "invalid type: string \"window:main:d:p\", expected struct MarketDataSourceIdDto"},
         })
        EXPECT_EQ(read_outcome<MarketDataSourceIdDto>(text), error) << text;
    EXPECT_EQ(read_outcome<MarketDataSubRequestDto>(R"({"source":{"kind":"task","source":"t","primaryId":"1"}})"),
              "missing field `symbols`");
    EXPECT_EQ(read_outcome<MarketDataSubRequestDto>(
                  R"({"source":{"kind":"task","source":"t","primaryId":"1"},"symbols":["A"],"symbols":["B"]})"),
              "duplicate field `symbols`");
    // An empty array is a record without elements, not an empty request, and so is refused for its
    // length.
    EXPECT_EQ(read_outcome<MarketDataSubRequestDto>(R"([])"),
              "invalid length 0, expected struct MarketDataSubRequestDto with 2 elements");
    // Object and array forms may be mixed: here the source is an array and its item an object. The
    // call after it shows that the item's array form needs its third element.
    EXPECT_EQ(read_outcome<MarketDataSurfaceSubRequestDto>(
                  R"({"source":["task","t","1",null],"items":[{"exchange":"KMX","product":"cu","optionKind":"put"}]})"),
              "ok");
    EXPECT_EQ(read_outcome<MarketDataSurfaceSubRequestDto>(
                  R"({"source":["task","t","1",null],"items":[["KMX","cu"]]})"),
              "invalid length 2, expected struct MarketDataSurfaceSubItemDto with 3 elements");
}

// ---- Counting ----

using state::MarketDataSubscriptions;
using state::SubscriptionDelta;
using Symbols = std::vector<std::string>;

// The order in which symbols are handed back is not promised, so the tests compare sorted lists.
Symbols sorted(Symbols symbols) {
    std::sort(symbols.begin(), symbols.end());
    return symbols;
}

// The symbols released, whatever key each goes under.
Symbols released(const std::vector<state::SymbolRequest>& requests) {
    Symbols symbols;
    for (const auto& request : requests) symbols.insert(symbols.end(), request.symbols.begin(), request.symbols.end());
    return sorted(symbols);
}

// Panels made here share the second id "dashboard" and differ in window label and panel id:
// `panel("main", "a")` has the key "window:main:dashboard:a".
MarketDataSourceId panel(std::string label, std::string id) { return {window, std::move(label), "dashboard", std::move(id)}; }

// Drives the counting directly, with no worker behind it. The helpers give the symbols a worker
// would have to be told about, so an empty list means that the change stays inside the program.
class Counting : public testing::Test {
protected:
    // Gives the symbols that had no holder before. Adding must not release anything, which is
    // checked along the way.
    Symbols added(const MarketDataSourceId& source, Symbols symbols) {
        auto delta = subscriptions.add_symbols(source, symbols);
        EXPECT_TRUE(delta);
        EXPECT_TRUE(delta->unsubscribe.empty());
        return sorted(delta->subscribe);
    }
    // Gives the symbols whose last holder let go, without the keys they go under; tests that care
    // about the key call `remove_symbols` themselves.
    Symbols removed(const MarketDataSourceId& source, Symbols symbols) {
        auto delta = subscriptions.remove_symbols(source, symbols);
        EXPECT_TRUE(delta);
        EXPECT_TRUE(delta->subscribe.empty());
        return released(delta->unsubscribe);
    }
    // Hiding is read like a removal: what comes back are the symbols nobody else holds. The source
    // must be valid, as the result is used unchecked.
    Symbols hidden(const MarketDataSourceId& source) { return released(subscriptions.set_visible(source, false)->unsubscribe); }

    MarketDataSubscriptions subscriptions;
    const MarketDataSourceId a = panel("main", "a");
    const MarketDataSourceId b = panel("main", "b");
};

TEST_F(Counting, OnlyTheFirstHolderAndTheLastReleaseCount) {
    // A symbol named twice in one list counts once: a single removal by A later takes its hold
    // away.
    EXPECT_EQ(added(a, {"X", "X"}), Symbols{"X"});
    EXPECT_EQ(subscriptions.holders("X"), 1u);
    EXPECT_EQ(added(b, {"X"}), Symbols{});
    EXPECT_EQ(subscriptions.holders("X"), 2u);
    // B still holds X, so its count drops from 2 to 1 and nothing is released. B's own removal
    // then brings it to 0 and releases X.
    EXPECT_EQ(removed(a, {"X"}), Symbols{});
    EXPECT_EQ(subscriptions.holders("X"), 1u);
    EXPECT_EQ(removed(b, {"X"}), Symbols{"X"});
    EXPECT_EQ(subscriptions.holders("X"), 0u);

    EXPECT_EQ(added(a, {"X", "Y"}), (Symbols{"X", "Y"}));
    // A already holds Y, so Z alone is new. Counting Y again would leave a hold behind that one
    // removal could not undo.
    EXPECT_EQ(added(a, {"Y", "Z"}), Symbols{"Z"});
    EXPECT_EQ(removed(a, {"Q"}), Symbols{});
    // B went away with its last symbol above. Its request must not take X from A, whose hold is
    // checked next.
    EXPECT_EQ(removed(b, {"X"}), Symbols{}) << "an unknown source changes nothing";
    EXPECT_EQ(subscriptions.holders("X"), 1u);
    // The delta names the key the request has to go under, in the form `to_source_id` builds.
    EXPECT_EQ(subscriptions.add_symbols(a, {"W"})->source_id, "window:main:dashboard:a");
}

// A panel may announce itself before it has symbols. Such a source counts as present, so a
// window's clean-up finds and drops it, until an empty removal takes it out.
TEST_F(Counting, AnEmptyListKeepsASourceUntilItRemovesAnEmptyList) {
    EXPECT_EQ(added(a, {}), Symbols{});
    EXPECT_TRUE(subscriptions.has_source("window:main:dashboard:a"));
    EXPECT_EQ(removed(a, {}), Symbols{});
    EXPECT_FALSE(subscriptions.has_source("window:main:dashboard:a"));
    EXPECT_EQ(added(a, {}), Symbols{});
    // The clean-up lists the source although it holds nothing, because `dropped` names sources and
    // not symbols.
    EXPECT_EQ(subscriptions.clear_window_sources("main").dropped, Symbols{"window:main:dashboard:a"});
}

TEST_F(Counting, HidingDropsTheSourceAndShowingChangesNothing) {
    added(a, {"X", "Y"});
    added(b, {"Y"});
    // Y stays because B holds it. Hiding A a second time finds no source and releases nothing.
    EXPECT_EQ(hidden(a), Symbols{"X"});
    EXPECT_EQ(hidden(a), Symbols{});
    // The symbols are forgotten on hiding, so showing has nothing to bring back: the delta is
    // empty, and the page has to subscribe anew.
    auto shown = subscriptions.set_visible(a, true);
    EXPECT_EQ(*shown, (SubscriptionDelta{"window:main:dashboard:a", {}, {}}));
    EXPECT_EQ(subscriptions.holders("X"), 0u);
    EXPECT_EQ(subscriptions.holders("Y"), 1u);
}

TEST_F(Counting, AnInvalidSourceChangesNothing) {
    const MarketDataSourceId no_panel{window, "main", "dashboard", nullopt};
    // The identity is checked in both directions, even for showing, which would change nothing
    // anyway.
    for (bool visible : {true, false}) EXPECT_EQ(subscriptions.set_visible(no_panel, visible).error().error_code, "MD3002");
    EXPECT_EQ(subscriptions.add_symbols(no_panel, {"X"}).error().error_code, "MD3002");
    EXPECT_EQ(subscriptions.remove_symbols({task, "t", nullopt, nullopt}, {"X"}).error().error_code, "MD3003");
    EXPECT_EQ(subscriptions.holders("X"), 0u);
    // The key a careless build would produce from an absent panel id; no source may have been
    // stored under it.
    EXPECT_FALSE(subscriptions.has_source("window:main:dashboard:"));
}

TEST_F(Counting, AWindowCleanUpDropsThatWindowsPanelsOnly) {
    const MarketDataSourceId other_window = panel("main2", "p1");
    // A task whose name equals the window's label, to show that the kind is looked at and not just
    // the second segment.
    const MarketDataSourceId same_name_task{task, "main", "7", nullopt};
    added(a, {"X", "Y"});
    added(other_window, {"Y"});
    added(same_name_task, {"Z"});
    // Added by its key, as a key of five segments cannot be built from an identity. It names no
    // window source, so the clean-up must leave it alone.
    subscriptions.add_to_key("window:main:dashboard:p1:underlying", {"U"});
    // The clearance lists the dropped source and the symbols others still hold. X is in neither
    // handover nor release: A owned it, nobody else holds it, and it goes with A.
    EXPECT_EQ(subscriptions.clear_window_sources("main"),
              (state::WindowClearance{{"window:main:dashboard:a"}, {{"window:main2:dashboard:p1", {"Y"}}}}))
        << "Y was subscribed under the closed panel's key: the other window's panel takes it over";
    EXPECT_EQ(subscriptions.holders("X"), 0u);
    EXPECT_EQ(subscriptions.holders("Y"), 1u);
    EXPECT_EQ(subscriptions.holders("Z"), 1u);
    EXPECT_EQ(subscriptions.holders("U"), 1u);
    // Nothing of the window is left, so a repeated clean-up is empty and harmless.
    EXPECT_EQ(subscriptions.clear_window_sources("main"), state::WindowClearance{});
    subscriptions.clear();
    EXPECT_EQ(added(other_window, {"Y"}), Symbols{"Y"}) << "after clear a held symbol counts as new";
}

// A window's clean-up drops the sources its panels hold at that moment: not those hidden,
// emptied or taken back before, and again those subscribed after an earlier clean-up.
TEST_F(Counting, AWindowCleanUpDropsTheSourcesItsPanelsHoldThen) {
    // C, D and E each lose their one symbol in another way before the clean-up: hidden, removed,
    // and taken back after a failed subscription. Just A, with Z, and B, with X and Y, are left to
    // drop.
    const MarketDataSourceId c = panel("main", "c");
    const MarketDataSourceId d = panel("main", "d");
    const MarketDataSourceId e = panel("main", "e");
    added(a, {"X"});
    added(b, {"X", "Y"});
    removed(a, {"X"});  // A still owns X at the worker, B holds it: both go, so nobody takes it over
    added(a, {"Z"});
    added(c, {"W"});
    hidden(c);
    added(d, {"V"});
    removed(d, {"V"});
    added(e, {"U"});
    subscriptions.revoke_failed_sub("window:main:dashboard:e", {"U"});
    auto clearance = subscriptions.clear_window_sources("main");
    EXPECT_EQ(sorted(clearance.dropped), (Symbols{"window:main:dashboard:a", "window:main:dashboard:b"}));
    // X is owned by A and held by B, but both belong to the closing window, so there is nobody to
    // hand it to.
    EXPECT_EQ(clearance.handovers, std::vector<state::SymbolRequest>{});
    for (const auto* symbol : {"U", "V", "W", "X", "Y", "Z"}) EXPECT_EQ(subscriptions.holders(symbol), 0u) << symbol;
    EXPECT_EQ(subscriptions.clear_window_sources("main"), state::WindowClearance{});
    // The clean-up does not bar a window from subscribing again: C counts as new and the next
    // clean-up drops it.
    EXPECT_EQ(added(c, {"W"}), Symbols{"W"});
    EXPECT_EQ(subscriptions.clear_window_sources("main").dropped, Symbols{"window:main:dashboard:c"});
}

// Panels that subscribed first and let go while a pop-out still showed the symbols own them
// at the worker: the pop-out's close releases them under those keys, which no reset covers.
TEST_F(Counting, AWindowCleanUpReleasesUnderTheirOwnersKeysTheSymbolsOthersLetGoOfFirst) {
    // The order of the three additions sets the owners: X and Y belong to A, W to B, and Z, which
    // nobody had before, to the pop-out.
    const MarketDataSourceId popup = panel("popup", "p");
    added(a, {"X", "Y"});
    added(b, {"W"});
    added(popup, {"X", "Y", "W", "Z"});
    // Letting go does not end ownership. The worker still has X and Y under A's key, so the count
    // has to remember that key for the later release.
    EXPECT_EQ(hidden(a), Symbols{}) << "the pop-out still shows X and Y";
    EXPECT_EQ(removed(b, {"W"}), Symbols{});
    auto clearance = subscriptions.clear_window_sources("popup");
    EXPECT_EQ(clearance.dropped, Symbols{"window:popup:dashboard:p"});
    EXPECT_EQ(clearance.handovers, std::vector<state::SymbolRequest>{});
    // Gathered by owner and sorted, since neither the order of the releases nor that of their
    // symbols is promised.
    std::map<std::string, Symbols> by_owner;
    for (const auto& release : clearance.released) by_owner[release.source_id] = sorted(release.symbols);
    EXPECT_EQ(by_owner, (std::map<std::string, Symbols>{{"window:main:dashboard:a", {"X", "Y"}},
                                                       {"window:main:dashboard:b", {"W"}}}))
        << "Z, the pop-out's own, goes with its reset";
    for (const auto* symbol : {"W", "X", "Y", "Z"}) EXPECT_EQ(subscriptions.holders(symbol), 0u) << symbol;
    // X must count as unheld after the release; if it still counted as held, A would wait for
    // prices nobody had asked for.
    EXPECT_EQ(added(a, {"X"}), Symbols{"X"}) << "asked of the worker again";
}

TEST_F(Counting, AFailedSubscriptionIsTakenBackForItsSender) {
    // A is the first holder of the three and so the one whose key they were sent under.
    added(a, {"X", "Y", "K"});
    // While the "sub" of X, Y and K is under way, B takes Y and K, and A drops K.
    added(b, {"Y", "K"});
    removed(a, {"K"});
    // All three failed for A's key, so all three are released, K included although A has dropped
    // it. B relied on that subscription for K and Y and gets them handed over under its own key; X
    // has no other holder and is gone.
    auto revoked = subscriptions.revoke_failed_sub("window:main:dashboard:a", {"X", "Y", "K"});
    EXPECT_EQ(sorted(revoked.released), (Symbols{"K", "X", "Y"}));
    ASSERT_EQ(revoked.handovers.size(), 1u);
    EXPECT_EQ(revoked.handovers[0].source_id, "window:main:dashboard:b");
    EXPECT_EQ(sorted(revoked.handovers[0].symbols), (Symbols{"K", "Y"}));
    EXPECT_EQ(subscriptions.holders("X"), 0u);
    EXPECT_EQ(subscriptions.holders("Y"), 1u);
    // A had X and Y left, and both were taken back, so the source itself goes as well.
    EXPECT_FALSE(subscriptions.has_source("window:main:dashboard:a"));
    EXPECT_EQ(added(a, {"X"}), Symbols{"X"}) << "the next subscription asks the worker again";
    // A failure reported for a source that is not known changes nothing.
    EXPECT_EQ(subscriptions.revoke_failed_sub("window:main:dashboard:zz", {"X"}), state::RevokedSubscription{});
    // B owns Y now: its release goes under its own key.
    EXPECT_EQ(subscriptions.remove_symbols(b, {"Y"})->unsubscribe,
              (std::vector<state::SymbolRequest>{{"window:main:dashboard:b", {"Y"}}}));
}

// The worker knows a symbol under the key of its first subscriber. A release under another key
// would not match it, so the owner's key is kept even after the owner has let go.
TEST_F(Counting, TheLastReleaseGoesUnderTheKeyTheSymbolWasSubscribedUnder) {
    added(a, {"X"});
    added(b, {"X"});
    removed(a, {"X"});
    // B is the last to let go, yet the release carries A's key, because A was the first to add X.
    EXPECT_EQ(subscriptions.remove_symbols(b, {"X"})->unsubscribe,
              (std::vector<state::SymbolRequest>{{"window:main:dashboard:a", {"X"}}}));
    // An owner that let go of a symbol still owns it at the worker: its window's clean-up
    // hands it over to the panel still holding it.
    const MarketDataSourceId popup = panel("popup", "p");
    // The pop-out comes first for Y and Z and so owns both; B joins on Y.
    added(popup, {"Y", "Z"});
    added(b, {"Y"});
    removed(popup, {"Y"});
    // Y is handed over to B, though the pop-out no longer holds it. Z is not listed, as it has no
    // other holder and goes with the pop-out's key.
    EXPECT_EQ(subscriptions.clear_window_sources("popup"),
              (state::WindowClearance{{"window:popup:dashboard:p"}, {{"window:main:dashboard:b", {"Y"}}}}));
    // After the handover B is the one holder of Y, so hiding it releases the symbol.
    EXPECT_EQ(released(subscriptions.set_visible(b, false)->unsubscribe), Symbols{"Y"});
}

}  // namespace
