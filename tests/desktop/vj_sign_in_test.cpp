// The sign-in of mode `vj` bringing back the trader's saved broker connections, as the
// program wires it, against fake CQG workers on a real NATS server: what connects, what
// fails, what the login window hears, what is saved back, and what a later sign-in ends.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "desktop/infra/persistence/dtos/broker_connections_file.hpp"
#include "desktop/services/broker_services/broker_connection_service.hpp"
#include "desktop/services/broker_services/ostrel_runtime_supervisor.hpp"
#include "tests/desktop/fake_cqg_worker.hpp"
#include "tests/desktop/fake_driver.hpp"
#include "tests/desktop/sign_in_fixture.hpp"

namespace {

using namespace vozira_kelvo;
using namespace vozira_kelvo::services::broker_services;
using domain::broker_dm::BrokerConnectionStatus;

class VjSignIn : public vk_test::SignInTest {
protected:
    std::map<std::string, std::unique_ptr<vk_test::FakeCqgWorker>> workers;

    void SetUp() override {
        SignInTest::SetUp();
        infra::config::ModeConfig mode;
        mode.mode_id = mode.mode_type = "VJ";
        mode.cqg_preload_roots = {"KMX"};
        app.state().get<state::ModeState>().set_mode(mode);
    }

    // A connection saved by `user` in an earlier session (password in the keychain, the
    // file written), with a CQG worker of its own that answers as one that signs in.
    std::string saved_connection(const std::string& user, const std::string& display_name) {
        sessions().set_vozira_kelvo_session({user, "local-token-" + user, {}});
        BrokerConnectionCreateRequest create;
        create.display_name = display_name;
        create.broker_username = "trader";
        create.broker_password = "pw-" + display_name;
        create.api_endpoint.emplace("api.cqg.example", 443);
        auto created = app.state().get<BrokerConnectionService>().create_connection(create);
        sessions().clear_vozira_kelvo_session();
        EXPECT_TRUE(created) << created.error();
        workers[created->connection_id] = std::make_unique<vk_test::FakeCqgWorker>(server.url(), created->connection_id);
        return created->connection_id;
    }

    // The user's file as saved: by connection id, whether a password is stored.
    std::map<std::string, bool> stored_file(const std::string& user) {
        std::ifstream in(root.path() / "config" / user / "broker_connections.json");
        std::stringstream text;
        text << in.rdbuf();
        auto file = vozira_shared::json::read_text<infra::persistence::dtos::BrokerConnectionsFile>(text.str());
        EXPECT_TRUE(file) << text.str();
        std::map<std::string, bool> ready_by_id;
        if (file)
            for (const auto& connection : file->connections)
                ready_by_id[connection.connection_id] = connection.credentials_ready;
        return ready_by_id;
    }

    BrokerConnectionStatus status_of(const std::string& connection_id) {
        return app.state().get<state::BrokerConnectionState>().get(connection_id)->status;
    }

    // The last progress report's counts: saved, connected, waiting, failed.
    std::vector<int> last_progress_counts() {
        std::string last;
        for (const auto& sent : events.sent())
            if (sent.topic == "frontend:auth:login-startup") last = sent.payload;
        std::vector<int> counts;
        for (const std::string name : {"total_saved", "connected", "waiting", "failed"}) {
            const auto marker = "\"" + name + "_connections\":";
            const auto at = last.find(marker);
            counts.push_back(at == std::string::npos ? -1 : std::stoi(last.substr(at + marker.size())));
        }
        return counts;
    }

