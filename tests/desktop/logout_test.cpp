// The logout: the trader's broker side gone at once (sessions, accounts, caches, the worker
// process), then the session cleared and the login window back, through the main window's
// close or, without a main window, by the logout itself; and no background load of the
// trader before refills a cache afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "desktop/api/register.hpp"
#include "desktop/services/broker_services/broker_connection_runtimes.hpp"
#include "desktop/inbound_events/window_events.hpp"
#include "desktop/infra/nats_manager/process_table.hpp"
#include "desktop/state/app_runtime.hpp"
#include "desktop/state/trade_state.hpp"
#include "tests/desktop/sign_in_fixture.hpp"
#include "tests/support/eventually.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vozira_kelvo;
using services::auth_services::SessionService;
using vozira_shared::error::ApiError;

// A worker that only lives until it is killed.
constexpr std::string_view stand_in_worker = "#!/bin/sh\nwhile :; do sleep 1; done\n";

// Joins the sign-in fixture's fake windows to the program's real window-event handler, and holds
// the helpers that run a logout and read what it leaves behind. Tests sign in through the base
// class, call `logout()` or the page command, then check the stores and the open windows.
class Logout : public vk_test::SignInTest {
protected:
    void SetUp() override {
        SignInTest::SetUp();
        // The hook hands events of the fake windows to the program's own handler, so that closing
        // the main window can finish a logout as it does in the program. It captures `this` and
        // must not be called once the fixture is gone.
        windows.hook = [this](app::WindowEvent& event) { inbound_events::handle_window_event(app, event); };
    }

    // The stand-in worker where the supervisor looks for the program; its process id once it runs.
    fs::path install_worker() {
        // The file has to exist and be executable before the sign-in that starts it, so tests call
        // this ahead of `login()`.
        const auto file = root.write("resources/bin/workers/ostrel", stand_in_worker);
        fs::permissions(file, fs::perms::owner_all);
        return file;
    }
    // Finds the process by an exact match of the script's path against each argument of its
    // command. The whole command is searched because a `#!/bin/sh` script runs as the shell with
    // the path as a later argument. Gives 0 when no process matches.
    pid_t pid_of(const fs::path& program) {
        for (const auto& process : infra::nats_manager::ProcProcessTable().snapshot())
            if (std::ranges::find(process.command, program.string()) != process.command.end()) return process.pid;
        return 0;
    }
    // Runs the logout coroutine to its end and gives its answer. An error is recorded as a failed
    // expectation and turned into an empty string, so a caller's comparison with "success" fails
    // as well instead of reading a value that is not there.
    std::string logout() {
        auto out = vk_test::run_task(SessionService::logout(app));
        EXPECT_TRUE(out) << out.error();
        return out ? *out : std::string();
    }
    bool logout_marked() { return app.state().get<state::AppRuntime>().logout_requested.load(); }
    // The window list is compared whole, so a pop-up left open fails the check just as a missing
    // login window does. The logout mark must also be down again, which shows that the logout ran
    // to its end and not just as far as the session.
    bool signed_out_with_only_the_login_window() {
        return !SessionService::get_session(app) && windows.open() == std::vector<std::string>{"login"} &&
               !logout_marked();
    }
    // Uses expectations that do not stop the test, so one run names every store that still holds
    // something.
    void expect_broker_side_empty() {
        EXPECT_FALSE(sessions().get_broker_instance_session({"zelk", "alice"}));
        EXPECT_TRUE(app.state().get<state::TradingAccountState>().snapshot().accounts_by_connection.empty());
        EXPECT_TRUE(app.state().get<state::BrokerMetadataState>().snapshot().products.empty());
        EXPECT_EQ(app.state().get<state::ContractMetadataState>().size(), 0u);
        EXPECT_EQ(app.state().get<state::StrategyContractState>().snapshot(), state::StrategyContractSnapshot{});
        EXPECT_TRUE(app.state().get<state::BrokerConnectionState>().all_records().empty());
        EXPECT_TRUE(app.state().get<state::OrderState>().snapshot().orders.empty());
        EXPECT_TRUE(app.state().get<state::TradeFillState>().snapshot().fills.empty());
        EXPECT_TRUE(app.state().get<state::TraderPositionState>().snapshot().empty());
    }
    // One order, fill and position of the signed-in trader.
    void store_trades() {
        vozira_shared::nats::nats_payload::ostrel::Order order;
        order.client_order_id = "C1";
        // A failed assertion here leaves this helper but not the test that called it; the later
        // checks still run.
        ASSERT_TRUE(app.state().get<state::OrderState>().store(order));
        vozira_shared::nats::nats_payload::ostrel::TradeFill fill;
        fill.fill_id = "F1";
        app.state().get<state::TradeFillState>().ingest(fill);
        // The position's contents do not matter: it is there so that the snapshot has something to
        // lose in the logout.
        app.state().get<state::TraderPositionState>().apply_packet({"ACC1", {{}}});
    }
};

