// The real `Ostrel` program as a child process: its exit codes, its configuration layers
// and its answers over a real nats-server that admits only the run's user key.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "shared/nats/nats_client/client.hpp"
#include "shared/nats/nats_client/nkey.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/bus_squatter.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/nats_server.hpp"
#include "tests/workers/ostrel/worker_fixture.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using vk_test::ChildOutput;
using vk_test::ChildProcess;
using vk_test::EnvChange;
using vozira_shared::nats::NatsClient;
using vk_test::Worker;

bool has_line(const std::string& out, const std::string& part) { return out.find(part) != std::string::npos; }

// Everything a finished worker left behind: a sanitizer writes its report on standard error
// and ends the child with a signal.
std::string shown(const ChildOutput& out) {
    return out.out + out.err + "\n(signal " + std::to_string(out.term_signal) + ")";
}

TEST_F(Worker, VersionHelpAndRejectedCommandLines) {
    auto version = run({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, "ostrel 0.1.0\n");
    EXPECT_EQ(run({"--help"}).exit_status, 0);
    auto unknown = run({"--unknown-option"});
    EXPECT_EQ(unknown.exit_status, 2);
    EXPECT_TRUE(has_line(unknown.err, "--unknown-option")) << unknown.err;
}

TEST_F(Worker, AnAdapterKindWithoutRunnerEndsWithZeroAfterConnecting) {
    for (std::string kind : {"tt", "ZELK", ""}) {
        auto out = run({"--ostrel", kind});
        EXPECT_EQ(out.exit_status, 0) << kind << out.out;
        EXPECT_TRUE(has_line(out.out, "connected to NATS")) << out.out;
        EXPECT_TRUE(has_line(out.out, "no adapter registered for broker")) << out.out;
        EXPECT_TRUE(has_line(out.out, "ostrel=" + kind)) << out.out;
    }
}

TEST_F(Worker, NoServerEndsWithOneBeforeTheKindIsLookedAt) {
    server.stop();
    auto out = run({"--ostrel", "tt"});
    EXPECT_EQ(out.exit_status, 1);
    EXPECT_TRUE(has_line(out.out, "ostrel terminated with error")) << out.out;
    EXPECT_TRUE(has_line(out.out, "NATS client error: [NT0003]")) << out.out;
    EXPECT_FALSE(has_line(out.out, "no adapter registered")) << out.out;
}

TEST_F(Worker, AnEmptyInstanceEndsWithOneNamingTheSubjectCode) {
    auto out = run({"--ostrel", "zelk", "--broker-instance", ""});
    EXPECT_EQ(out.exit_status, 1);
    EXPECT_TRUE(has_line(out.out, "ZELK adapter error: [NT0101]")) << out.out;
}

TEST_F(Worker, ABadConfigurationFileEndsWithOne) {
    folder.write("config.yaml", "- not\n- a map\n");
    auto out = run({"--ostrel", "tt", "--config", "config.yaml"});
    EXPECT_EQ(out.exit_status, 1);
    EXPECT_TRUE(has_line(out.out, "configuration error: ")) << out.out;
}

TEST_F(Worker, AFifoForAConfigurationFileNeitherBlocksNorIsReadUnnamed) {
    ASSERT_EQ(::mkfifo((folder.path() / "config.yaml").c_str(), 0600), 0);
    auto unnamed = run({"--ostrel", "tt"});
    EXPECT_EQ(unnamed.exit_status, 0) << unnamed.out;
    EXPECT_TRUE(has_line(unnamed.out, "no adapter registered for broker")) << unnamed.out;
    auto named = run({"--ostrel", "tt", "--config", "config.yaml"});
    EXPECT_EQ(named.exit_status, 1);
    EXPECT_TRUE(has_line(named.out, "configuration error: config.yaml: not a regular file")) << named.out;
}

TEST_F(Worker, ConfigurationLayersFileThenVariablesThenOptions) {
    folder.write("config.yaml", "nats_url: nats://127.0.0.1:1\nostrel: file-kind\nbroker_instance: a\n");
    // The file alone would name an unreachable server: the variable wins.
    auto from_file = run({"--config", "config.yaml"}, {{"VOZIRA_BROKER_INSTANCE", std::nullopt}});
    EXPECT_EQ(from_file.exit_status, 0) << from_file.out;
    EXPECT_TRUE(has_line(from_file.out, "ostrel=file-kind broker_instance=a")) << from_file.out;
    auto from_env = run({"--config", "config.yaml"}, {{"VOZIRA_BROKER_INSTANCE", "b"}, {"VOZIRA_OSTREL", "env-kind"}});
    EXPECT_TRUE(has_line(from_env.out, "ostrel=env-kind broker_instance=b")) << from_env.out;
    auto from_options = run({"--ostrel", "opt-kind", "--broker-instance", "c", "--config", "config.yaml"},
                            {{"VOZIRA_BROKER_INSTANCE", "b"}, {"VOZIRA_OSTREL", "env-kind"}});
    EXPECT_TRUE(has_line(from_options.out, "ostrel=opt-kind broker_instance=c")) << from_options.out;
}

TEST_F(Worker, TheTokenAndUserInformationNeverReachTheLog) {
    auto out = run({"--ostrel", "tt"}, {{"VOZIRA_NATS_URL", "nats://someone:pa55word@127.0.0.1:" +
                                                               std::to_string(server.port())}});
    EXPECT_TRUE(has_line(out.out, "nats_url=nats://127.0.0.1:" + std::to_string(server.port()))) << out.out;
    EXPECT_FALSE(has_line(out.out + out.err, "pa55word"));
    EXPECT_FALSE(has_line(out.out + out.err, seed));
}

TEST_F(Worker, ZelkAnswersReadinessWithTheEnvelopeAndStopsOnInterrupt) {
    auto worker = start({"--ostrel", "zelk", "--broker-instance", " Default "});
    auto reply = ask("broker.zelk.default.sys.ready.req");
    ASSERT_TRUE(reply);
    static const std::regex envelope(
        R"(\{"payload":\{"ok":true,"data":null\},"timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z",)"
        R"("request_id":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}","version":"1"\})");
    EXPECT_TRUE(std::regex_match(*reply, envelope)) << *reply;
    EXPECT_NE(ask("broker.zelk.default.sys.ready.req"), reply);  // a fresh id and time each time

    auto endpoints = ask("broker.zelk.default.config.endpoints.upd",
                         R"({"trade":{"ip":"10.1.1.1","port":65535},"market_data":{"ip":"10.1.1.2","port":2}})");
    ASSERT_TRUE(endpoints);
    EXPECT_TRUE(has_line(*endpoints, R"("payload":{"ok":true,"data":null})")) << *endpoints;

    worker->interrupt();
    auto out = worker->finish(30s);
    EXPECT_EQ(out.exit_status, 0) << shown(out);
    EXPECT_TRUE(has_line(out.out, "ZELK adapter received shutdown signal")) << out.out;
    EXPECT_TRUE(has_line(out.out, "received BrokerEndpointsUpdate (trade_ip=10.1.1.1, trade_port=65535, "
                                  "mkt_ip=10.1.1.2, mkt_port=2)")) << out.out;
    for (std::string subject : {"sys.ready.req", "sys.conn.req", "auth.login.req", "metadata.product-list.req",
                                "metadata.contract-list.req", "metadata.enum-mappings.req",
                                "strategy.contract-list.req", "strategy.contract-create.req",
                                "strategy.contract-update.req", "strategy.contract-delete.req",
                                "config.endpoints.upd", "mktdata.subscribe.req", "mktdata-dom.subscribe.req",
                                "outright-order.ops.req", "strategy-order.ops.req"})
        EXPECT_TRUE(has_line(out.out, "subject=broker.zelk.default." + subject)) << subject;
    EXPECT_FALSE(has_line(out.out, seed));
}

