// The whole road of a CQG connection as the program wires it (states, services, worker
// supervisor, drivers and listeners registered as at start-up), against a fake CQG worker
// on a real NATS server: created, connected through the CQG driver, its ping statistics
// heard, disconnected; and its worker, killed, started again and the connection logged in
// on it, a bounded number of times.

#include <gtest/gtest.h>

#include <sstream>

#include "desktop/bootstrap/register_services.hpp"
#include "desktop/bootstrap/register_state.hpp"
#include "desktop/services/broker_services/broker_connection_connect.hpp"
#include "desktop/services/broker_services/broker_worker_supervisor.hpp"
#include "desktop/state/mode_state.hpp"
#include "tests/desktop/fake_cqg_worker.hpp"
#include "tests/desktop/fake_credential_backend.hpp"
#include "tests/desktop/fake_process_table.hpp"
#include "tests/desktop/page_channel_fakes.hpp"
#include "tests/desktop/stand_in_worker.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/support/eventually.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/nats_server.hpp"

namespace {

using namespace std::chrono_literals;
using namespace vozira_kelvo;
using namespace vozira_kelvo::services::broker_services;
using domain::broker_dm::BrokerConnectionStatus;
using vozira_shared::nats::NatsConnectionManager;

// Members are destroyed in reverse order, so `app`, declared last, goes first, while the server,
// folder, event recorder, process table and console stream it was wired to still exist.
class CqgConnect : public ::testing::Test {
protected:
    vk_test::NatsServer server;
    vk_test::TempFolder root;
    vk_test::RecordingEvents events;
    vk_test::FakeProcessTable table;
    std::ostringstream console;
    // `paths()` runs inside this initialiser and reads `root`, so `root` has to stay declared
    // above `app`.
    app::AppHandle app{paths(), nullptr, &events};

    app::AppPaths paths() const {
        app::AppPaths p;
        p.resource_dir = root.path() / "resources";
        p.app_config_dir = root.path() / "config";
        return p;
    }

    void SetUp() override {
        auto& registry = app.state();
        registry.manage(std::make_shared<state::BrokerCredentialsStore>(std::make_shared<vk_test::FakeCredentialBackend>()));
        bootstrap::register_states(app);
        bootstrap::register_services(app, console);
        // The manager starts without a connection, and its pause callback does nothing, so waits
        // between its attempts cost the test no time.
        registry.manage(std::shared_ptr<NatsConnectionManager>(NatsConnectionManager::new_disconnected(
            server.url(), {.client = vk_test::fast_options(), .pause = [](vozira_shared::nats::PauseMillis) {}})));
        // The config service is looked up here, so this has to follow the registrations above. The
        // exit listener given to the supervisor is how a dead worker becomes known to the
        // application; the relaunch test depends on it.
        registry.manage(std::make_shared<BrokerWorkerSupervisor>(
            registry.get<services::config_services::GeneralConfigService>(), table,
            WorkerLaunchSettings{.nats_url = server.url(), .paths = app.paths()}, bootstrap::worker_exit_listener(app)));
        // A CQG driver works on a supervisor and a bus, so both are managed before the drivers are
        // registered.
        bootstrap::register_broker_drivers(app);
        infra::config::ModeConfig mode;
        mode.mode_id = mode.mode_type = "vj";
        // This root comes back as the query of the product-list request: {"KMX"} is sent as the
        // text ["KMX"].
        mode.cqg_preload_roots = {"KMX"};
        registry.get<state::ModeState>().set_mode(mode);
        registry.get<state::SessionState>().set_vozira_kelvo_session({"alice", "local-token-alice", {}});
    }

