// The Zelk worker's readiness: the bounded acknowledged-request wait against in-process
// fake workers on a real NATS server, the endpoint choice, and the whole readiness step.

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include "desktop/services/broker_services/zelk_service.hpp"
#include "tests/desktop/worker_host_fixture.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/nats_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace dm = vozira_kelvo::domain::general_dm;
using namespace std::chrono_literals;
using namespace vozira_kelvo::services::broker_services;
using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

constexpr std::string_view acknowledged = R"({"ok":true})";
const std::string probe_subject = "broker.zelk.default.sys.ready.req";
const std::string push_subject = "broker.zelk.default.config.endpoints.upd";

AckWaitParams quick_wait() { return vk_test::quick(zelk_ack_wait(), 4); }

// For a worker that answers: a time limit no load reaches, so that the one attempt it takes
// is never sent again however slowly the answer comes.
AckWaitParams patient_wait() {
    auto params = quick_wait();
    params.attempt_limit = 10s;
    return params;
}

class AckWaitTest : public ::testing::Test {
protected:
    vk_test::NatsServer server;
    vozira_shared::nats::NatsClient client = vk_test::connect_or_die(server.url());

    vozira_shared::Result<std::monostate, vozira_shared::error::ApiError> wait(AckWaitParams params = quick_wait()) {
        return vk_test::run_task(wait_for_request_ack(client, probe_subject, "null", std::move(params)));
    }
};

TEST_F(AckWaitTest, AWorkerThatAnswersAtOnceTakesOneAttemptWithANullBody) {
    vk_test::FakeWorker worker(server.url(), probe_subject, [](std::string_view) { return std::string(acknowledged); });
    EXPECT_TRUE(wait(patient_wait()));
    EXPECT_EQ(worker.bodies(), std::vector<std::string>{"null"});
}

TEST_F(AckWaitTest, AWorkerThatSubscribesLateIsWaitedFor) {
    // Nobody listens at first, so the early attempts fail at once and only the pauses wait;
    // they last far longer than the worker takes to come, however loaded the machine.
    auto params = patient_wait();
    params.attempts = 200;
    params.pause = 60ms;
    std::optional<vk_test::FakeWorker> worker;
    std::jthread late([&] {
        std::this_thread::sleep_for(150ms);
        worker.emplace(server.url(), probe_subject, [](std::string_view) { return std::string(acknowledged); });
    });
    EXPECT_TRUE(wait(params));
    late.join();
    EXPECT_EQ(worker->bodies().size(), 1u);
}

TEST_F(AckWaitTest, EveryFailingAttemptIsSentAfreshAndTheEndIsTheRetryMessage) {
    struct Case {
        std::string name;
        std::optional<std::string> reply;  // nothing: the worker never answers
        std::size_t requests;
    };
    const Case cases[] = {
        {"never answers", std::nullopt, 4},
        {"answers garbage", "not json", 4},
        {"refuses", R"({"ok":false,"error":{"errorCode":"ZELK0001","errorMsg":"busy","errorAction":null}})", 4},
    };
    for (const auto& c : cases) {
        vk_test::FakeWorker worker(server.url(), probe_subject, [&](std::string_view) { return c.reply; });
        auto result = wait();
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().error_code, "ZELK0002") << c.name;
        EXPECT_EQ(result.error().error_msg, "Ostrel service is not ready yet. Please retry.") << c.name;
        EXPECT_EQ(worker.bodies().size(), c.requests) << c.name;
    }
    // Nobody listening at all: the same end.
    EXPECT_EQ(wait().error().error_code, "ZELK0002");
}

TEST(ZelkEndpoints, TheFirstUsableEndpointOfTheCurrentEnvironmentElseAU0111) {
    vozira_kelvo::state::SettingsState settings;
    const ZelkService zelk(settings);
    dm::NetworkSettings network;
    network.demo.trade = {{"   ", 9000}, {"10.0.0.1", 0}, {" 10.0.0.2", 9001}};
    network.demo.market_data = {{"10.0.0.3", 9002}};
    settings.set_network_settings(network);
    settings.set_app_env(dm::AppEnvironment::demo);
    auto chosen = zelk.resolve_adapter_endpoints();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->first, dm::AppEnvironment::demo);
    EXPECT_EQ(chosen->second.trade, (NetworkEndpoint{" 10.0.0.2", 9001}));
    EXPECT_EQ(chosen->second.market_data, (NetworkEndpoint{"10.0.0.3", 9002}));

    network.demo.market_data = {{"\t", 9002}};
    settings.set_network_settings(network);
    auto missing = zelk.resolve_adapter_endpoints();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().error_code, "AU0111");
    EXPECT_EQ(missing.error().error_msg, "No trade endpoint configured for environment demo");

    settings.set_app_env(dm::AppEnvironment::production);
    network.production = {};
    settings.set_network_settings(network);
    EXPECT_EQ(zelk.resolve_adapter_endpoints().error().error_msg,
              "No trade endpoint configured for environment production");
}

