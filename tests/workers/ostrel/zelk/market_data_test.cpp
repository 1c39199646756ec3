/*
 * Checks how holders' subscribe, unsubscribe and reset requests become market data command frames,
 * and how unusable request bodies are refused. Several tests hand actions to
 * apply_market_data_request with a sink that shortens each frame to its event and symbols, so that
 * plain strings can be compared. No registry is passed to that function and its subscriptions
 * outlive the call, so a test has to give up its holds before it ends. Two other tests use a local
 * SubscriptionRegistry instead, one of them from two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "shared/json/codec.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/market_data.hpp"
#include "workers/ostrel/state/subscription_registry.hpp"

namespace {

using namespace ostrel::adapters::zelk;
namespace json = vozira_shared::json;
using vozira_shared::nats::nats_payload::ostrel::MarketDataActionKind;
using Symbols = std::vector<std::string>;

MarketDataSubAction act(MarketDataActionKind kind, std::string source, Symbols symbols) {
    return MarketDataSubAction{"vozira-kelvo", kind, std::move(source), std::move(symbols)};
}

// "event [symbols]" of a command, after checking its frame.
std::string describe(const std::string& command) {
    // The whole command must match, which pins the member order data, event, request_guid and the
    // version 4 form of the guid. Other text comes back marked as malformed, so the caller's
    // comparison fails and prints the command.
    static const std::regex frame(
        R"re(\{"data":\{"contract_id":(\[.*\])\},"event":"([a-z_:]+)","request_guid":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"\})re");
    std::smatch m;
    if (!std::regex_match(command, m, frame)) return "malformed: " + command;
    return m[2].str() + " " + m[1].str();
}

// The sink keeps a pointer to its Sent, so the Sent must stay alive and in place while the sink
// can still be called.
struct Sent {
    Symbols commands;
    CommandSink sink() {
        return [this](std::string command) { commands.push_back(describe(command)); };
    }
};

TEST(ZelkMarketDataCommands, OneFrameWithTheSymbolsInOrderAndAFreshGuid) {
    EXPECT_EQ(describe(build_md_price_subscribe({"A", "B"})), R"(user:md_price:subscribe ["A","B"])");
    EXPECT_EQ(describe(build_md_dom_price_unsubscribe({"SGX\\FEF\\202606"})),
              R"(user:md_price:unsubscribe:dom ["SGX\\FEF\\202606"])");
    auto first = build_md_price_unsubscribe({"A"});
    auto second = build_md_price_unsubscribe({"A"});
    EXPECT_NE(first, second);
    // The text before the guid must be equal, so the difference found above can't come from the
    // event or the symbols.
    EXPECT_EQ(first.substr(0, first.find("request_guid")), second.substr(0, second.find("request_guid")));
}

// Five requests give three commands. Nothing is sent when window:b joins P-X, nor when window:a
// leaves it while window:b still holds it. The reset lists no symbols and drops what window:a has
// left, P-Y. The last request frees P-X, so no hold remains for later tests.
TEST(ZelkMarketDataCommands, FirstHolderSubscribesAndLastLeaverUnsubscribes) {
    Sent sent;
    apply_market_data_request(act(MarketDataActionKind::sub, "window:a", {"P-X", "P-Y"}), MarketDataStream::price, sent.sink());
    apply_market_data_request(act(MarketDataActionKind::sub, "window:b", {"P-X"}), MarketDataStream::price, sent.sink());
    apply_market_data_request(act(MarketDataActionKind::unsub, "window:a", {"P-X"}), MarketDataStream::price, sent.sink());
    apply_market_data_request(act(MarketDataActionKind::reset, "window:a", {}), MarketDataStream::price, sent.sink());
    apply_market_data_request(act(MarketDataActionKind::unsub, "window:b", {"P-X"}), MarketDataStream::price, sent.sink());
    EXPECT_EQ(sent.commands, (Symbols{R"(user:md_price:subscribe ["P-X","P-Y"])", R"(user:md_price:unsubscribe ["P-Y"])",
                                      R"(user:md_price:unsubscribe ["P-X"])"}));
}

TEST(ZelkMarketDataCommands, DepthAndPriceRegistriesAreApartAndResubscribeSorted) {
    Sent sent;
    apply_market_data_request(act(MarketDataActionKind::sub, "task:t:1", {"D-Z", "D-A"}), MarketDataStream::depth, sent.sink());
    // D-A is already held for depth by the same source, yet price sends its own subscribe, because
    // holds are counted per stream.
    apply_market_data_request(act(MarketDataActionKind::sub, "task:t:1", {"D-A"}), MarketDataStream::price, sent.sink());
    EXPECT_EQ(sent.commands, (Symbols{R"(user:md_price:subscribe:dom ["D-Z","D-A"])", R"(user:md_price:subscribe ["D-A"])"}));

    sent.commands.clear();
    resubscribe(MarketDataStream::depth, sent.sink());
    ASSERT_EQ(sent.commands.size(), 1u);
    // The symbols were taken as D-Z, D-A and come back sorted. The expected prefix stops before
    // the closing bracket.
    EXPECT_TRUE(sent.commands[0].starts_with(R"(user:md_price:subscribe:dom ["D-A","D-Z")")) << sent.commands[0];

    // These resets clear the holds of both streams, which would otherwise show up in a later
    // resubscribe.
    apply_market_data_request(act(MarketDataActionKind::reset, "task:t:1", {}), MarketDataStream::depth, sent.sink());
    apply_market_data_request(act(MarketDataActionKind::reset, "task:t:1", {}), MarketDataStream::price, sent.sink());
}

TEST(ZelkMarketDataCommands, AnEmptyRegistryResubscribesNothing) {
    ostrel::state::SubscriptionRegistry registry;
    bool called = false;
    registry.resubscribe([&](const Symbols&) { called = true; });
    EXPECT_FALSE(called);
}

// Two sources taking and dropping one symbol at once: replaying the queued commands in
// their order must leave the back-end holding exactly what the registry holds.
TEST(ZelkMarketDataCommands, CommandsLeaveInTheOrderOfTheDecisions) {
    ostrel::state::SubscriptionRegistry registry;
    std::mutex queue_mutex;
    Symbols queued;
    // The mutex protects the vector but does not decide the order of its entries. That order is
    // the one in which the registry runs the callbacks, which is what the test examines.
    auto queue = [&](const ostrel::state::SubscriptionChanges& changes) {
        std::lock_guard lock(queue_mutex);
        for (const auto& s : changes.subscribe) queued.push_back("+" + s);
        for (const auto& s : changes.unsubscribe) queued.push_back("-" + s);
    };
    auto churn = [&](std::string source) {
        for (int i = 0; i < 2000; ++i) {
            registry.apply(act(MarketDataActionKind::sub, source, {"S"}), queue);
            registry.apply(act(MarketDataActionKind::unsub, source, {"S"}), queue);
        }
        // The closing subscribe leaves both sources holding S, so the final state is known however
        // the threads interleave.
        registry.apply(act(MarketDataActionKind::sub, source, {"S"}), queue);
    };
    std::thread a(churn, "window:a"), b(churn, "window:b");
    a.join();
    b.join();
    bool held = false;
    for (const auto& c : queued) {
        // A command must flip the state: "+S" is valid only while held is false and "-S" only
        // while it is true. Two "+S" in a row would compare true with true and fail.
        ASSERT_NE(held, c == "+S") << "a subscribe while held, or an unsubscribe while not";
        held = c == "+S";
    }
    EXPECT_TRUE(held);
    EXPECT_EQ(registry.active_symbols(), Symbols{"S"});
}

// An empty service has its own code and text, with the source id as the log value. An unknown
// action makes the body invalid, and the depth stream puts "DOM" into the text. A reset with an
// empty symbol list is accepted.
TEST(ZelkMarketDataRequests, RefusedBodiesCarryTheirStreamsTexts) {
    auto no_service = read_market_data_request(R"({"service":"","action":"sub","source_id":"w","symbols":["A"]})",
                                               MarketDataStream::price);
    ASSERT_FALSE(no_service);
    EXPECT_EQ(no_service.error().error.error_code, "MD1001");
    EXPECT_EQ(no_service.error().error.error_msg, "missing service for market data subscription payload");
    EXPECT_EQ(no_service.error().log_value, "w");

    auto invalid = read_market_data_request(R"({"action":"subscribe"})", MarketDataStream::depth);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().error.error_msg, "invalid DOM market data subscription payload");
    EXPECT_EQ(invalid.error().log_message, "received invalid DOM market data subscription payload");

    auto accepted = read_market_data_request(R"({"service":"s","action":"reset","source_id":"w","symbols":[]})",
                                             MarketDataStream::depth);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->action, MarketDataActionKind::reset);
}

}  // namespace
