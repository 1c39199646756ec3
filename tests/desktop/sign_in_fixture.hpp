#pragma once
// The program's states and services with a real NATS server, a fake Zelk worker in this
// process that answers the readiness probe, the endpoint push, the login and the metadata
// requests, and windows whose steps run on the caller: what the sign-in, login-preference
// and logout tests start from.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "desktop/bootstrap/register_services.hpp"
#include "desktop/bootstrap/register_state.hpp"
#include "desktop/services/auth_services/session_service.hpp"
#include "desktop/services/broker_services/broker_worker_supervisor.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "desktop/state/mode_state.hpp"
#include "desktop/state/session_state.hpp"
#include "tests/desktop/fake_process_table.hpp"
#include "tests/desktop/fake_windows.hpp"
#include "tests/desktop/fake_zelk_worker.hpp"
#include "tests/desktop/page_channel_fakes.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/nats_server.hpp"

namespace vk_test {

// The window layer with the caller as its window thread; the reveal fallbacks come from the
// runtime, so every step holds one lock, and so does the test's look at the windows.
class InlineWindows final : public FakeWindowHost {
public:
    void post_window_step(std::function<void()> step) override {
        std::lock_guard lock(mutex_);
        step();
    }
    // The open windows' labels and the labels of every window ever created.
    std::pair<std::vector<std::string>, std::vector<std::string>> seen() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> made;
        for (const auto& [label, window] : created) made.push_back(label + " " + window.route);
        return {labels(), made};
    }
    std::vector<std::string> open() { return seen().first; }

private:
    std::recursive_mutex mutex_;
};

inline vozira_kelvo::services::auth_services::SignInTimings quick_timings() {
    using namespace std::chrono_literals;
    vozira_kelvo::services::auth_services::SignInTimings timings;
    timings.readiness.attempts = 3;
    timings.readiness.attempt_limit = 150ms;
    timings.readiness.pause = 20ms;
    timings.worker_reply_limit = 1s;
    return timings;
}

inline vozira_kelvo::app::AppPaths paths_under(const std::filesystem::path& root) {
    vozira_kelvo::app::AppPaths paths;
    paths.resource_dir = root / "resources";
    paths.app_config_dir = root / "config";
    return paths;
}

class SignInTest : public ::testing::Test {
protected:
    using ApiError = vozira_shared::error::ApiError;
    using UserSession = vozira_kelvo::domain::auth_dm::UserSession;

    NatsServer server;
    TempFolder root;
    RecordingEvents events;
    InlineWindows windows;
    FakeProcessTable table;
    std::ostringstream console;
    vozira_kelvo::app::AppHandle app{paths_under(root.path()), &windows, &events};
    std::optional<FakeZelkWorker> worker;
    vozira_kelvo::services::auth_services::SessionService service{quick_timings()};

    void SetUp() override {
        namespace services = vozira_kelvo::services;
        vozira_kelvo::bootstrap::register_states(app);
        register_own_services();
        vozira_kelvo::bootstrap::register_services(app, console);
        auto& registry = app.state();
        using vozira_shared::nats::NatsConnectionManager;
        registry.manage(std::shared_ptr<NatsConnectionManager>(NatsConnectionManager::new_disconnected(
            server.url(), {.client = fast_options(), .pause = [](vozira_shared::nats::PauseMillis) {}})));
        registry.manage(std::make_shared<services::broker_services::BrokerWorkerSupervisor>(
            registry.get<services::config_services::GeneralConfigService>(), table,
            services::broker_services::WorkerLaunchSettings{.nats_url = server.url(), .paths = app.paths()},
            vozira_kelvo::bootstrap::worker_exit_listener(app)));
        vozira_kelvo::bootstrap::register_broker_drivers(app);
        use_mode("zelk");
        worker.emplace(server.url());
        vozira_kelvo::app::NewWindow login;
        login.label = "login";
        login.route = "/login";
        ASSERT_TRUE(windows.create_window(login));
    }

    // Services a test puts in place of the program's (the first registration of a type wins).
    virtual void register_own_services() {}

    void use_mode(const std::string& id) {
        vozira_kelvo::infra::config::ModeConfig mode;
        mode.mode_id = mode.mode_type = id;
        app.state().get<vozira_kelvo::state::ModeState>().set_mode(mode);
    }

    vozira_shared::Result<UserSession, ApiError> login(std::string username = "alice", std::string password = "s3cret",
                                                       bool remember = false) {
        return run_task(service.login(app, {std::move(username), std::move(password), remember}));
    }

    vozira_kelvo::state::BrokerWsStatusState& ws() { return app.state().get<vozira_kelvo::state::BrokerWsStatusState>(); }
    vozira_kelvo::state::SessionState& sessions() { return app.state().get<vozira_kelvo::state::SessionState>(); }

    // The stages reported on the login topic, in order.
    std::vector<std::string> stages() {
        std::vector<std::string> out;
        for (const auto& sent : events.sent()) {
            if (sent.topic != "frontend:auth:login-startup") continue;
            const std::string_view marker = R"("stage":")";
            const auto start = sent.payload.find(marker) + marker.size();
            out.push_back(sent.payload.substr(start, sent.payload.find('"', start) - start));
        }
        return out;
    }

    void expect_nobody_signed_in() {
        EXPECT_FALSE(sessions().get_vozira_kelvo_session());
        EXPECT_FALSE(sessions().get_broker_instance_session({"zelk", "alice"}));
        EXPECT_TRUE(
            app.state().get<vozira_kelvo::state::TradingAccountState>().snapshot().accounts_by_connection.empty());
        EXPECT_TRUE(app.state().get<vozira_kelvo::state::BrokerMetadataState>().snapshot().products.empty());
    }
};

}  // namespace vk_test
