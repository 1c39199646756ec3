// A Zelk worker that ends on its own, against a stand-in worker process (a shell loop the
// supervisor launches) and the fake Zelk worker in this process that answers for it: a
// request in flight fails at once, and a signed-in trader's worker is started again and
// the trader signed in on it, a bounded number of times.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "desktop/services/auth_services/session_service.hpp"
#include "tests/desktop/sign_in_fixture.hpp"
#include "tests/desktop/stand_in_worker.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using namespace vozira_kelvo;
using services::auth_services::SessionService;
using state::ConnectionStatus;

class WorkerRelaunch : public vk_test::SignInTest {
protected:
    std::optional<vk_test::StandInWorker> stand_in;

    // The program's own session service, which the exit wiring reaches, with a reply limit
    // far beyond the time a test waits.
    void register_own_services() override {
        auto timings = vk_test::quick_timings();
        timings.worker_reply_limit = 60s;
        timings.relaunch_pause = 0ms;
        app.state().manage(std::make_shared<SessionService>(timings));
    }

    void SetUp() override {
        vk_test::SignInTest::SetUp();
        stand_in.emplace(root);
        ws().update(ConnectionStatus::connected, std::nullopt);
    }

    void TearDown() override { app.state().get<services::broker_services::BrokerWorkerSupervisor>().stop_all(); }

    SessionService& sessions_service() { return app.state().get<SessionService>(); }

    vozira_shared::Result<UserSession, ApiError> sign_in() {
        return vk_test::run_task(sessions_service().login(app, {"alice", "s3cret", false}));
    }

    std::vector<pid_t> launched() { return stand_in->launched(); }
    void kill_worker(std::size_t launches) { stand_in->kill_latest(launches); }

    std::string token() {
        auto broker = sessions().get_broker_instance_session({"zelk", "alice"});
        return broker ? broker->token : std::string();
    }

    // The program's own session, which a sign-in sets right after the broker's.
    std::string program_token() {
        auto session = sessions().get_vozira_kelvo_session();
        return session ? session->token : std::string();
    }

    std::size_t events_with(std::string_view text) {
        std::size_t count = 0;
        for (const auto& sent : events.sent()) count += sent.payload.find(text) != std::string::npos;
        return count;
    }
};

TEST_F(WorkerRelaunch, ASignInWaitingOnAWorkerThatIsKilledFailsAtOnceWithTheWorkersEnd) {
    worker->answer("auth.login.req", std::nullopt);
    std::atomic<std::chrono::steady_clock::time_point> killed_at{};
    std::jthread killer([&] {
        if (vk_test::eventually([&] { return !worker->bodies("auth.login.req").empty(); }, 10s)) {
            killed_at = std::chrono::steady_clock::now();
            kill_worker(1);
        }
    });
    auto failed = sign_in();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error_code, "BW0006");
    EXPECT_EQ(failed.error().error_msg, "The broker worker stopped (signal 9)");
    // Long before the client's own request bound of 10 s from the request, which came just
    // before the kill (the steps of the sign-in before it may take seconds on a loaded machine).
    EXPECT_LT(std::chrono::steady_clock::now() - killed_at.load(), 6s);
    expect_nobody_signed_in();
}

TEST_F(WorkerRelaunch, AKilledWorkerOfASignedInTraderIsStartedAgainAndSignedInThenLeftDownPastTheBound) {
    ASSERT_TRUE(sign_in());
    ASSERT_EQ(token(), "tok-1");
    for (std::size_t round = 1; round <= 3; ++round) {
        const auto fresh = "tok-" + std::to_string(round + 1);
        worker->answer("auth.login.req",
                       R"({"ok":true,"data":{"token":")" + fresh + R"(","userDetails":{"trader_accs":["A1"]}}})");
        kill_worker(round);
        ASSERT_TRUE(vk_test::eventually([&] { return token() == fresh && program_token() == fresh; }, 10s))
            << "round " << round;
        // The stand-in worker notes its pid as it starts, which may come after its answer.
        EXPECT_TRUE(vk_test::eventually([&] { return launched().size() == round + 1; }, 10s)) << "round " << round;
        EXPECT_EQ(events_with(R"("relaunch":{"attempt":)" + std::to_string(round) + R"(,"given_up":false,"limit":3})"),
                  1u);
    }

    kill_worker(4);
    ASSERT_TRUE(vk_test::eventually([&] { return events_with(R"("given_up":true)") == 1; }, 10s));
    EXPECT_EQ(ws().snapshot()->status, ConnectionStatus::failed);
    EXPECT_EQ(launched().size(), 4u);
    // The trader stays signed in with the last session; nothing starts the worker but a sign-in.
    EXPECT_EQ(token(), "tok-4");
    EXPECT_EQ(program_token(), "tok-4");
}

TEST_F(WorkerRelaunch, AfterALogoutAWorkersEndStartsNothing) {
    ASSERT_TRUE(sign_in());
    sessions_service().forget_sign_in();
    kill_worker(1);
    ASSERT_TRUE(vk_test::eventually([&] { return ws().snapshot()->status == ConnectionStatus::failed; }, 10s));
    EXPECT_EQ(events_with(R"("relaunch")"), 0u);
    EXPECT_EQ(launched().size(), 1u);
}

}  // namespace
