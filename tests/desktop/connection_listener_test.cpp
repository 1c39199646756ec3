// The event listeners of mode `vj`'s broker connections on a real NATS server: the listener
// keys and subjects, one subscription per key even when asked for at once from many
// threads, a refused subscription tried again (and its key given back), prices read bare or
// in their envelope, the ping rule, the product chunks, and the sign-in's progress counts.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string_view>

#include "desktop/services/broker_services/connection_event_listeners.hpp"
#include "desktop/services/orders_services/order_audit_service.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "shared/nats/nats_payload/ostrel.hpp"
#include "tests/desktop/page_channel_fakes.hpp"
#include "tests/desktop/worker_events_fixture.hpp"

namespace {

namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using namespace std::chrono_literals;
using namespace vozira_kelvo;
using namespace services::broker_services;
using domain::auth_dm::LoginStartupStage;
using domain::broker_dm::BrokerConnectionStatus;

// The adapter kind stays at its default, which the key test below shows to be cqg. Credentials
// count as ready unless a test says otherwise.
BrokerConnectionRecord record_of(std::string id, std::string name, BrokerConnectionStatus status,
                                 bool credentials_ready = true) {
    BrokerConnectionRecord record;
    record.connection_id = std::move(id);
    record.display_name = std::move(name);
    record.status = status;
    record.credentials_ready = credentials_ready;
    return record;
}

// Only the two names are set, as they make up the key under which a product is stored: exchange,
// backslash, product.
ostrel::Product product(std::string exchange, std::string name) {
    ostrel::Product p;
    p.exchange_name = std::move(exchange);
    p.product_name = std::move(name);
    return p;
}

class ConnectionListeners : public vk_test::WorkerEventsFixture {
protected:
    // Built in SetUp and not with the fixture, since the states have to be registered with the app
    // first.
    std::unique_ptr<ConnectionEventListeners> listeners;
    const BrokerConnectionRecord main = record_of("cqg-main", "Main", BrokerConnectionStatus::connected);
    // The subjects carry the adapter kind and the connection id, so this has to agree with the
    // record `main` above.
    const std::string prefix = "broker.cqg.cqg-main.";

    void SetUp() override {
        auto& registry = app.state();
        registry.manage(std::make_shared<state::BrokerConnectionState>());
        registry.manage(std::make_shared<state::BrokerMetadataState>());
        register_program();
        // The short retry times let a refused subscription come round again within a test. The
        // test that must tell an old listener from a new one builds its own with long times.
        listeners = std::make_unique<ConnectionEventListeners>(app, *bus, io.get_executor(),
                                                               infra::nats_manager::ListenerRetry{10ms, 40ms});
        run_listeners();
    }

    // Once the listener is live: `count` more orders give exactly `count` more handled ones,
    // so exactly one subscription serves the subject.
    void expect_one_subscription(const std::string& subject) {
        // The first delivery shows only that some subscription is live. Whether there is exactly
        // one is settled by the count further down.
        const auto body = vk_test::keyed_order_text();
        ASSERT_TRUE(deliver(subject, body, [&] { return orders_handled() > 0; }));
        // A delivery sent again while the first was on its way may still come: the count is
        // taken once it has held still for 200 ms.
        auto before = orders_handled();
        // Starting `last` one above the count makes the loop run at least once. With a count of 1
        // that becomes 2 during the first pause, a second pass finds 2 again and the loop ends.
        for (std::size_t last = before + 1; last != before;) {
            last = before;
            std::this_thread::sleep_for(200ms);
            before = orders_handled();
        }
        // Five orders of their own: the listener's queue keeps only the newest update of one order.
        for (int i = 0; i < 5; ++i) {
            vozira_shared::nats::nats_payload::ostrel::Order order;
            order.client_order_id = "ONE-OF-FIVE-" + std::to_string(i);
            worker.publish(subject, vozira_shared::json::write_text(order));
        }
        worker.flush(1s);
        // A second subscription would handle each order twice and bring ten. The wait ends at
        // five, so the pause after it gives surplus ones time to arrive before the exact
        // comparison.
        EXPECT_TRUE(vk_test::eventually([&] { return orders_handled() >= before + 5; }, 5s));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(orders_handled(), before + 5);
    }

