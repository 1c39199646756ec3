// What an order's acknowledgement means: `ok` only once the session wrote its frame whole,
// the error acknowledgement when it did not; and orders written but not yet confirmed by
// the back-end, reported when their connection is lost.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <map>

#include "shared/json/codec.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/nats_server.hpp"
#include "tests/workers/ostrel/zelk/zelk_fixtures.hpp"
#include "workers/ostrel/adapters/zelk/state/enum_mappings_state.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/request_handlers.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/unconfirmed_orders.hpp"
#include "workers/ostrel/adapters/zelk/ws_subscriptions.hpp"
#include "workers/ostrel/state/ws_command_bus.hpp"

namespace {

namespace asio = boost::asio;
namespace json = vozira_shared::json;
using namespace std::chrono_literals;
using namespace ostrel::adapters::zelk;
using vozira_shared::error::ApiError;
using vozira_shared::nats::NatsClient;
using vozira_shared::nats::NatsMessage;
namespace wire = vozira_shared::nats::nats_payload::ostrel;

// Indexes the fields by key so that tests don't depend on their order. A repeated key keeps its
// last value, and looking up a missing one with [] gives an empty string.
std::map<std::string, std::string> fields_of(const ApiError& error) {
    std::map<std::string, std::string> fields;
    for (const auto& field : error.error_fields) fields[field.key] = field.value;
    return fields;
}

wire::Order order_record(std::optional<std::string> client_order_id, std::optional<std::string> order_id) {
    wire::Order order;
    order.client_order_id = std::move(client_order_id);
    order.order_id = std::move(order_id);
    return order;
}

TEST(ZelkUnconfirmedOrders, AnOrderLeftUnconfirmedWhenItsConnectionIsLostIsReportedByItsIds) {
    struct Case {
        std::string_view name;
        std::string command;
        // Empty when no record arrives before the connection is lost.
        std::optional<wire::Order> update;  // the back-end's record before the loss
        // Empty when the order must not be reported.
        std::vector<std::string> reported;  // code, request GUID and the order's id
    };
    // An add is recognised by the client order id in its data, a control command by the order id.
    // Their reports differ in code as well: OR1000 for the outright order, OR1100 for the strategy
    // order.
    const std::string add = R"({"data":{"client_order_id":"c1","lots":1},"event":"user:trade_order:outright:add","request_guid":"g1"})";
    const std::string control = R"({"data":{"action":11,"order_id":"S9"},"event":"user:trade_order:strategy:control","request_guid":"g2"})";
    // One matching id is enough to confirm: the control case is settled by S9 although the record
    // also has a client order id the command never mentioned. A record with a different id leaves
    // the order open, and a frame without an id, such as a ping, is not tracked.
    const Case cases[] = {
        {"unconfirmed outright add", add, std::nullopt, {"OR1000", "g1", "client_order_id=c1"}},
        {"confirmed by its client order id", add, order_record("c1", "o7"), {}},
        {"a record of another order", add, order_record("c2", "o8"), {"OR1000", "g1", "client_order_id=c1"}},
        {"unconfirmed strategy control", control, std::nullopt, {"OR1100", "g2", "order_id=S9"}},
        {"confirmed by its order id", control, order_record("Sc", "S9"), {}},
        {"a frame that names no order", R"({"data":null,"event":"ping","request_guid":"g3"})", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // Declared before orders because the callback writes into it, and orders may still report
        // when it is destroyed.
        std::vector<ApiError> reports;
        UnconfirmedOrders orders([&reports](const ApiError& e) { reports.push_back(e); });
        orders.written(c.command);
        if (c.update) orders.confirmed(*c.update);
        EXPECT_TRUE(reports.empty()) << c.name << ": nothing is reported while the connection lives";
        orders.connection_lost();
        std::vector<std::string> reported;
        for (const auto& e : reports) {
            reported.push_back(e.error_code);
            auto fields = fields_of(e);
            reported.push_back(fields["request_guid"]);
            // The request GUID is pushed first and skipped here; what remains is the id the order
            // was known by.
            for (const auto& [key, value] : fields)
                if (key != "request_guid") reported.push_back(key + "=" + value);
            EXPECT_EQ(e.error_msg, "ZELK websocket connection ended before the back-end confirmed the order; "
                                   "its outcome is unknown");
        }
        EXPECT_EQ(reported, c.reported) << c.name;
        // A second loss must add nothing: reporting an order also drops it from the held ones.
        orders.connection_lost();
        EXPECT_EQ(reports.size(), c.reported.empty() ? 0u : 1u) << c.name << ": reported once";
    }
}

TEST(ZelkUnconfirmedOrders, TheOldestIsReportedBeyondTheLimitAndTheRestWhenTheSessionGoes) {
    // Lives outside the inner block so that it can still be read after orders is gone.
    std::vector<std::string> reported;
    {
        UnconfirmedOrders orders([&reported](const ApiError& e) { reported.push_back(fields_of(e)["client_order_id"]); });
        // Runs one past the limit, writing limit + 1 orders. The last one pushes out c0, the
        // oldest, which is reported at once. The orders share one GUID but are held separately.
        for (std::size_t i = 0; i <= UnconfirmedOrders::limit; ++i) {
            orders.written(R"({"data":{"client_order_id":"c)" + std::to_string(i) +
                           R"("},"event":"user:trade_order:outright:add","request_guid":"g"})");
        }
        EXPECT_EQ(reported, std::vector<std::string>{"c0"});
        EXPECT_EQ(orders.size(), UnconfirmedOrders::limit);
    }
    // c0 from the overflow plus the full limit reported on destruction makes limit + 1.
    EXPECT_EQ(reported.size(), UnconfirmedOrders::limit + 1) << "a session that goes reports what it still held";
}

