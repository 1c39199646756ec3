/*
 * Checks the state and the coroutine tools the worker's tasks share. The registry tests apply
 * subscribe, unsubscribe and reset actions and compare what has to be asked of the broker. The
 * channel, command bus and session slot tests follow values from sender to receiver and check what
 * happens once one end is gone. The mutex and gate tests pin down the order in which waiting tasks
 * are let in. Several tests use process-wide state through free functions and expect it to be
 * empty at their start, so a test added here must not leave any behind.
 */
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/eventually.hpp"
#include "workers/ostrel/runtime/async_mutex.hpp"
#include "workers/ostrel/runtime/task_gate.hpp"
#include "workers/ostrel/runtime/unbounded_channel.hpp"
#include "workers/ostrel/state/cqg_session_state.hpp"
#include "workers/ostrel/state/endpoints_state.hpp"
#include "workers/ostrel/state/subscription_registry.hpp"
#include "workers/ostrel/state/ws_command_bus.hpp"

namespace {

namespace asio = boost::asio;
using namespace ostrel::state;
using vozira_shared::nats::nats_payload::ostrel::MarketDataActionKind;
using Symbols = std::vector<std::string>;

MarketDataSubAction action(MarketDataActionKind kind, std::string source, Symbols symbols, std::string service = "") {
    return MarketDataSubAction{std::move(service), kind, std::move(source), std::move(symbols)};
}
MarketDataSubAction sub(std::string source, Symbols symbols, std::string service = "") {
    return action(MarketDataActionKind::sub, std::move(source), std::move(symbols), std::move(service));
}
MarketDataSubAction unsub(std::string source, Symbols symbols) {
    return action(MarketDataActionKind::unsub, std::move(source), std::move(symbols));
}
// Carries a symbol that no source holds: a reset has to release what the source holds and not the
// list it was sent with, or "ignored" would show up in the changes.
MarketDataSubAction reset(std::string source) { return action(MarketDataActionKind::reset, std::move(source), {"ignored"}); }

Symbols sorted(Symbols s) {
    std::sort(s.begin(), s.end());
    return s;
}

// One action and what it must ask of the broker, applied in order to one registry.
struct Step {
    MarketDataSubAction action;
    SubscriptionChanges expected;
};

// The registry lives through all the steps, so each expectation depends on the steps before it.
// Only the unsubscribe list is sorted: expected unsubscribes must be written in sorted order,
// expected subscribes in the order the registry gives them.
void run_steps(const std::vector<Step>& steps) {
    SubscriptionRegistry registry;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        auto changes = registry.apply(steps[i].action);
        changes.unsubscribe = sorted(changes.unsubscribe);  // a reset's order is open
        EXPECT_EQ(changes, steps[i].expected) << "step " << i;
    }
}

// Following Y through the steps, its holders number 1, 2, 1, 0, 1, 2, 1, 0. The broker is asked
// only when that number goes from 0 to 1 or from 1 to 0; the changes between 1 and 2 give empty
// lists.
TEST(SubscriptionRegistry, AsksTheBrokerOnlyForFirstHoldersAndLastLeavers) {
    run_steps({
        {sub("A", {"X", "Y"}), {{"X", "Y"}, {}}},
        {sub("B", {"Y", "Z"}), {{"Z"}, {}}},
        {unsub("A", {"Y"}), {{}, {}}},
        {unsub("B", {"Y"}), {{}, {"Y"}}},
        {sub("A", {"Y"}), {{"Y"}, {}}},
        {sub("B", {"Y"}), {{}, {}}},
        {reset("B"), {{}, {"Z"}}},  // B held Y and Z; A still holds Y
        {unsub("A", {"Y"}), {{}, {"Y"}}},
    });
}