    // Counts what was sent to the pages on the topic, so an order counts only once its handler has
    // passed it on. The topic is shared by all connections.
    std::size_t orders_handled() const { return sent_on("trade:orders"); }
    std::size_t fills_handled() const { return sent_on("trade:trades:fills"); }
    state::BrokerConnectionState& connections() { return app.state().get<state::BrokerConnectionState>(); }
    state::BrokerMetadataState& metadata() { return app.state().get<state::BrokerMetadataState>(); }
};

TEST(ListenerKey, IsTheLowerCaseKindAndTheIdAsStored) {
    // The capital letter and the space in the id must survive, as only the kind is put in lower
    // case.
    auto record = record_of("cqg-Main 1", "Main", BrokerConnectionStatus::connected);
    EXPECT_EQ(listener_key(record), "cqg::cqg-Main 1");
    // The same id under another kind gives another key, so the two do not block each other.
    record.adapter_kind = domain::broker_dm::OstrelKind::tt;
    EXPECT_EQ(listener_key(record), "tt::cqg-Main 1");
}

TEST_F(ConnectionListeners, EachOfTheSevenSubjectsOfAConnectionReachesItsHandler) {
    // The connection has to be stored before its events arrive: ping and status events change a
    // known record and do not add one, and the checks below dereference what get returns.
    connections().upsert(main);
    ASSERT_TRUE(listeners->ensure_connected_listeners(main));

    EXPECT_TRUE(deliver(prefix + "sys.ping.evt", R"({"rtt_ms":42,"missed_pongs":1})",
                        [&] { return connections().get("cqg-main")->rtt_ms == 42u; }));
    // The failure is taken over only because the record is still connected at this point.
    EXPECT_TRUE(deliver(prefix + "sys.conn.evt", R"({"status":"failed","reason_code":"peer_closed"})",
                        [&] { return connections().get("cqg-main")->status == BrokerConnectionStatus::failed; }));
    // The step before left the connection failed; storing the record again makes it connected for
    // the rest of the test.
    connections().upsert(main);
    ostrel::ProductBatchEvent batch{{product("KMX", "cu")}, true};
    EXPECT_TRUE(deliver(prefix + "metadata.product.evt", json::write_text(batch),
                        [&] { return metadata().get_product("KMX\\cu").has_value(); }));
    // Depth is handled for a contract some source holds.
    app.state().get<state::MarketDataDomSubState>().add_to_key("task:ladder:1", {""});
    // The handled count is read through a function, so that one loop can serve several topics and
    // compare before and after.
    struct Data {
        std::string tail;
        std::string body;
        std::function<std::uint64_t()> handled;
    };
    // The inner function copies the topic's view, not its text. That holds because the topics
    // given here are literals, which last as long as the program.
    auto sent = [this](std::string_view topic) { return [this, topic] { return std::uint64_t{sent_on(topic)}; }; };
    // Five rows for four subjects, as the price is sent both bare and in its envelope. Together
    // with ping, status and products above that makes the seven.
    const Data data[] = {
        {"mktdata.price.evt", json::write_text(ostrel::MarketDataPrice{}), sent("trade:md:price")},
        {"mktdata.price.evt", json::write_text(ostrel::MarketDataPriceEnvelope{}), sent("trade:md:price")},
        {"mktdata-dom.price.evt", json::write_text(ostrel::MarketDataDomPrice{}), sent("trade:md:dom")},
        {"trade.order.evt", vk_test::keyed_order_text(), sent("trade:orders")},
        {"trade.fill.evt", json::write_text(ostrel::TradeFill{}), sent("trade:trades:fills")},
    };
    for (const auto& d : data) {
        // The count is compared with its own earlier value and not with zero, because the second
        // price row finds the topic already used by the first.
        const auto first = d.handled();
        EXPECT_TRUE(deliver(prefix + d.tail, d.body, [&] { return d.handled() > first; })) << d.tail << " " << d.body;
        // An undecodable message is skipped and the next one handled.
        const auto before = d.handled();
        // The broken message goes first on the same connection, so the listener meets it before
        // the good one. A listener that ended on it would leave the count where it was.
        worker.publish(prefix + d.tail, "not json");
        worker.publish(prefix + d.tail, d.body);
        worker.flush(1s);
        EXPECT_TRUE(vk_test::eventually([&] { return d.handled() > before; }, 5s)) << d.tail;
    }
    // A connection's orders reach the audit trail under its adapter kind.
    const auto audit = app.state().get<services::orders_services::OrderAuditService>().snapshot({});
    // Has to stop the test when the trail is empty, since the last event is read next.
    ASSERT_FALSE(audit.events.empty());
    EXPECT_EQ(audit.events.back()->router, "cqg");
}

TEST_F(ConnectionListeners, ManyCallsForOneConnectionStartOneListener) {
    std::vector<std::jthread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&] {
            // Both calls cover the order listener, so eight threads ask sixteen times for the same
            // key. Each call must report success, also the ones that find the listener already
            // there.
            EXPECT_TRUE(listeners->ensure_trade_realtime_listeners_preconnected(main));
            EXPECT_TRUE(listeners->ensure_order_listener(main));
        });
    // Destroying the threads joins them, so all calls have returned before the subscriptions are
    // counted.
    callers.clear();
    expect_one_subscription(prefix + "trade.order.evt");

    // The same id of another kind is another key, with a listener of its own.
    auto tt = main;
    tt.adapter_kind = domain::broker_dm::OstrelKind::tt;
    ASSERT_TRUE(listeners->ensure_order_listener(tt));
    // The orders of both kinds go out on the same topic, so only a rise above this count shows
    // that the new listener works.
    const auto before = orders_handled();
    EXPECT_TRUE(deliver("broker.tt.cqg-main.trade.order.evt", vk_test::keyed_order_text(),
                        [&] { return orders_handled() > before; }));
}