TEST_F(Logout, AZelkLogoutStopsTheWorkerEmptiesTheBrokerSideAndTheMainCloseBringsTheLoginWindowBack) {
    // Installed before the sign-in, since the worker is started in the course of `login()` and its
    // process id is read right after it.
    const auto program = install_worker();
    ws().update(state::ConnectionStatus::connected, std::nullopt);
    ASSERT_TRUE(login());
    const pid_t pid = pid_of(program);
    ASSERT_NE(pid, 0);
    ASSERT_EQ(windows.open(), std::vector<std::string>{"main"});
    // The contracts arrive by a background load. Waiting until both are held makes the later size
    // of 0 proof that the logout emptied the store, not that the load had yet to land.
    ASSERT_TRUE(vk_test::eventually([&] { return app.state().get<state::ContractMetadataState>().size() == 2; }, 5s));
    domain::broker_dm::BrokerConnectionRecord record;
    record.connection_id = "cqg-main";
    app.state().get<state::BrokerConnectionState>().upsert(record);
    store_trades();

    EXPECT_EQ(logout(), "success");
    // Checked at once, with no waiting: the broker side must be empty by the time the logout
    // answers. The session and the windows are polled further down, because they follow from the
    // main window's close.
    expect_broker_side_empty();
    // An exited process keeps its `/proc` entry until its parent has waited for it, so a missing
    // entry shows both that the worker ended and that it was reaped.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "the worker's process has exited and was reaped";

    EXPECT_TRUE(vk_test::eventually([&] { return signed_out_with_only_the_login_window(); }, 5s));
    EXPECT_EQ(windows.created.at("login").route, "/login");
}

TEST_F(Logout, WithoutAMainWindowTheLogoutFinishesItselfBeforeItAnswers) {
    use_mode("local");
    ASSERT_TRUE(login("dana", "pw"));
    // Taken straight out of the fake's table, so no close of the main window is left to finish the
    // logout.
    windows.windows.erase("main");
    // A second window besides the login window, which the logout has to close itself:
    // `signed_out_with_only_the_login_window()` accepts no other label.
    app::NewWindow popup;
    popup.label = "popup-a";
    popup.route = "/popup";
    ASSERT_TRUE(windows.create_window(popup));

    // Goes through the command table instead of the `logout()` helper, so that the answer is
    // checked in the form the page gets it.
    const auto handler = api::command_handler(app, api::program_commands());
    auto call = vk_test::make_call("logout");
    ASSERT_TRUE(handler(call.invocation));
    EXPECT_EQ(call.wait(), vk_test::resolved(R"({"result":"success"})"));
    // Not polled, unlike in the test with a main window: everything must be done before the answer
    // is sent.
    EXPECT_TRUE(signed_out_with_only_the_login_window());
    // Ending the session must leave the user's workspace file on disk.
    EXPECT_TRUE(fs::exists(root.path() / "config" / "dana" / "workspaces" / "default" / "workspace.json"));

    auto query = vk_test::make_call("get_session");
    ASSERT_TRUE(handler(query.invocation));
    EXPECT_EQ(query.wait(), vk_test::resolved(R"({"result":null})"));
}

TEST_F(Logout, NobodySignedInStillLogsOutAndAnswersSuccess) {
    // Without this the expected end state would hold before the logout ran; now the logout has to
    // bring the login window back itself.
    windows.windows.erase("login");
    EXPECT_EQ(logout(), "success");
    EXPECT_TRUE(signed_out_with_only_the_login_window());
}