// An action from a source that doesn't hold the symbol must leave the holders alone. E holds X
// while "nobody" and the bare "S" unsubscribe from it; if either lowered the count, X would be
// dropped under E, and E's own unsubscribe near the end would no longer be the one that releases
// it.
TEST(SubscriptionRegistry, EdgesOfSourcesAndSymbols) {
    run_steps({
        {sub("A", {"X", "X"}), {{"X"}, {}}},  // counted once
        {unsub("A", {"X"}), {{}, {"X"}}},
        {sub("E", {}), {{}, {}}},
        {unsub("E", {}), {{}, {}}},
        {sub("E", {"X"}), {{"X"}, {}}},  // E was removed, then comes back as new
        {unsub("nobody", {"X"}), {{}, {}}},
        {reset("nobody"), {{}, {}}},
        {sub("S", {"X"}, "svc1"), {{}, {}}},
        {unsub("svc1:S", {"X"}), {{}, {}}},  // the same key as service svc1 with source S; E holds X
        {sub("S", {"Q"}, "svc2"), {{"Q"}, {}}},
        {unsub("svc2:S", {"Q"}), {{}, {"Q"}}},
        {unsub("S", {"X"}), {{}, {}}},  // the bare source never subscribed
        {reset("svc1:S"), {{}, {}}},    // left with its last symbol
        {unsub("E", {"X"}), {{}, {"X"}}},
        {unsub("A", {"x"}), {{}, {}}},  // case matters
    });
}

TEST(SubscriptionRegistry, ActiveSymbolsAreThoseStillHeld) {
    SubscriptionRegistry registry;
    registry.apply(sub("A", {"X", "Y"}));
    registry.apply(sub("B", {"Y"}));
    EXPECT_EQ(sorted(registry.active_symbols()), (Symbols{"X", "Y"}));
    // Y stays active because B still holds it; only X goes with A.
    registry.apply(reset("A"));
    EXPECT_EQ(registry.active_symbols(), (Symbols{"Y"}));
    registry.apply(unsub("B", {"Y"}));
    EXPECT_TRUE(registry.active_symbols().empty());
}