TEST_F(Worker, HostileBodiesGetOneWarningAndNoAnswer) {
    auto worker = start({"--ostrel", "zelk"});
    ASSERT_TRUE(ask("broker.zelk.default.sys.ready.req"));
    auto options = server.access(seed, vk_test::fast_options());
    options.request_timeout = 300ms;
    auto c = vk_test::connect_or_die(server.url(), options);
    const std::string subject = "broker.zelk.default.config.endpoints.upd";
    const std::string bodies[] = {
        std::string(200, '[') + std::string(200, ']'),
        std::string(512 * 1024, 'x'),
        "{\"trade\":{\"ip\":\"\xff\xfe\",\"port\":1},\"market_data\":{\"ip\":\"a\",\"port\":2}}",
        R"({"trade":{"ip":"a","port":65536},"market_data":{"ip":"b","port":2}})",
        R"({"trade":"a","market_data":[]})",
        "",
    };
    for (const auto& body : bodies) {
        auto reply = vk_test::run_task(c.request(subject, body));
        ASSERT_FALSE(reply) << body.substr(0, 60);
        EXPECT_EQ(reply.error().kind, vozira_shared::nats::FailureKind::timed_out);
    }
    ASSERT_TRUE(ask("broker.zelk.default.sys.ready.req"));  // still serving
    worker->interrupt();
    auto out = worker->finish(30s);
    std::size_t warnings = 0;
    for (std::size_t at = 0; (at = out.out.find("Failed to process request on subject " + subject, at)) != std::string::npos;
         ++at)
        ++warnings;
    EXPECT_EQ(warnings, std::size(bodies)) << out.out;
}

