// The strategy-contract cache on a clock of the test's own: its freshness, the one load in
// flight, the generation that keeps an overtaken load from storing, and the patches of
// acknowledged changes.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "desktop/state/broker_state/strategy_contract_state.hpp"
#include "tests/desktop/strategy_contract_fixture.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using vozira_kelvo::state::StrategyContractSnapshot;
using vozira_kelvo::state::StrategyContractState;
using vk_test::spread;
using vk_test::StrategyContract;
using vk_test::StrategyContractList;

// Exercises the cache directly, with no messaging: lists go in through replace_if_generation,
// acknowledged changes through upsert, replace_contract and remove_keys, and the outcome is read
// back from snapshot and generation. Time moves only when a test advances the clock. Tests driven
// by a table build a new cache for each row, so no row sees what another left behind. A change
// carries the generation at which it was asked for, so a test that wants it patched in passes the
// current one. Contents are mostly compared as ordered key lists, because the place of an entry is
// part of what is expected.
std::vector<std::string> keys_of(const StrategyContractSnapshot& snapshot) {
    std::vector<std::string> keys;
    for (const auto& c : snapshot.contracts)
        keys.push_back(vozira_kelvo::state::strategy_contract_cache_key(c.contract_name, c.contract_date));
    return keys;
}

class StrategyContractCache : public ::testing::Test {
protected:
    // Has to be declared before the cache: the reader given to the cache points at this clock, and
    // members are built in declaration order and destroyed in reverse.
    vk_test::TestClock clock;
    StrategyContractState cache{clock.reader()};

    // Loads `contracts` as a list load whose generation still matches.
    void load(std::vector<StrategyContract> contracts, std::string group = "G1") {
        // An ASSERT in a helper returns from the helper only, so the calling test runs on after a
        // failed load.
        ASSERT_TRUE(cache.replace_if_generation(cache.generation(), {std::move(contracts), std::move(group)}));
    }
    std::vector<std::string> keys() { return keys_of(cache.snapshot()); }
};

TEST_F(StrategyContractCache, StartsEmptyAndStaysFreshForThirtySecondsAfterALoad) {
    // A default-constructed snapshot is what an empty cache hands out; later tests compare with it
    // to say that nothing is cached.
    EXPECT_EQ(cache.snapshot(), StrategyContractSnapshot{});
    EXPECT_EQ(cache.generation(), 0u);

    load({spread("SP1", "202512")});
    EXPECT_EQ(cache.generation(), 1u);
    // 29,999 ms and then 1 ms more make exactly 30,000 ms since the load, which pins the limit: a
    // list is fresh only while its age is below 30 s.
    clock.now += 29999ms;
    EXPECT_TRUE(cache.snapshot().is_fresh);
    clock.now += 1ms;
    const auto stale = cache.snapshot();
    EXPECT_FALSE(stale.is_fresh) << "at exactly 30 s the list is stale";
    EXPECT_EQ(stale.st_group, "G1") << "a stale list is still handed out";
    EXPECT_EQ(stale.contracts, std::vector<StrategyContract>{spread("SP1", "202512")});
}

TEST_F(StrategyContractCache, ALoadOfAnotherGenerationStoresNothing) {
    load({spread("SP1", "202512")}, "kept");
    const auto before = cache.snapshot();
    // The load above moved the generation from 0 to 1, so 0 stands for a fetch begun before it.
    // The refused store must leave the generation at 1 too.
    EXPECT_FALSE(cache.replace_if_generation(0, {{spread("SP2", "202601")}, "overtaken"}));
    EXPECT_EQ(cache.snapshot(), before);
    EXPECT_EQ(cache.generation(), 1u);

    const auto stored = cache.replace_if_generation(1, {{spread("SP2", "202601")}, "new"});
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->is_fresh);
    EXPECT_EQ(stored->st_group, "new");
    EXPECT_EQ(cache.generation(), 2u);
}