TEST(SubscriptionRegistry, ConcurrentActionsKeepTheCountsExact) {
    SubscriptionRegistry registry;
    std::vector<std::thread> threads;
    std::atomic<int> subscribed{0}, unsubscribed{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                auto source = "s" + std::to_string(t);
                // How many calls find a symbol without holders depends on how the threads
                // interleave, so the totals differ from run to run. Each subscribe asked for must
                // still be matched by one unsubscribe, because every source ends up holding
                // nothing.
                subscribed += static_cast<int>(registry.apply(sub(source, {"X", "Y"})).subscribe.size());
                unsubscribed += static_cast<int>(registry.apply(unsub(source, {"X", "Y"})).unsubscribe.size());
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(subscribed.load(), unsubscribed.load());
    EXPECT_TRUE(registry.active_symbols().empty());
}

// The same source and symbol count as a first holder in both registries, and resetting depth
// leaves the price subscription active. The last reset also empties the price registry, which
// outlives this test.
TEST(WorkerRegistries, PricesAndDepthAreApart) {
    EXPECT_EQ(handle_market_data_action(sub("w", {"P1"})).subscribe, Symbols{"P1"});
    EXPECT_EQ(handle_market_data_dom_action(sub("w", {"P1"})).subscribe, Symbols{"P1"});
    EXPECT_EQ(active_market_data_symbols(), Symbols{"P1"});
    EXPECT_EQ(handle_market_data_dom_action(reset("w")).unsubscribe, Symbols{"P1"});
    EXPECT_EQ(active_market_data_symbols(), Symbols{"P1"});
    EXPECT_EQ(handle_market_data_action(reset("w")).unsubscribe, Symbols{"P1"});
}

// The second update replaces the first as a whole, and the trade endpoint is the first of the two
// given. 65535 is the highest port, so the port has to keep all 16 bits.
TEST(EndpointsState, HoldsTheLatestUpdate) {
    EXPECT_EQ(get_trade_endpoint(), std::nullopt);
    set_adapter_endpoints({{"10.0.0.1", 1}, {"10.0.0.2", 2}});
    set_adapter_endpoints({{"10.0.0.3", 65535}, {"10.0.0.4", 4}});
    EXPECT_EQ(get_trade_endpoint(), (NetworkEndpoint{"10.0.0.3", 65535}));
}

TEST(UnboundedChannel, DeliversInOrderAndEndsWithItsLastSender) {
    asio::thread_pool pool(2);
    auto [sender, receiver] = ostrel::runtime::make_unbounded_channel<std::string>(pool.get_executor());
    // The callable itself is passed, not the result of calling it, so co_spawn keeps the closure
    // and its captures alive while the coroutine runs. The loop inside ends when receive() yields
    // nothing, which happens once no sender is left.
    auto received = asio::co_spawn(
        pool,
        [&receiver]() -> asio::awaitable<Symbols> {
            Symbols items;
            while (auto item = co_await receiver.receive()) items.push_back(*item);
            co_return items;
        },
        asio::use_future);
    {
        // This copy and the one captured by the thread must both be gone before the original is
        // dropped below; a sender still alive would keep the receiver waiting and received.get()
        // would never return.
        auto copy = sender;
        std::thread other([copy] {
            for (int i = 0; i < 1000; ++i) EXPECT_TRUE(copy.send("b" + std::to_string(i)));
        });
        for (int i = 0; i < 1000; ++i) EXPECT_TRUE(sender.send("a" + std::to_string(i)));
        other.join();
    }
    { auto gone = std::move(sender); }  // the last sender ends the stream
    Symbols items = received.get();
    ASSERT_EQ(items.size(), 2000u);
    // Items of the two senders may interleave freely, so only the order within one sender is
    // checked.
    Symbols from_a;
    for (const auto& item : items)
        if (item[0] == 'a') from_a.push_back(item);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(from_a[static_cast<std::size_t>(i)], "a" + std::to_string(i));
}

// Each item is sent only once the receiver has taken the one before, so each finds it
// waiting on an empty queue, by receive() or by wait(): a ring it needs and misses hangs.
TEST(UnboundedChannel, AReceiverWaitingOnAnEmptyQueueIsWokenByEverySend) {
    asio::thread_pool pool(1);
    auto [sender, receiver] = ostrel::runtime::make_unbounded_channel<std::string>(pool.get_executor());
    std::atomic<int> taken{0};
    auto done = asio::co_spawn(
        pool,
        [&receiver, &taken]() -> asio::awaitable<Symbols> {
            Symbols items;
            for (int i = 0; i < 200; ++i) {
                // Even items are taken with receive(), odd ones with wait() followed by
                // take_all(). With one item under way at a time, take_all() returns just that one.
                if (i % 2 == 0) {
                    items.push_back(*co_await receiver.receive());
                } else {
                    co_await receiver.wait();
                    for (auto& item : receiver.take_all()) items.push_back(std::move(item));
                }
                // Raised only after the item is stored; the sending loop waits for this count
                // before it sends the next.
                ++taken;
            }
            co_return items;
        },
        asio::use_future);
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // let the receiver settle into its wait
        ASSERT_TRUE(sender.send(std::to_string(i)));
        ASSERT_TRUE(vk_test::eventually([&] { return taken.load() == i + 1; }, std::chrono::seconds(5)))
            << "item " << i << " was never taken";
    }
    Symbols items = done.get();
    ASSERT_EQ(items.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(items[static_cast<std::size_t>(i)], std::to_string(i));
}

TEST(WsCommandBus, ReportsWhetherACommandReachedALiveSession) {
    asio::io_context io;
    EXPECT_FALSE(send_ws_command("{\"event\":\"before any session\"}"));
    {
        // The bus keeps its own copy of the sender after this block, so the failed send that
        // follows comes from the receiver being gone and not from a missing sender.
        auto [sender, receiver] = ostrel::runtime::make_unbounded_channel<ostrel::ws::WsCommand>(io.get_executor());
        set_ws_command_sender(sender);
        EXPECT_TRUE(send_ws_command("one"));
        EXPECT_EQ(receiver.try_receive()->text, "one");
    }  // the session's receiver is gone
    EXPECT_FALSE(send_ws_command("lost"));
    auto [sender, receiver] = ostrel::runtime::make_unbounded_channel<ostrel::ws::WsCommand>(io.get_executor());
    set_ws_command_sender(sender);
    EXPECT_TRUE(send_ws_command("two"));
    EXPECT_EQ(receiver.try_receive()->text, "two");
    // The receiver is still alive here, so the refusal below can only come from the clearing. It
    // also leaves the bus empty for the next test, which expects no session.
    clear_ws_command_sender();  // the session ends before its executor does
    EXPECT_FALSE(send_ws_command("after the session"));
}

TEST(WsCommandBus, AuthenticatedCommandsGoOnlyWhileTheSessionIsAuthenticated) {
    asio::io_context io;
    // The flag must not be kept for later either: the session installed next still refuses
    // "connecting".
    set_ws_session_authenticated(true);  // no session installed: nothing to be authenticated
    EXPECT_FALSE(send_authenticated_ws_command("before any session"));
    auto [sender, receiver] = ostrel::runtime::make_unbounded_channel<ostrel::ws::WsCommand>(io.get_executor());
    set_ws_command_sender(sender);
    EXPECT_FALSE(send_authenticated_ws_command("connecting"));
    EXPECT_TRUE(send_ws_command("device data"));  // answers the back-end before authentication
    set_ws_session_authenticated(true);
    EXPECT_TRUE(send_authenticated_ws_command("order"));
    set_ws_session_authenticated(false);  // reconnecting
    EXPECT_FALSE(send_authenticated_ws_command("late order"));
    set_ws_session_authenticated(true);
    set_ws_command_sender(sender);  // a new session starts unauthenticated
    EXPECT_FALSE(send_authenticated_ws_command("new session"));
    clear_ws_command_sender();
    // The queue holds exactly the two commands whose send returned true, in order; the refused
    // ones never entered it.
    EXPECT_EQ(receiver.try_receive()->text, "device data");
    EXPECT_EQ(receiver.try_receive()->text, "order");
    EXPECT_FALSE(receiver.try_receive());
}

// The results of a task run on one thread to its end.
template <class T>
T finish(asio::io_context& io, asio::awaitable<T> task) {
    auto result = asio::co_spawn(io, std::move(task), asio::use_future);
    // Once run() has used up its work the context counts as stopped, and a further run() would
    // return at once. Without the restart, the second call of finish would block in result.get().
    io.restart();
    io.run();
    return result.get();
}

// clear names the session that is ending and empties the slot only if that session is still the
// one stored. Otherwise the late end of `first` would remove `second`, which had already replaced
// it.
TEST(SessionSlot, HoldsTheLatestSessionUntilThatSessionEnds) {
    asio::io_context io;
    SessionSlot<std::shared_ptr<int>> slot;
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    EXPECT_EQ(finish(io, slot.command_sender()), std::nullopt);

    finish(io, slot.store(first));
    EXPECT_EQ(finish(io, slot.command_sender()), first);
    finish(io, slot.store(second));  // a later logon
    EXPECT_EQ(first.use_count(), 1);  // the earlier sending end is released
    finish(io, slot.clear(first));    // the earlier session's loop ends late
    EXPECT_EQ(finish(io, slot.command_sender()), second);
    finish(io, slot.clear(second));
    EXPECT_EQ(finish(io, slot.command_sender()), std::nullopt);
    // Only the test's own pointer is left, so clearing released the slot's copy.
    EXPECT_EQ(second.use_count(), 1);
}

TEST(SessionSlot, TheCqgSlotStartsEmpty) {
    asio::io_context io;
    EXPECT_EQ(finish(io, cqg_session().command_sender()), std::nullopt);
}

TEST(AsyncMutex, AWaitingTaskYieldsItsThreadAndTurnsComeInOrder) {
    // One thread: a task that blocked it while waiting for the lock would stop the holder
    // from ever releasing it.
    asio::io_context io;
    ostrel::runtime::AsyncMutex mutex;
    std::vector<std::string> events;
    auto holder = [&]() -> asio::awaitable<void> {
        auto guard = co_await mutex.lock();
        events.push_back("holder has it");
        // Keeps the lock for 20 ms while giving up the thread, long enough for both waiters to
        // queue and for the task without a lock to run.
        asio::steady_timer pause(io, std::chrono::milliseconds(20));
        co_await pause.async_wait(asio::use_awaitable);
        events.push_back("holder releases");
    };
    auto waiter = [&](std::string name) -> asio::awaitable<void> {
        auto guard = co_await mutex.lock();
        events.push_back(name + " has it");
    };
    // The spawn order is the start order on this one thread: the holder locks first, then "first"
    // queues ahead of "second", and the expected events rely on that.
    asio::co_spawn(io, holder(), asio::detached);
    asio::co_spawn(io, waiter("first"), asio::detached);
    asio::co_spawn(io, waiter("second"), asio::detached);
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        events.push_back("others run meanwhile");
        co_return;
    }, asio::detached);
    io.run();
    EXPECT_EQ(events, (Symbols{"holder has it", "others run meanwhile", "holder releases", "first has it",
                               "second has it"}));
}