// The order handler against a stand-in session that writes, drops or never takes the
// order, with its acknowledgement read from a real nats-server.
class ZelkOrderAcknowledgement : public ::testing::Test {
protected:
    // The order of these members matters: the client needs the server's URL, and the subscription
    // needs both the client and the pool.
    vk_test::NatsServer nats;
    asio::thread_pool pool{2};
    NatsClient client = NatsClient::connect(nats.url(), {}).value();
    vozira_shared::nats::NatsSubscription replies = client.subscribe("order.ack", pool.get_executor()).value();

    // The subscription reaches the server before any acknowledgement can. An authentication
    // in an earlier test of this process may have left its trade subscriptions due, which
    // the first order would queue ahead of itself: queued now, with no session, they go nowhere.
    ZelkOrderAcknowledgement() {
        client.flush(5s);
        queue_due_trade_subscriptions();
    }

    // The handler is given no code table and takes it from the adapter's state; without one, the
    // pause action would have no code.
    static void SetUpTestSuite() { state::set_enum_mappings(zelk_fixtures::sample_mappings()); }
    // The sender outlives the test object, and the test with no session relies on none being left
    // behind by an earlier one.
    void TearDown() override { ostrel::state::clear_ws_command_sender(); }

    // The strategy order request handled on the pool; whether the handler succeeded.
    std::future<bool> handle_request() {
        const std::string body = R"({"action":{"action_type":"control","payload":{"order_id":"S1","action":"pause"}}})";
        // Built by hand instead of being received, with order.ack as its reply subject, which is
        // where replies listens.
        natsMsg* msg = nullptr;
        natsMsg_Create(&msg, "broker.zelk.default.strategy-order.ops.req", "order.ack", body.data(),
                       static_cast<int>(body.size()));
        return asio::co_spawn(pool, handled(client, NatsMessage(msg)), asio::use_future);
    }

    // The next acknowledgement's text.
    std::future<std::string> next_reply() { return asio::co_spawn(pool, reply_text(replies), asio::use_future); }