TEST_F(StrategyContractCache, ALoadedListKeepsOneEntryPerKeyTheLastAtTheFirstsPlace) {
    // Trimmed, the name " SP1\t" and the date "202512 " give the key SP1\202512, the same as the
    // first entry's. Four loaded contracts become three: the later value wins, but it stands at
    // the front, where its key was first met.
    load({spread("SP1", "202512", "first"), spread("SP2", "202601"), spread(" SP1\t", "202512 ", "last"),
          spread("SP1", "202601")});
    EXPECT_EQ(keys(), (std::vector<std::string>{"SP1\\202512", "SP2\\202601", "SP1\\202601"}));
    EXPECT_EQ(cache.snapshot().contracts.front().price_formula, "last");
    EXPECT_EQ(cache.snapshot().contracts.front().contract_name, " SP1\t") << "the contract is kept as loaded";
}

TEST_F(StrategyContractCache, ChangesWithoutACacheOnlyAdvanceTheGeneration) {
    // Storing this one contract in an empty cache would pass it off as the trader's whole list.
    // The three changes still raise the generation from 0 to 3.
    cache.upsert(spread("SP1", "202512"), cache.generation());
    cache.replace_contract("SP1", "202512", spread("SP2", "202512"), cache.generation());
    cache.remove_keys({"SP1\\202512"}, cache.generation());
    EXPECT_EQ(cache.snapshot(), StrategyContractSnapshot{});
    EXPECT_EQ(cache.generation(), 3u) << "a load running meanwhile stores nothing";
}

TEST_F(StrategyContractCache, AnUpsertReplacesItsKeyInPlaceOrAppendsAndKeepsAFreshListFresh) {
    load({spread("SP1", "202512"), spread("SP2", "202601")});
    clock.now += 20s;
    // The trimmed key is already cached, so this contract takes over the first place, while SP3
    // has a new key and goes to the end. The generation is read anew for each call, because the
    // change before has advanced it.
    cache.upsert(spread(" SP1 ", "202512", "changed"), cache.generation());
    cache.upsert(spread("SP3", "202602"), cache.generation());
    EXPECT_EQ(keys(), (std::vector<std::string>{"SP1\\202512", "SP2\\202601", "SP3\\202602"}));
    EXPECT_EQ(cache.snapshot().contracts.front().price_formula, "changed");
    EXPECT_EQ(cache.generation(), 3u);
    // Now 45 s after the load but 25 s after the upserts, so the list is fresh only because a
    // change to a fresh list restarts the 30 s.
    clock.now += 25s;
    EXPECT_TRUE(cache.snapshot().is_fresh) << "fresh for 30 s from the last change";
}

TEST_F(StrategyContractCache, AChangeToAStaleListLeavesItStale) {
    load({spread("SP1", "202512")});
    // Past the limit a patch still goes in, but it must not restart the 30 s: one change says
    // nothing about the rest of an old list.
    clock.now += 31s;
    cache.upsert(spread("SP2", "202601"), cache.generation());
    cache.remove_keys({"SP1\\202512"}, cache.generation());
    const auto snapshot = cache.snapshot();
    EXPECT_FALSE(snapshot.is_fresh);
    EXPECT_EQ(keys_of(snapshot), std::vector<std::string>{"SP2\\202601"});
}

