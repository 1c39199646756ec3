// The Zelk worker's event listeners on a real NATS server: the nine subjects and their
// records (a price as the Zelk worker's envelope or bare), undecodable messages skipped, a
// refused subscription tried again.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <atomic>
#include <functional>
#include <memory>

#include "desktop/services/broker_services/zelk_event_listeners.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "desktop/state/mode_state.hpp"
#include "shared/nats/nats_payload/ostrel.hpp"
#include "shared/utils/clock.hpp"
#include "tests/desktop/worker_events_fixture.hpp"

namespace {

namespace json = vozira_shared::json;
namespace ostrel = vozira_shared::nats::nats_payload::ostrel;
using namespace std::chrono_literals;
using namespace vozira_kelvo;

class ZelkListeners : public vk_test::WorkerEventsFixture {
protected:
    infra::nats_manager::ListenerLifetime lifetime;

    void SetUp() override {
        auto& registry = app.state();
        registry.manage(std::make_shared<state::ModeState>());
        // The configuration service is built on the mode state taken from the registry, so the
        // mode state has to be registered before it.
        registry.manage(
            std::make_shared<services::config_services::GeneralConfigService>(registry.get<state::ModeState>(), app.paths()));
        registry.manage(std::make_shared<state::BrokerWsStatusState>());
        registry.manage(std::make_shared<state::BrokerWsPingState>());
        register_program();
        use_mode("zelk");
    }
    void use_mode(const std::string& id) {
        infra::config::ModeConfig mode;
        // Id and type are set alike, because either of them can make a mode count as this one.
        // Leaving an old value in one could keep the subjects available after a switch.
        mode.mode_id = mode.mode_type = id;
        app.state().get<state::ModeState>().set_mode(mode);
    }

    vozira_shared::Result<std::monostate, vozira_shared::error::ApiError> start() {
        auto started = services::broker_services::start_zelk_event_listeners(lifetime, app, *bus, io.get_executor(),
                                                                             {10ms, 40ms});
        // Runs whether or not the start succeeded. The result is kept first and returned
        // afterwards, so a test can still check the error.
        run_listeners();
        return started;
    }
};

TEST_F(ZelkListeners, EachOfTheNineSubjectsReachesItsHandler) {
    ASSERT_TRUE(start());
    auto& status = app.state().get<state::BrokerWsStatusState>();
    const std::string prefix = "broker.zelk.default.";
    EXPECT_TRUE(deliver(prefix + "sys.conn.evt", R"({"status":"connected"})", [&] { return status.snapshot().has_value(); }));
    EXPECT_TRUE(deliver(prefix + "sys.ping.evt", R"({"rtt_ms":7,"missed_pongs":0})",
                        [&] { return events.sent().size() >= 2; }));
    // An error can be read under number 1 only once the session has failed, so the failure is put
    // in place before the error is published.
    status.update(state::ConnectionStatus::failed, state::ConnectionReasonCode::receive_error);
    const auto error = json::write_text(vozira_shared::error::ApiError::from_code("ZELK0001"));
    EXPECT_TRUE(deliver(prefix + "sys.error.evt", error, [&] { return status.error_snapshot(1).has_value(); }));

    // Depth is handled for a contract some source holds.
    app.state().get<state::MarketDataDomSubState>().add_to_key("task:ladder:1", {""});
    struct Data {
        std::string subject;
        std::string body;
        // Returns a running count, not a yes or no, so each check can ask for growth since its own
        // start. That matters because two rows share a topic.
        std::function<std::uint64_t()> handled;
    };
    // The topic is kept as a view, which is sound because each caller passes a string literal.
    auto sent = [this](std::string_view topic) { return [this, topic] { return std::uint64_t{sent_on(topic)}; }; };
    // Six rows for five subjects: the price comes twice, once in its envelope and once bare, and
    // both forms must reach the same topic. With the three system subjects above and the order
    // list below, that makes nine.
    const Data data[] = {
        {prefix + "mktdata.price.evt", json::write_text(ostrel::MarketDataPriceEnvelope{}), sent("trade:md:price")},
        {prefix + "mktdata.price.evt", json::write_text(ostrel::MarketDataPrice{}), sent("trade:md:price")},
        {prefix + "trade.fill.evt", json::write_text(ostrel::TradeFill{}), sent("trade:trades:fills")},
        {prefix + "mktdata-dom.price.evt", json::write_text(ostrel::MarketDataDomPrice{}), sent("trade:md:dom")},
        {prefix + "trade.order.evt", vk_test::keyed_order_text(), sent("trade:orders")},
        {prefix + "trade.position.evt", json::write_text(ostrel::TraderAccountPositionsPacket{"A", {{}}}),
         sent("trade:positions")},
    };
    for (const auto& d : data) {
        const auto first = d.handled();
        ASSERT_TRUE(deliver(d.subject, d.body, [&] { return d.handled() > first; })) << d.subject << " " << d.body;
        // An undecodable message is skipped; the next one is handled. (Under load `deliver`
        // may have published more than once, so the count is compared with its own start.)
        const auto before = d.handled();
        // The broken message goes first on the same connection. If it stopped the listener, the
        // good one behind it would never be counted.
        worker.publish(d.subject, "not json");
        worker.publish(d.subject, d.body);
        worker.flush(1s);
        EXPECT_TRUE(vk_test::eventually([&] { return d.handled() > before; }, 5s)) << d.subject;
    }

    // The broker's order list lacks the order stored above, which therefore ends.
    const auto orders_before = sent_on("trade:orders");
    // The list is dated a minute ahead of the clock and names no orders, so the order stored by
    // the loop above counts as gone. Its ending shows as one more event on the orders topic.
    const ostrel::OrderListEvent list{vozira_shared::utils::now_millis() + 60'000, {}, {}};
    EXPECT_TRUE(deliver(prefix + "trade.order-list.evt", json::write_text(list),
                        [&] { return sent_on("trade:orders") > orders_before; }));
}

TEST_F(ZelkListeners, ASubscriptionRefusedWhileTheServerIsDownIsTriedAgain) {
    server.stop();
    // The start reports success even with the server down, since a refused subscription is left to
    // the listeners to repeat.
    ASSERT_TRUE(start());
    // Gives the listeners time to try while the server is still down. Without the pause the first
    // attempt might come after the restart, and no refusal would be tested.
    std::this_thread::sleep_for(100ms);
    server.start();
    // The fixture's worker connection belonged to the server that was stopped, so a new one is
    // made for publishing.
    worker = vk_test::connect_or_die(server.url());
    EXPECT_TRUE(deliver("broker.zelk.default.trade.fill.evt", json::write_text(ostrel::TradeFill{}),
                        [&] { return sent_on("trade:trades:fills") > 0; }));
}

// The start-up starts the listeners from a task on the runtime they run on. With the bus out
// of reach it goes on at once, whatever a series of connection attempts would wait for (here
// pauses that last until the test ends), and the listeners join the bus once it is back.
TEST_F(ZelkListeners, TheStartGoesOnAtOnceWhileTheBusIsOutOfReachAndTheListenersJoinItLater) {
    server.stop();
    // Shared between the test and the pause function, which keeps its own reference and so never
    // reads a flag that is gone.
    auto released = std::make_shared<std::atomic<bool>>(false);
    bus = vozira_shared::nats::NatsConnectionManager::new_disconnected(
        server.url(), {.client = vk_test::fast_options(), .pause = [released](vozira_shared::nats::PauseMillis) {
                           while (!*released) std::this_thread::sleep_for(1ms);
                       }});
    // Set by the task on the runtime and read by the polling test thread, hence atomic.
    std::atomic<bool> started = false;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            // The call is made from the very executor the listeners get. If it waited for the bus,
            // it would hold up that runtime and the flag below would not be set in time.
            EXPECT_TRUE(
                services::broker_services::start_zelk_event_listeners(lifetime, app, *bus, io.get_executor(), {10ms, 40ms}));
            started = true;
            co_return;
        },
        boost::asio::detached);
    run_listeners();
    // The outcome is stored and checked only after the pauses are released, so a connection
    // attempt held in a pause can finish whether the start went on or not.
    const bool went_on = vk_test::eventually([&] { return started.load(); }, 20s);
    *released = true;
    EXPECT_TRUE(went_on) << "the start waited for the bus";