    void back_at_login() {
        sessions().clear_vozira_kelvo_session();
        windows.windows.clear();
        app::NewWindow login_window;
        login_window.label = "login";
        login_window.route = "/login";
        ASSERT_TRUE(windows.create_window(login_window));
    }
};

TEST_F(VjSignIn, SavedConnectionsAreRestoredConnectedWiredAndSavedBack) {
    const auto main = saved_connection("alice", "Main");
    const auto other = saved_connection("alice", "Other");
    const auto spare = saved_connection("alice", "Spare");
    const auto lost = saved_connection("alice", "Zlost");
    workers[other]->answer("metadata.product-list.req", vk_test::refusal("MD0001"));
    workers[spare]->answer("auth.login.req", vk_test::refusal("AU0106"));
    auto& keychain = app.state().get<state::BrokerCredentialsStore>();
    ASSERT_TRUE(keychain.delete_password("alice", *app.state().get<state::BrokerConnectionState>().get(lost)));
    app.state().get<state::BrokerConnectionState>().clear();

    auto signed_in = login("alice", "pw");
    ASSERT_TRUE(signed_in) << signed_in.error();

    EXPECT_EQ(stages(), (std::vector<std::string>{"adapter_starting", "adapter_ready", "connections_connecting",
                                                  "connections_connecting", "connections_connecting",
                                                  "startup_settled"}));
    EXPECT_EQ(last_progress_counts(), (std::vector<int>{4, 2, 0, 1}));
    EXPECT_EQ(status_of(main), BrokerConnectionStatus::connected);
    EXPECT_EQ(status_of(other), BrokerConnectionStatus::connected);
    EXPECT_EQ(status_of(spare), BrokerConnectionStatus::failed);
    EXPECT_EQ(status_of(lost), BrokerConnectionStatus::disconnected);
    EXPECT_EQ(workers[main]->bodies("metadata.product-list.req"),
              std::vector<std::string>{R"({"data_type":"product_list","query":"[\"KMX\"]","token":""})"});

    // The products of the connection whose load worked; the mark set back after the failed
    // load too, so a later snapshot asks again.
    const auto metadata = app.state().get<state::BrokerMetadataState>().snapshot();
    EXPECT_EQ(metadata.products.size(), 2u);
    EXPECT_TRUE(metadata.loading_complete);
    EXPECT_EQ(app.state().get<state::TradingAccountState>().snapshot().accounts_by_connection.size(), 2u);

    // Saved back as they stand: the connection whose password is gone is no longer ready.
    EXPECT_EQ(stored_file("alice"),
              (std::map<std::string, bool>{{main, true}, {other, true}, {spare, true}, {lost, false}}));
    EXPECT_EQ(windows.open(), std::vector<std::string>{"main"});
}

TEST_F(VjSignIn, ALaterSignInEndsTheLiveConnectionsAndAUserWithoutAFileGetsAnEmptyOne) {
    const auto main = saved_connection("alice", "Main");
    app.state().get<state::BrokerConnectionState>().clear();
    ASSERT_TRUE(login("alice", "pw"));
    auto& runtimes = app.state().get<OstrelRuntimeSupervisor>();
    ASSERT_TRUE(runtimes.resolve_driver_and_runtime(main));

    back_at_login();
    const auto earlier_stages = stages().size();
    auto bob = login("bob", "pw");
    ASSERT_TRUE(bob) << bob.error();
    EXPECT_FALSE(runtimes.resolve_driver_and_runtime(main));
    EXPECT_TRUE(app.state().get<state::BrokerConnectionState>().all_records().empty());
    EXPECT_TRUE(app.state().get<state::TradingAccountState>().snapshot().accounts_by_connection.empty());
    const auto all_stages = stages();
    EXPECT_EQ(std::vector<std::string>(all_stages.begin() + static_cast<std::ptrdiff_t>(earlier_stages), all_stages.end()),
              (std::vector<std::string>{"adapter_starting", "adapter_ready", "startup_settled"}));
    EXPECT_EQ(last_progress_counts(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_TRUE(stored_file("bob").empty());
    EXPECT_TRUE(std::filesystem::exists(root.path() / "config" / "bob" / "broker_connections.json"));
    EXPECT_EQ(stored_file("alice"), (std::map<std::string, bool>{{main, true}}));
}

// Ending the earlier session's runtimes comes first: one whose driver cannot take it down
// fails the sign-in before anything is reported, and the failed sign-in leaves no
// connection behind.
TEST_F(VjSignIn, AnEarlierRuntimeThatCannotBeEndedFailsTheSignIn) {
    const auto main = saved_connection("alice", "Main");
    auto& connections = app.state().get<state::BrokerConnectionState>();
    connections.clear();
    auto driver = std::make_shared<vk_test::FakeDriver>(OstrelKind::ctp);
    driver->disconnect_failure = ApiError::from_code(vozira_shared::error::ErrorCode::unchecked("VJ0009"))
                                     .with_msg("driver hung up");
    auto& runtimes = app.state().get<OstrelRuntimeSupervisor>();
    runtimes.register_driver(driver);
    BrokerConnectionRecord earlier;
    earlier.connection_id = "ctp-desk";
    earlier.adapter_kind = OstrelKind::ctp;
    connections.upsert(earlier);
    ASSERT_TRUE(vk_test::run_task(runtimes.connect(earlier, {"trader", "pw"})));

    auto refused = login("alice", "pw");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error_code, "VJ0009");
    EXPECT_TRUE(stages().empty());
    EXPECT_FALSE(runtimes.resolve_driver_and_runtime("ctp-desk"));
    EXPECT_TRUE(connections.all_records().empty());
    EXPECT_FALSE(sessions().get_vozira_kelvo_session());
    EXPECT_EQ(windows.open(), std::vector<std::string>{"login"});
}

// A sign-in that fails after the restore (here the main window cannot open) takes the
// restored connections down again: no broker session lives on for a trader who is not
// signed in.
TEST_F(VjSignIn, ASignInThatFailsAfterTheRestoreEndsTheRestoredConnections) {
    const auto main = saved_connection("alice", "Main");
    app.state().get<state::BrokerConnectionState>().clear();
    windows.failing.insert("create main");

    ASSERT_FALSE(login("alice", "pw"));
    EXPECT_FALSE(app.state().get<OstrelRuntimeSupervisor>().resolve_driver_and_runtime(main));
    EXPECT_TRUE(app.state().get<state::BrokerConnectionState>().all_records().empty());
    EXPECT_TRUE(app.state().get<state::TradingAccountState>().snapshot().accounts_by_connection.empty());
    EXPECT_FALSE(sessions().get_vozira_kelvo_session());
    EXPECT_EQ(stored_file("alice"), (std::map<std::string, bool>{{main, true}}));
}

}  // namespace