TEST_F(ConnectionListeners, ARefusedSubscriptionGivesItsKeyBackSoTheNextConnectStartsAtOnce) {
    // Listeners that wait long before trying again: what arrives sooner came from a new one.
    // Long enough for a server to start again on a loaded machine.
    ConnectionEventListeners patient(app, *bus, io.get_executor(), {10s, 10s});
    // With the server gone the subscription is refused, while starting the listener still reports
    // success: the result does not say that the subscription is live.
    server.stop();
    const auto refused_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(patient.ensure_order_listener(main));
    // Time for the first attempt to fail and give its key back. If the key were still held, the
    // second call below would start nothing.
    std::this_thread::sleep_for(100ms);
    server.start();
    // The worker's old connection ended with the server, so it needs a new one to publish.
    worker = vk_test::connect_or_die(server.url());
    ASSERT_TRUE(patient.ensure_order_listener(main));
    ASSERT_TRUE(deliver(prefix + "trade.order.evt", vk_test::keyed_order_text(), [&] { return orders_handled() > 0; }));
    // The first listener waits ten seconds before it tries again. An order handled within nine
    // must therefore have come through the listener of the second call.
    EXPECT_LT(std::chrono::steady_clock::now() - refused_at, 9s);
    // The first listener, on its next try, finds the key taken and ends: still one subscription.
    std::this_thread::sleep_until(refused_at + 10500ms);
    // By now the first listener has had its next try. Had it subscribed as well, every order would
    // count twice here.
    expect_one_subscription(prefix + "trade.order.evt");
}

TEST_F(ConnectionListeners, ARefusedSubscriptionAloneIsTriedAgainUntilItSucceeds) {
    server.stop();
    // Asked for once only, with no second call after the restart: what arrives later can come only
    // from the listener's own retries.
    ASSERT_TRUE(listeners->ensure_trade_fill_listener(main));
    std::this_thread::sleep_for(100ms);
    server.start();
    worker = vk_test::connect_or_die(server.url());
    EXPECT_TRUE(deliver(prefix + "trade.fill.evt", json::write_text(ostrel::TradeFill{}),
                        [&] { return fills_handled() > 0; }));
}