TEST_F(Worker, OutlivesAServerRestartAndEndsWithZeroOnceTheServerIsGoneForGood) {
    auto worker = start({"--ostrel", "zelk"});
    ASSERT_TRUE(ask("broker.zelk.default.sys.ready.req"));
    server.stop();
    std::this_thread::sleep_for(500ms);
    server.start();
    ASSERT_TRUE(ask("broker.zelk.default.sys.ready.req"));  // reconnected

    server.stop();
    // The worker gives up after its ten reconnection attempts, about 20 s.
    auto out = worker->finish(60s);
    EXPECT_EQ(out.exit_status, 0) << shown(out);
    EXPECT_FALSE(has_line(out.out, "ostrel terminated with error")) << out.out;
}

// The bus server dies and a program that copied its greeting takes the port, answering the
// TLS handshake with a certificate of its own: the worker's reconnections reach it and
// never send it a CONNECT; once the real server is back the worker answers again.
TEST_F(Worker, NeverReconnectsToASquatterThatCopiedTheGreeting) {
    auto worker = start({"--ostrel", "zelk"});
    ASSERT_TRUE(ask("broker.zelk.default.sys.ready.req"));
    const auto greeting = vk_test::greeting_of(server.port());
    server.stop();
    {
        vk_test::BusSquatter squatter(server.port(), greeting, vozira_shared::nats::new_server_certificate().value());
        ASSERT_TRUE(vk_test::eventually([&] { return squatter.connections() >= 2; }, 20s));
        EXPECT_EQ(squatter.received().find("CONNECT"), std::string::npos) << squatter.received();
    }
    server.start();
    EXPECT_TRUE(ask("broker.zelk.default.sys.ready.req"));
}

TEST_F(Worker, ACqgWorkerAnswersEachOfItsSubjectsBeforeAnySession) {
    auto worker = start({"--ostrel", "cqg", "--broker-instance", "cqg-main"});
    ASSERT_TRUE(ask("broker.cqg.cqg-main.sys.ready.req"));
    const std::pair<std::string, std::string> answers[] = {
        {"auth.login.req", "AU0110.invalidLoginPayload"},
        {"outright-order.ops.req", "OR2101.invalidPayload"},
        {"metadata.product-list.req", "MD2110.invalidPayload"},
        {"sys.conn.req", R"("data":{"status":"disconnected"})"},
    };
    for (const auto& [subject, answer] : answers) {
        auto reply = ask("broker.cqg.cqg-main." + subject, "{}");
        ASSERT_TRUE(reply) << subject;
        EXPECT_NE(reply->find(answer), std::string::npos) << *reply;
    }
    worker->interrupt();
    auto out = worker->finish(30s);
    EXPECT_TRUE(has_line(out.out, "received invalid CQG login payload")) << out.out;
}

TEST_F(Worker, CqgSubscribesItsNineSubjectsOnly) {
    auto worker = start({"--ostrel", "cqg", "--broker-instance", "cqg-main"});
    ASSERT_TRUE(ask("broker.cqg.cqg-main.sys.ready.req"));
    auto c = client();
    auto unanswered = vk_test::run_task(c.request("broker.cqg.cqg-main.strategy.contract-list.req", "{}"));
    ASSERT_FALSE(unanswered);
    EXPECT_EQ(unanswered.error().kind, vozira_shared::nats::FailureKind::no_responders);
    worker->interrupt();
    auto out = worker->finish(30s);
    EXPECT_EQ(out.exit_status, 0);
    EXPECT_TRUE(has_line(out.out, "CQG adapter received shutdown signal")) << out.out;
    std::size_t subscribed = 0;
    for (std::size_t at = 0; (at = out.out.find("Subscribing to subject", at)) != std::string::npos; ++at) ++subscribed;
    EXPECT_EQ(subscribed, 9u);
}

}  // namespace