TEST_F(StrategyContractCache, AReplacedContractLeavesItsOldKeyAndGoesInUnderItsOwn) {
    struct Case {
        const char* what;
        std::string original_name, original_date;
        StrategyContract contract;
        std::vector<std::string> keys;
    };
    // Each row starts from SP1, SP2, SP3. An unchanged key, compared after trimming, keeps its
    // place, and a new key goes last. When the new key is already cached, the old entry goes and
    // the other is overwritten where it stands, so three entries become two and no key occurs
    // twice.
    const Case cases[] = {
        {"a rename moves the entry to the end", "SP1", "202512", spread("SP9", "202512"),
         {"SP2\\202601", "SP3\\202602", "SP9\\202512"}},
        {"name and date kept: in place", " SP1", "202512 ", spread("SP1", "202512", "changed"),
         {"SP1\\202512", "SP2\\202601", "SP3\\202602"}},
        {"an original not cached: upserted", "NONE", "202512", spread("SP4", "202603"),
         {"SP1\\202512", "SP2\\202601", "SP3\\202602", "SP4\\202603"}},
        {"renamed onto another cached key: that one replaced", "SP1", "202512", spread("SP3", "202602", "changed"),
         {"SP2\\202601", "SP3\\202602"}},
    };
    for (const auto& c : cases) {
        StrategyContractState fresh{clock.reader()};
        fresh.replace_if_generation(0, {{spread("SP1", "202512"), spread("SP2", "202601"), spread("SP3", "202602")}, "G"});
        fresh.replace_contract(c.original_name, c.original_date, c.contract, fresh.generation());
        const auto snapshot = fresh.snapshot();
        EXPECT_EQ(keys_of(snapshot), c.keys) << c.what;
        // Keys alone cannot tell the contract with the formula "changed" from the one it replaced,
        // so the whole contract is looked for.
        EXPECT_NE(std::find(snapshot.contracts.begin(), snapshot.contracts.end(), c.contract), snapshot.contracts.end())
            << c.what;
        // One step for the load and one for the replacement: taking out the old key and putting in
        // the new one counts as a single change.
        EXPECT_EQ(fresh.generation(), 2u) << c.what;
    }
}

TEST_F(StrategyContractCache, ADeleteRemovesTheEntryEachFormOfItsKeyNames) {
    struct Case {
        std::vector<std::string> keys;
        std::vector<std::string> left;
    };
    const std::vector<std::string> all{"SP1\\202512", "SP2\\202601"};
    const std::vector<std::string> without_sp1{"SP2\\202601"};
    // A leading STRATEGY in upper or lower case is passed over, name and date are trimmed, and
    // text after the date is ignored. A key lacking a name or a date matches no entry. In the last
    // row the unknown SP9 does not keep the keys after it from being removed.
    const Case cases[] = {
        {{"STRATEGY\\SP1\\202512"}, without_sp1},
        {{"strategy\\SP1\\202512"}, without_sp1},
        {{" SP1\\202512 "}, without_sp1},
        {{"SP1\\202512"}, without_sp1},
        {{"STRATEGY\\ SP1 \\202512\\later"}, without_sp1},
        {{"STRATEGY\\\\202512"}, all},  // an empty name: the whole text, which names nothing
        {{"STRATEGY\\SP1"}, all},
        {{"SP9\\202512", "STRATEGY\\SP2\\202601", "SP1\\202512"}, {}},
    };
    for (const auto& c : cases) {
        StrategyContractState fresh{clock.reader()};
        fresh.replace_if_generation(0, {{spread("SP1", "202512"), spread("SP2", "202601")}, "G"});
        fresh.remove_keys(c.keys, fresh.generation());
        EXPECT_EQ(keys_of(fresh.snapshot()), c.left) << testing::PrintToString(c.keys);
        // Holds for the rows that removed nothing as well: the load makes it 1 and the delete 2,
        // whether or not the list held the entry.
        EXPECT_EQ(fresh.generation(), 2u);
    }
    load({spread("SP1", "202512")});
    const auto generation = cache.generation();
    cache.remove_keys({}, generation);
    EXPECT_EQ(cache.generation(), generation) << "an empty delete changes nothing";
}