    // The connection "cqg-main" with its password stored.
    void create_main() {
        BrokerConnectionCreateRequest create;
        create.display_name = "Main";
        create.broker_username = "trader";
        create.broker_password = "pw";
        create.api_endpoint.emplace("api.cqg.example", 443);
        create.environment = domain::general_dm::AppEnvironment::demo;
        auto created = app.state().get<BrokerConnectionService>().create_connection(create);
        // A fatal assertion returns only from this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(created) << created.error();
        // The service makes the id itself. It is pinned here because the fake workers, the
        // subjects and the state look-ups below all spell it out.
        ASSERT_EQ(created->connection_id, "cqg-main");
    }
};

TEST_F(CqgConnect, ACreatedConnectionConnectsThroughItsWorkerAndIsHeardAfterwards) {
    auto& service = app.state().get<BrokerConnectionService>();
    ASSERT_NO_FATAL_FAILURE(create_main());
    // The fake has to be listening before the connect starts, or the first requests would find
    // nobody to answer them.
    vk_test::FakeCqgWorker worker(server.url(), "cqg-main");

    auto connected = vk_test::run_task(app.state().get<BrokerConnectionConnector>().connect_connection("cqg-main"));
    ASSERT_TRUE(connected) << connected.error();
    EXPECT_EQ(connected->status, BrokerConnectionStatus::connected);
    // The round trip of 12 and the accounts C1 and C2 come from the fake's standard login answer.
    EXPECT_EQ(connected->rtt_ms, 12u);
    EXPECT_EQ(connected->discovered_accounts, (std::vector<std::string>{"C1", "C2"}));
    // Comparing the whole list checks the number of logins as well as the body: a second login
    // would fail here too.
    EXPECT_EQ(worker.bodies("auth.login.req"),
              std::vector<std::string>{R"({"username":"trader","password":"pw","meta":{"appEnv":"demo"}})"});
    // The query is a JSON array written as text inside the JSON body, hence the escaped quotes.
    EXPECT_EQ(worker.bodies("metadata.product-list.req"),
              std::vector<std::string>{R"({"data_type":"product_list","query":"[\"KMX\"]","token":""})"});
    EXPECT_EQ(app.state().get<state::TradingAccountState>().snapshot().merged_accounts,
              (std::vector<std::string>{"C1", "C2"}));
    EXPECT_EQ(app.state().get<state::BrokerMetadataState>().snapshot().products.size(), 2u);

    // The worker's ping statistics now reach the connection.
    auto publisher = vk_test::connect_or_die(server.url());
    auto& connections = app.state().get<state::BrokerConnectionState>();
    EXPECT_TRUE(vk_test::eventually(
        [&] {
            // A plain NATS message reaches only those subscribed at that moment, so it is
            // published again in each round until the listener has it. The value 30 differs from
            // the login's 12, so it can only have come from this event.
            publisher.publish("broker.cqg.cqg-main.sys.ping.evt", R"({"rtt_ms":30,"missed_pongs":0})");
            publisher.flush(1s);
            return vk_test::eventually([&] { return connections.get("cqg-main")->rtt_ms == 30u; }, 20ms);
        },
        10s));

    auto disconnected = vk_test::run_task(service.disconnect_connection("cqg-main"));
    ASSERT_TRUE(disconnected) << disconnected.error();
    EXPECT_EQ(disconnected->status, BrokerConnectionStatus::disconnected);
    EXPECT_FALSE(app.state().get<OstrelRuntimeSupervisor>().resolve_driver_and_runtime("cqg-main"));
    // C1 and C2 came from this connection alone, so the merged list has to be empty once it is
    // gone.
    EXPECT_TRUE(app.state().get<state::TradingAccountState>().snapshot().merged_accounts.empty());
}

// With a worker process the supervisor launches (a stand-in; the fake worker answers for it).
class CqgWorkerRelaunch : public CqgConnect {
protected:
    std::optional<vk_test::StandInWorker> stand_in;

    void SetUp() override {
        CqgConnect::SetUp();
        stand_in.emplace(root);
    }
    // Runs before any member is destroyed, so the launched processes end while the application and
    // the folder holding their program still exist.
    void TearDown() override { app.state().get<BrokerWorkerSupervisor>().stop_all(); }

    // Reads the state anew at each call, so a polling condition sees later updates. Callers
    // dereference the result, which needs `create_main` to have succeeded.
    std::optional<state::BrokerConnectionRecord> main() {
        return app.state().get<state::BrokerConnectionState>().get("cqg-main");
    }
};

TEST_F(CqgWorkerRelaunch, ALiveConnectionsKilledWorkerIsStartedAgainAndLoggedInThenLeftDownPastTheBound) {
    ASSERT_NO_FATAL_FAILURE(create_main());
    vk_test::FakeCqgWorker worker(server.url(), "cqg-main");
    auto connected = vk_test::run_task(app.state().get<BrokerConnectionConnector>().connect_connection("cqg-main"));
    ASSERT_TRUE(connected) << connected.error();

    // Round n begins with n launches and n logins behind it and ends with n + 1 of each; after
    // round 3 there are four.
    for (std::size_t round = 1; round <= 3; ++round) {
        stand_in->kill_latest(round);
        ASSERT_TRUE(vk_test::eventually(
            [&] {
                // The status alone proves nothing, as it may still read connected just after the
                // kill; the extra login shows that the new worker was really used.
                return worker.bodies("auth.login.req").size() == round + 1 &&
                       main()->status == BrokerConnectionStatus::connected;
            },
            10s))
            << "round " << round;
        // The fake answers the login whether or not the new process has got going, so the launch
        // record may lag behind and is waited for separately.
        EXPECT_TRUE(vk_test::eventually([&] { return stand_in->launched().size() == round + 1; }, 10s));
        EXPECT_TRUE(app.state().get<OstrelRuntimeSupervisor>().resolve_driver_and_runtime("cqg-main"));
    }

    // Three relaunches are used up, so this fourth kill is the one past the bound.
    stand_in->kill_latest(4);
    ASSERT_TRUE(vk_test::eventually([&] { return main()->status == BrokerConnectionStatus::failed; }, 10s));
    EXPECT_NE(main()->last_error.value_or("").find("not started again"), std::string::npos) << *main()->last_error;
    // One first launch and three relaunches make four; a fifth launch or login would mean the
    // bound was not kept.
    EXPECT_EQ(stand_in->launched().size(), 4u);
    EXPECT_EQ(worker.bodies("auth.login.req").size(), 4u);
}

}  // namespace