TEST(AsyncMutex, ExcludesAcrossThreads) {
    asio::thread_pool pool(4);
    ostrel::runtime::AsyncMutex mutex;
    // Plain integers on purpose: the mutex is their only protection. If two tasks were inside at
    // once, `most` could reach 2 and additions to `total` could be lost. Eight tasks of 2000
    // rounds give 16000.
    int inside = 0;
    int most = 0;
    long total = 0;
    std::vector<std::future<void>> tasks;
    for (int t = 0; t < 8; ++t)
        tasks.push_back(asio::co_spawn(
            pool,
            [&]() -> asio::awaitable<void> {
                for (int i = 0; i < 2000; ++i) {
                    // The guard ends with each round, so the tasks compete for the lock again
                    // every time.
                    auto guard = co_await mutex.lock();
                    most = std::max(most, ++inside);
                    ++total;
                    --inside;
                }
            },
            asio::use_future));
    for (auto& task : tasks) task.get();
    EXPECT_EQ(most, 1);
    EXPECT_EQ(total, 16000);
}

TEST(TaskGate, LetsInItsRoomQueuesItsLimitInOrderAndTurnsAwayTheRest) {
    asio::io_context io;
    // Room for two inside and two waiting, so the fifth of the five tasks is refused.
    ostrel::runtime::TaskGate gate(2, 2);
    std::vector<std::string> events;
    // Never expires by itself; it serves as a signal that cancel() gives. as_tuple at the wait
    // returns the cancellation as a value where it would otherwise be thrown.
    asio::steady_timer hold(io, asio::steady_timer::time_point::max());
    auto task = [&](std::string name) -> asio::awaitable<void> {
        // The pass is held until the coroutine ends, and its destruction frees the place for the
        // next in the queue. An empty pass means refused, without any waiting.
        auto pass = co_await gate.enter();
        if (!pass) {
            events.push_back(name + " turned away");
            co_return;
        }
        events.push_back(name + " in");
        if (name.starts_with("held")) co_await hold.async_wait(asio::as_tuple(asio::use_awaitable));
    };
    for (std::string name : {"held 1", "held 2", "queued 1", "queued 2", "extra"})
        asio::co_spawn(io, task(name), asio::detached);
    // Limited in time because the held tasks wait on a timer that doesn't expire, so a plain run()
    // would not return.
    io.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(gate.inside(), 2u);
    EXPECT_EQ(gate.waiting(), 2u);
    hold.cancel();  // both holders leave; the queued take their places in turn
    io.restart();
    io.run();
    // The refusal comes before both queued entries, since "extra" was turned away while the others
    // were still waiting.
    EXPECT_EQ(events, (Symbols{"held 1 in", "held 2 in", "extra turned away", "queued 1 in", "queued 2 in"}));
    EXPECT_EQ(gate.inside(), 0u);
}