// The readiness step with a supervisor whose worker is a script that exits at once, or
// is missing, and a fake worker in this process answering on the bus.
class ZelkReadinessTest : public vk_test::WorkerHostFixture {
protected:
    vozira_kelvo::state::SettingsState settings;
    ZelkService zelk{settings};

    void SetUp() override { host("zelk"); }

    vozira_shared::Result<std::monostate, vozira_shared::error::ApiError> ready(BrokerWorkerSupervisor& workers,
                                                                               AckWaitParams params = quick_wait()) {
        return vk_test::run_task(ensure_ostrel_zelk_ready({workers, config, zelk, *bus, std::move(params)}));
    }
};

TEST_F(ZelkReadinessTest, AReadyWorkerGetsTheEndpointsOfTheCurrentEnvironment) {
    BrokerWorkerSupervisor workers(config, table, {.nats_url = server.url(), .paths = paths});
    auto answer = [](std::string_view) { return std::string(acknowledged); };
    vk_test::FakeWorker probe(server.url(), probe_subject, answer);
    vk_test::FakeWorker push(server.url(), push_subject, answer);
    ASSERT_TRUE(ready(workers, patient_wait()));
    EXPECT_EQ(probe.bodies(), std::vector<std::string>{"null"});
    const auto defaults = dm::NetworkSettings::defaults().production;
    EXPECT_EQ(push.bodies(), std::vector<std::string>{vozira_shared::json::write_text(BrokerEndpointsUpdate{
                                 defaults.trade.front(), defaults.market_data.front()})});
}

TEST_F(ZelkReadinessTest, AWorkerThatExitedIsReportedInsteadOfTheWait) {
    const auto script = root.write("bin/workers/ostrel", "#!/bin/sh\nexit 3\n");
    fs::permissions(script, fs::perms::owner_all);
    BrokerWorkerSupervisor workers(config, table, {.nats_url = server.url(), .paths = paths});
    auto result = ready(workers);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error_code, "BW0001");
    EXPECT_EQ(result.error().error_msg, "Ostrel worker zelk-default exited before it became ready: exit status: 3");
}

TEST_F(ZelkReadinessTest, WithoutAWorkerExecutableTheWaitFailsWithoutBW0001) {
    BrokerWorkerSupervisor workers(config, table, {.nats_url = server.url(), .paths = paths});
    auto result = ready(workers);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error_code, "ZELK0002");
}

TEST_F(ZelkReadinessTest, AFailingEndpointPushIsRetriedLikeTheProbe) {
    BrokerWorkerSupervisor workers(config, table, {.nats_url = server.url(), .paths = paths});
    vk_test::FakeWorker probe(server.url(), probe_subject, [](std::string_view) { return std::string(acknowledged); });
    vk_test::FakeWorker push(server.url(), push_subject, [](std::string_view) { return std::nullopt; });
    auto result = ready(workers);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error_code, "ZELK0002");
    EXPECT_EQ(push.bodies().size(), 4u);
}

// The real worker program: it answers the probe and takes the endpoints; killed while it
// runs, nothing notices until the next readiness step, which explains nothing (the worker
// had become ready) but starts a new worker in its place. A sanitized worker on a loaded
// machine takes seconds to start, beyond the program's own wait: the probe is asked until
// it answers (each attempt before the worker subscribes fails at once), within a bound.
TEST_F(ZelkReadinessTest, TheRealWorkerKilledWhileRunningIsReplacedByTheNextReadinessStep) {
    fs::create_directories(root.path() / "bin/workers");
    fs::create_symlink(OSTREL_PATH, root.path() / "bin/workers/ostrel");
    BrokerWorkerSupervisor workers(config, table, {.nats_url = server.url(), .paths = paths});
    auto started_worker_wait = patient_wait();
    started_worker_wait.attempts = 600;
    started_worker_wait.pause = 100ms;
    auto ready_in_time = [&] {
        return vk_test::run_task(ensure_ostrel_zelk_ready({workers, config, zelk, *bus, started_worker_wait}));
    };
    // Our own child started from the worker folder of this test.
    auto worker_pid = [&]() -> std::optional<pid_t> {
        for (const auto& p : vozira_kelvo::infra::nats_manager::ProcProcessTable().snapshot())
            if (p.parent_pid == getpid() && !p.command.empty() && p.command.front().starts_with(root.path().string()))
                return p.pid;
        return std::nullopt;
    };

    ASSERT_TRUE(ready_in_time());
    const auto first = worker_pid();
    ASSERT_TRUE(first);
    ASSERT_EQ(::kill(*first, SIGKILL), 0);
    ASSERT_TRUE(vk_test::eventually(
        [&] { return workers.worker_startup_failure_error("zelk-default").has_value(); }, 30s));
    EXPECT_EQ(workers.worker_startup_failure_error("zelk-default")->error_msg,
              "Ostrel worker zelk-default exited before it became ready: signal: 9");

    ASSERT_TRUE(ready_in_time());
    const auto second = worker_pid();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_EQ(workers.worker_startup_failure_error("zelk-default"), std::nullopt);
}

}  // namespace