TEST(PingStats, OnlyAConnectedConnectionTakesTheRoundTrip) {
    state::BrokerConnectionState connections;
    for (auto status : {BrokerConnectionStatus::configured, BrokerConnectionStatus::connecting,
                        BrokerConnectionStatus::disconnected, BrokerConnectionStatus::failed,
                        BrokerConnectionStatus::connected}) {
        // Storing under the same id replaces the record, so each status starts without a round
        // trip. The connected one comes last and cannot leave its value to the others.
        connections.upsert(record_of("cqg-a", "A", status));
        apply_ping_stats(connections, "cqg-a", {7, 0});
        const auto expected = status == BrokerConnectionStatus::connected ? std::optional<std::uint64_t>(7) : std::nullopt;
        EXPECT_EQ(connections.get("cqg-a")->rtt_ms, expected) << static_cast<int>(status);
    }
    // Statistics for an unknown id are dropped and add no record, so the five rounds above and
    // this call leave just one.
    apply_ping_stats(connections, "cqg-unknown", {9, 0});
    EXPECT_EQ(connections.all_records().size(), 1u);
}

TEST(ConnectionStatus, AConnectedConnectionWhoseSessionFailedIsMarkedFailed) {
    state::BrokerConnectionState connections;
    auto connected = record_of("cqg-a", "A", BrokerConnectionStatus::connected);
    // A round trip is set beforehand so that its removal can be seen when the session fails.
    connected.rtt_ms = 5;
    // A session reported as disconnected also ends as failed: the connection was up, and its loss
    // is not shown as an ordinary sign-off.
    const struct {
        std::string body;
        BrokerConnectionStatus status;
    } cases[] = {
        {R"({"status":"connected"})", BrokerConnectionStatus::connected},
        {R"({"status":"failed","reason_code":"ping_timeout"})", BrokerConnectionStatus::failed},
        {R"({"status":"disconnected"})", BrokerConnectionStatus::failed},
    };
    for (const auto& c : cases) {
        connections.upsert(connected);
        apply_connection_status(connections, "cqg-a", json::read_text<ostrel::ConnectionStatusEvent>(c.body).value());
        EXPECT_EQ(connections.get("cqg-a")->status, c.status) << c.body;
        // The round trip stays while the connection is up and is cleared along with it.
        EXPECT_EQ(connections.get("cqg-a")->rtt_ms.has_value(), c.status == BrokerConnectionStatus::connected) << c.body;
    }
    // Relies on the last case of the table, the one without a reason code. Another case added
    // after it would change what is checked here.
    EXPECT_EQ(connections.get("cqg-a")->last_error, std::nullopt) << "no reason given";
    connections.upsert(connected);
    apply_connection_status(connections, "cqg-a", {ostrel::ConnectionStatus::failed, ostrel::ConnectionReasonCode::peer_closed});
    // The reason is stored by its text on the wire.
    EXPECT_EQ(connections.get("cqg-a")->last_error, "peer_closed");
    // A connection that was not up keeps its status, even when a failure with a reason arrives for
    // it.
    connections.upsert(record_of("cqg-a", "A", BrokerConnectionStatus::configured));
    apply_connection_status(connections, "cqg-a", {ostrel::ConnectionStatus::failed, ostrel::ConnectionReasonCode::peer_closed});
    EXPECT_EQ(connections.get("cqg-a")->status, BrokerConnectionStatus::configured) << "only a connected one";
}

TEST(MergeProducts, ChunksOfAHundredInListOrder) {
    state::BrokerMetadataState metadata;
    std::vector<ostrel::Product> products;
    // The blanks around the exchange are there to be trimmed: the look-up below uses the key
    // without them.
    for (int i = 0; i < 250; ++i) products.push_back(product(" KMX ", "p" + std::to_string(i)));
    // The last of a key wins, so a repeat in the third chunk replaces the first.
    products.back() = product("KMX", "p0");
    // The tick size tells the late p0 from the first one, which has none set.
    products.back().tick_size = 0.25;
    merge_products_into_global_metadata(metadata, products);
    const auto stored = metadata.snapshot();
    // 250 products make chunks of 100, 100 and 50, and each raises the revision by one.
    EXPECT_EQ(stored.revision, 3u);  // one call per chunk
    // The last product was p249 until it was replaced by a second p0, which leaves p0 to p248.
    EXPECT_EQ(stored.products.size(), 249u);
    EXPECT_EQ(metadata.get_product("KMX\\p0")->tick_size, 0.25);

    merge_products_into_global_metadata(metadata, {});
    // Only products without a key: both names blank, or backslashes alone.
    merge_products_into_global_metadata(metadata, {product("  ", ""), product("\\", " ")});
    // Neither the empty list nor a list without usable keys may raise the revision, so it still
    // stands at three.
    EXPECT_EQ(metadata.snapshot().revision, 3u);
    // One blank name still gives a key.
    merge_products_into_global_metadata(metadata, {product("KMX", " ")});
    EXPECT_TRUE(metadata.get_product("KMX\\"));
}