    server.start();
    worker = vk_test::connect_or_die(server.url());
    EXPECT_TRUE(deliver("broker.zelk.default.trade.fill.evt", json::write_text(ostrel::TradeFill{}),
                        [&] { return sent_on("trade:trades:fills") > 0; }));
}

TEST_F(ZelkListeners, OutsideModeZelkNothingIsSubscribed) {
    // Replaces the mode chosen in setup before anything is started, so the start itself has to
    // refuse.
    use_mode("vj");
    auto started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().error_code, "MD2005");
    EXPECT_EQ(started.error().error_msg, "A live CQG connection is required for VJ market data");
    EXPECT_EQ(started.error().error_key, "MD2005.liveCqgConnectionRequired");
}

TEST(DefaultBrokerSubjects, ZelkByIdOrTypeInAnyCaseElseIN0001) {
    state::ModeState modes;
    services::config_services::GeneralConfigService config(modes, app::AppPaths{});
    infra::config::ModeConfig mode;
    mode.mode_id = "other";
    // The id does not match, so only the type can, and its capitals show that case is ignored.
    mode.mode_type = "ZELK";
    modes.set_mode(mode);
    auto subjects = services::broker_services::default_broker_subjects(config);
    ASSERT_TRUE(subjects);
    EXPECT_EQ(subjects->ws_conn_status(), "broker.zelk.default.sys.conn.evt");
    // The id merely begins with the mode's name and the type is another, so neither matches: the
    // comparison takes the whole word. The same configuration object now gives an error, so it
    // follows the mode state as it changes.
    mode.mode_id = "zelk-test";
    mode.mode_type = "vj";
    modes.set_mode(mode);
    EXPECT_EQ(services::broker_services::default_broker_subjects(config).error().error_msg,
              "market data broker subjects only available in ZELK mode");
}

}  // namespace