TEST(TaskGate, ACancelledWaiterLeavesTheQueueAtOnce) {
    using namespace asio::experimental::awaitable_operators;
    asio::io_context io;
    ostrel::runtime::TaskGate gate(1, 1);
    asio::steady_timer hold(io, asio::steady_timer::time_point::max());
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        auto pass = co_await gate.enter();
        co_await hold.async_wait(asio::as_tuple(asio::use_awaitable));
    }, asio::detached);
    // Empty until the waiting task has finished, so a run that gets stuck differs from one that
    // was properly not admitted.
    std::optional<bool> waiter_admitted;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        asio::steady_timer soon(io, std::chrono::milliseconds(20));
        // The operator cancels the slower side and resumes only when both have ended. The gate is
        // full, so the timer wins after 20 ms; if the cancelled enter() stayed queued until a
        // place came free, hold.cancel() below would never be reached, as the holder leaves only
        // on that signal.
        auto outcome = co_await (gate.enter() || soon.async_wait(asio::use_awaitable));
        // Index 0 means that enter() finished first, and its value says whether it let the task
        // in.
        waiter_admitted = outcome.index() == 0 && std::get<0>(outcome).has_value();
        hold.cancel();
    }, asio::detached);
    // Done only if the cancelled waiter left the queue while the holder still held its place.
    io.run_for(std::chrono::seconds(30));
    EXPECT_EQ(waiter_admitted, false);
    EXPECT_EQ(gate.waiting(), 0u);
    EXPECT_EQ(gate.inside(), 0u);
}

}  // namespace