// A change asked for before another write (here a logout and the next trader's list) is
// not patched into what the cache holds now: that list goes, and a load in flight with it.
TEST_F(StrategyContractCache, AChangeAskedBeforeAnotherWriteDropsTheCacheInsteadOfPatchingIt) {
    struct Case {
        const char* what;
        std::function<void(StrategyContractState&, std::uint64_t)> patch;
    };
    const Case cases[] = {
        {"create", [](StrategyContractState& c, std::uint64_t at) { c.upsert(spread("SP3", "202602"), at); }},
        {"update", [](StrategyContractState& c, std::uint64_t at) {
             c.replace_contract("SP1", "202512", spread("SP9", "202512"), at);
         }},
        {"delete", [](StrategyContractState& c, std::uint64_t at) { c.remove_keys({"NEXT\\202601"}, at); }},
    };
    for (const auto& c : cases) {
        StrategyContractState fresh{clock.reader()};
        fresh.replace_if_generation(0, {{spread("SP1", "202512")}, "previous trader"});
        // The invalidation and the next trader's load both come after this, so the number is out
        // of date when the patch arrives with it.
        const auto asked_at = fresh.generation();
        fresh.invalidate();
        fresh.replace_if_generation(fresh.generation(), {{spread("NEXT", "202601")}, "next trader"});
        // Stands for a load begun just before the late patch. Dropping the list has to advance the
        // generation, or that load could still store its answer.
        const auto loading_from = fresh.generation();
        c.patch(fresh, asked_at);
        EXPECT_EQ(fresh.snapshot(), StrategyContractSnapshot{}) << c.what;
        EXPECT_FALSE(fresh.replace_if_generation(loading_from, {{spread("SP1", "202512")}, "overtaken"})) << c.what;
    }
}

TEST_F(StrategyContractCache, AnInvalidationDropsTheListAndOvertakesTheLoadInFlight) {
    load({spread("SP1", "202512")});
    const auto before_load = cache.generation();
    cache.invalidate();
    EXPECT_EQ(cache.snapshot(), StrategyContractSnapshot{});
    EXPECT_FALSE(cache.replace_if_generation(before_load, {{spread("SP2", "202601")}, "late"}));
    EXPECT_EQ(cache.snapshot(), StrategyContractSnapshot{});
}

TEST_F(StrategyContractCache, OneLoadAtATime) {
    auto guard = cache.begin_load();
    ASSERT_TRUE(guard);
    // A refused attempt neither takes nor frees the turn, so a second one is refused as well until
    // the guard is reset.
    EXPECT_FALSE(cache.begin_load());
    EXPECT_FALSE(cache.begin_load());
    guard.reset();
    EXPECT_TRUE(cache.begin_load());
}

// Waiters are tasks: twenty of them hold no thread while the load runs, here on a pool of
// one thread, which also runs a task started after them.
TEST_F(StrategyContractCache, WaitersAwaitTheEndOfTheLoadWithoutHoldingAThread) {
    boost::asio::thread_pool pool(1);
    std::atomic<int> woke = 0;
    const auto wait_for_the_load = [&] {
        boost::asio::co_spawn(
            pool,
            [&]() -> boost::asio::awaitable<void> {
                co_await cache.wait_for_inflight_load();
                ++woke;
            },
            boost::asio::detached);
    };
    // Taken before the waiters start, since without a load in flight they would pass straight
    // through.
    auto guard = cache.begin_load();
    for (int i = 0; i < 20; ++i) wait_for_the_load();
    std::atomic<bool> other_task_ran = false;
    boost::asio::post(pool, [&] { other_task_ran = true; });
    EXPECT_TRUE(vk_test::eventually([&] { return other_task_ran.load(); }, 10s));
    // The posted task could run on the only thread because the waiters had given it up; none may
    // have passed its wait while the guard is held.
    EXPECT_EQ(woke, 0);

    guard.reset();
    EXPECT_TRUE(vk_test::eventually([&] { return woke == 20; }, 10s));
    wait_for_the_load();  // with no load in flight, at once
    EXPECT_TRUE(vk_test::eventually([&] { return woke == 21; }, 10s));
    // The tasks refer to woke and the cache, so they must be done before either is destroyed.
    pool.join();
}

}  // namespace