    // Coroutines of their own rather than lambdas, which would be gone before their tasks end.
    static asio::awaitable<bool> handled(NatsClient client, NatsMessage message) {
        // Both parameters are taken by value, so the coroutine keeps them after handle_request has
        // returned.
        co_return (co_await strategy_order_ops::handle_message(std::move(client), std::move(message))).ok();
    }
    // Takes the subscription by reference, so it must outlive the wait. An ended subscription
    // gives an empty string.
    static asio::awaitable<std::string> reply_text(vozira_shared::nats::NatsSubscription& replies) {
        auto reply = co_await replies.next();
        co_return reply ? std::string(reply->data()) : std::string();
    }

    static json::JsonValue payload(const std::string& reply) {
        return *json::parse(reply).value().get_if<json::JsonObject>()->find("payload");
    }

    static ApiError error_of(const json::JsonValue& ack) {
        // Goes through text to reuse the JSON reader for ApiError instead of picking out members
        // by hand.
        return json::read_text<ApiError>(json::write_text(*ack.get_if<json::JsonObject>()->find("error"))).value();
    }

    // The strategy order request's acknowledgement, the session doing `session` with the
    // command it takes.
    json::JsonValue acknowledgement(const std::function<void(ostrel::ws::WsCommand)>& session) {
        // The test holds the receiving end and plays the session itself. The sender and the
        // authenticated flag are set before the request is handled, so the order is queued and not
        // refused.
        auto [sender, receiver] = ostrel::runtime::make_unbounded_channel<ostrel::ws::WsCommand>(pool.get_executor());
        ostrel::state::set_ws_command_sender(std::move(sender));
        ostrel::state::set_ws_session_authenticated(true);
        auto reply = next_reply();
        auto handled = handle_request();
        EXPECT_TRUE(vk_test::eventually([&] { return receiver.ready(); }, 5s));
        // The command is queued by now but not yet written, so an acknowledgement within these 200
        // ms would be premature.
        EXPECT_EQ(reply.wait_for(200ms), std::future_status::timeout) << "answered before the session wrote it";
        auto command = receiver.try_receive();
        EXPECT_TRUE(command && command->receipt);
        // The command is moved into the callback and destroyed with it, so a callback that does
        // nothing amounts to dropping the order. The check is needed because a failed EXPECT
        // doesn't stop the function.
        if (command) session(std::move(*command));
        EXPECT_EQ(handled.wait_for(5s), std::future_status::ready);
        // The handler succeeds even when it answers with an error: its result says the request was
        // dealt with, not that the order was sent.
        EXPECT_TRUE(handled.get());
        return payload(reply.get());
    }
};

TEST_F(ZelkOrderAcknowledgement, IsOkOnlyOnceTheFrameWasWritten) {
    auto ack = acknowledgement([](ostrel::ws::WsCommand command) { command.written(); });
    EXPECT_EQ(json::write_text(ack), R"({"ok":true})");
}

// The callback lets the command go without calling written(), and that alone must produce the
// error acknowledgement.
TEST_F(ZelkOrderAcknowledgement, AnOrderDroppedWithItsConnectionIsNotSent) {
    auto error = error_of(acknowledgement([](ostrel::ws::WsCommand) {}));
    EXPECT_EQ(error.error_code, "OR1100");
    EXPECT_EQ(error.error_msg, "ZELK websocket connection ended before the order was written; order not sent");
}

TEST_F(ZelkOrderAcknowledgement, AnOrderNoSessionTookIsRefusedOnce) {
    auto reply = next_reply();
    // With no sender set there is nothing to wait for, so the handler finishes without a session's
    // help.
    ASSERT_TRUE(handle_request().get());
    auto error = error_of(payload(reply.get()));
    EXPECT_EQ(error.error_code, "OR1100");
    EXPECT_EQ(error.error_msg, "no live ZELK websocket session; order not sent");
    // Waits for a second acknowledgement that must not come: the refused command is destroyed
    // unwritten too, and that must not be answered again.
    EXPECT_EQ(next_reply().wait_for(300ms), std::future_status::timeout) << "its receipt answers nothing more";
}

}  // namespace