TEST_F(Logout, LoadsInFlightDuringALogoutStoreNothingAfterIt) {
    ws().update(state::ConnectionStatus::connected, std::nullopt);
    // The two answers are held back for 600 ms, which leaves room to log out between a request and
    // its answer.
    worker->answer("metadata.contract-list.req", vk_test::contract_lists, 600ms);
    worker->answer("strategy.contract-list.req", vk_test::strategy_list, 600ms);
    ASSERT_TRUE(login());
    // Both requests must have reached the worker before the logout. Otherwise the loads might not
    // have begun, and the empty stores below would prove nothing about loads in flight.
    ASSERT_TRUE(vk_test::eventually([&] {
        return !worker->bodies("metadata.contract-list.req").empty() &&
               !worker->bodies("strategy.contract-list.req").empty();
    }, 5s));

    EXPECT_EQ(logout(), "success");
    // Both answers come back after the logout. The loads they end run on the program's
    // runtime, which outlives this test's program: the test ends only once they have had
    // the time to end, so that none of them outlives the stores it would write to.
    ASSERT_TRUE(vk_test::eventually([&] {
        return worker->answered("metadata.contract-list.req") > 0 && worker->answered("strategy.contract-list.req") > 0;
    }, 30s));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(app.state().get<state::ContractMetadataState>().size(), 0u);
    EXPECT_EQ(app.state().get<state::StrategyContractState>().snapshot(), state::StrategyContractSnapshot{});
}

// Live broker sessions of mode `vj` whose teardown fails once `failing` is set (the sign-in's
// own clean-up must still work): the logout goes on regardless.
class FailingRuntimes final : public services::broker_services::BrokerConnectionRuntimes {
public:
    // Atomic, as is the flag below, because the coroutines may run on another thread than the test
    // that reads and sets them.
    std::atomic<int> disconnect_all_calls{0};
    std::atomic<bool> failing{false};

    boost::asio::awaitable<vozira_shared::Result<std::monostate, ApiError>> disconnect(std::string) override {
        co_return std::monostate{};
    }
    boost::asio::awaitable<vozira_shared::Result<std::monostate, ApiError>> disconnect_all() override {
        // Counted before the flag is looked at, so failed calls count too.
        ++disconnect_all_calls;
        if (!failing) co_return std::monostate{};
        co_return ApiError::from_code(vozira_shared::error::ErrorCode::unchecked("VJ0009")).with_msg("driver hung up");
    }
    void stop_worker(domain::broker_dm::OstrelKind, const std::string&) override {}
};

class LogoutWithFailingRuntimes : public Logout {
protected:
    // Shared between the fixture and the program's state: the test keeps its own handle to switch
    // the failure on and to read the counter.
    std::shared_ptr<FailingRuntimes> runtimes = std::make_shared<FailingRuntimes>();
    void register_own_services() override {
        // The explicit type registers the fake as the interface and not as its own class, so code
        // asking for the interface gets it.
        app.state().manage<services::broker_services::BrokerConnectionRuntimes>(runtimes);
    }
};

TEST_F(LogoutWithFailingRuntimes, AFailedDisconnectIsLoggedAndTheConnectionsTheirAccountsAndTheSessionStillGo) {
    use_mode("vj");
    ASSERT_TRUE(login("dana", "pw"));
    // Set after the sign-in, whose own call of `disconnect_all` has to succeed; from here on each
    // further call fails.
    runtimes->failing = true;
    domain::broker_dm::BrokerConnectionRecord record;
    record.connection_id = "cqg-desk";
    app.state().get<state::BrokerConnectionState>().upsert(record);
    // The account hangs on the connection "cqg-desk" stored just above, so the check that follows
    // shows both going although the disconnect failed.
    app.state().get<state::TradingAccountState>().set_source_accounts(
        domain::broker_dm::BrokerConnectionSource{"cqg-desk", "trader"}, {"ACC-1"});

    EXPECT_EQ(logout(), "success");
    EXPECT_EQ(runtimes->disconnect_all_calls, 2) << "one by the sign-in, one by the logout";
    expect_broker_side_empty();
    EXPECT_TRUE(vk_test::eventually([&] { return signed_out_with_only_the_login_window(); }, 5s));
}

}  // namespace