TEST(LoginStartupStatus, CountsTheSavedConnectionsAndNamesTheAdaptersByStage) {
    state::BrokerConnectionState connections;
    const auto empty = login_startup_status(LoginStartupStage::connections_connecting, connections);
    // Only the stage is set: without saved connections the counts stay at their defaults and no
    // adapter is named, whatever the stage.
    domain::auth_dm::LoginStartupStatus nothing;
    nothing.stage = LoginStartupStage::connections_connecting;
    EXPECT_EQ(empty, nothing);

    connections.upsert(record_of("cqg-c", "C", BrokerConnectionStatus::connected));
    connections.upsert(record_of("cqg-f", "F", BrokerConnectionStatus::failed));
    connections.upsert(record_of("cqg-d", "D", BrokerConnectionStatus::disconnected));
    // The only record whose credentials are not ready.
    connections.upsert(record_of("cqg-n", "N", BrokerConnectionStatus::configured, false));
    connections.upsert(record_of("cqg-b2", "B", BrokerConnectionStatus::connecting));
    connections.upsert(record_of("cqg-b1", "B", BrokerConnectionStatus::connecting));
    auto status = login_startup_status(LoginStartupStage::connections_connecting, connections);
    // All six count as saved, but the groups hold only five: one connected, one waiting, one
    // failed and two connecting. The sixth appears in the total alone.
    EXPECT_EQ(status.total_saved_connections, 6u);
    EXPECT_EQ(status.connected_connections, 1u);
    EXPECT_EQ(status.waiting_connections, 1u);
    EXPECT_EQ(status.failed_connections, 1u);
    // Two connections share a display name and both are listed, so the names are not merged.
    EXPECT_EQ(status.connecting_connection_names, (std::vector<std::string>{"B", "B"}));
    EXPECT_TRUE(status.adapters_starting.empty());
    // Six connections of one kind name their adapter once.
    EXPECT_EQ(status.adapters_ready, std::vector<std::string>{"cqg"});

    struct Case {
        LoginStartupStage stage;
        std::vector<std::string> starting;
        std::vector<std::string> ready;
    };
    // The connections stay the same, so only the stage decides the lists: the adapter is starting,
    // then ready, in neither list while the session signs in, and ready again once things have
    // settled.
    for (const auto& c : {Case{LoginStartupStage::adapter_starting, {"cqg"}, {}},
                          Case{LoginStartupStage::adapter_ready, {}, {"cqg"}},
                          Case{LoginStartupStage::session_authenticating, {}, {}},
                          Case{LoginStartupStage::startup_settled, {}, {"cqg"}}}) {
        status = login_startup_status(c.stage, connections);
        EXPECT_EQ(status.adapters_starting, c.starting);
        EXPECT_EQ(status.adapters_ready, c.ready);
    }
}

TEST(LoginStartupStatus, IsSentOnTheSignInTopic) {
    vk_test::RecordingEvents events;
    // No windows are given, as only the sent events matter here.
    app::AppHandle app{app::AppPaths{}, nullptr, &events};
    state::BrokerConnectionState connections;
    connections.upsert(record_of("cqg-a", "A", BrokerConnectionStatus::connected));
    emit_login_startup_status(app, LoginStartupStage::startup_settled, connections);
    // Stops the test unless exactly one event was sent, because the first is read by index next.
    ASSERT_EQ(events.sent().size(), 1u);
    EXPECT_EQ(events.sent()[0].topic, "frontend:auth:login-startup");
    // Looks for the stage alone; the counts and names are checked in the test above.
    EXPECT_NE(events.sent()[0].payload.find(R"("stage":"startup_settled")"), std::string::npos);
}

}  // namespace
