#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "workers/ostrel/runtime/unbounded_channel.hpp"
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

void run_steps(const std::vector<Step>& steps) {
    SubscriptionRegistry registry;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        auto changes = registry.apply(steps[i].action);
        changes.unsubscribe = sorted(changes.unsubscribe);  // a reset's order is open
        EXPECT_EQ(changes, steps[i].expected) << "step " << i;
    }
}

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
                subscribed += static_cast<int>(registry.apply(sub(source, {"X", "Y"})).subscribe.size());
                unsubscribed += static_cast<int>(registry.apply(unsub(source, {"X", "Y"})).unsubscribe.size());
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(subscribed.load(), unsubscribed.load());
    EXPECT_TRUE(registry.active_symbols().empty());
}

TEST(WorkerRegistries, PricesAndDepthAreApart) {
    EXPECT_EQ(handle_market_data_action(sub("w", {"P1"})).subscribe, Symbols{"P1"});
    EXPECT_EQ(handle_market_data_dom_action(sub("w", {"P1"})).subscribe, Symbols{"P1"});
    EXPECT_EQ(active_market_data_symbols(), Symbols{"P1"});
    EXPECT_EQ(handle_market_data_dom_action(reset("w")).unsubscribe, Symbols{"P1"});
    EXPECT_EQ(active_market_data_symbols(), Symbols{"P1"});
    EXPECT_EQ(handle_market_data_action(reset("w")).unsubscribe, Symbols{"P1"});
}

TEST(EndpointsState, HoldsTheLatestUpdate) {
    EXPECT_EQ(get_trade_endpoint(), std::nullopt);
    set_adapter_endpoints({{"10.0.0.1", 1}, {"10.0.0.2", 2}});
    set_adapter_endpoints({{"10.0.0.3", 65535}, {"10.0.0.4", 4}});
    EXPECT_EQ(get_trade_endpoint(), (NetworkEndpoint{"10.0.0.3", 65535}));
}

TEST(UnboundedChannel, DeliversInOrderAndEndsWithItsLastSender) {
    asio::thread_pool pool(2);
    auto [sender, receiver] = ostrel::runtime::make_unbounded_channel<std::string>(pool.get_executor());
    auto received = asio::co_spawn(
        pool,
        [&receiver]() -> asio::awaitable<Symbols> {
            Symbols items;
            while (auto item = co_await receiver.receive()) items.push_back(*item);
            co_return items;
        },
        asio::use_future);
    {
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
    Symbols from_a;
    for (const auto& item : items)
        if (item[0] == 'a') from_a.push_back(item);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(from_a[static_cast<std::size_t>(i)], "a" + std::to_string(i));
}

TEST(WsCommandBus, ReportsWhetherACommandReachedALiveSession) {
    asio::io_context io;
    EXPECT_FALSE(send_ws_command("{\"event\":\"before any session\"}"));
    {
        auto [sender, receiver] = ostrel::runtime::make_unbounded_channel<std::string>(io.get_executor());
        set_ws_command_sender(sender);
        EXPECT_TRUE(send_ws_command("one"));
        EXPECT_EQ(receiver.try_receive(), "one");
    }  // the session's receiver is gone
    EXPECT_FALSE(send_ws_command("lost"));
    auto [sender, receiver] = ostrel::runtime::make_unbounded_channel<std::string>(io.get_executor());
    set_ws_command_sender(sender);
    EXPECT_TRUE(send_ws_command("two"));
    EXPECT_EQ(receiver.try_receive(), "two");
    clear_ws_command_sender();  // the session ends before its executor does
    EXPECT_FALSE(send_ws_command("after the session"));
}

}  // namespace
