// The CQG adapter driver against a fake CQG worker on a real NATS server: the checks before
// anything is sent, the readiness probe and endpoint push, the login body, the runtime made
// from the reply, the worker's errors passed through, a worker that never becomes ready,
// and the product and contract requests. A stand-in worker program shows that a failed
// connect stops the worker it started.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "desktop/services/broker_services/cqg_adapter_driver.hpp"
#include "tests/desktop/fake_cqg_worker.hpp"
#include "tests/desktop/worker_host_fixture.hpp"
#include "tests/support/eventually.hpp"

namespace {

namespace fs = std::filesystem;
namespace dm = vozira_kelvo::domain;
using namespace std::chrono_literals;
using namespace vozira_kelvo::services::broker_services;
using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

// The fake worker and the records share this id. It is part of the subject names, so a mismatch
// would leave the driver's requests unanswered.
const std::string connection_id = "cqg-main";

BrokerConnectionRecord main_record() {
    BrokerConnectionRecord record;
    record.connection_id = connection_id;
    record.display_name = "Main";
    record.broker_username = "trader";
    // The spaces around the host are deliberate: the endpoint push has to carry it without them.
    record.api_endpoint = NetworkEndpoint{"  api.cqg.example  ", 443};
    record.environment = dm::general_dm::AppEnvironment::demo;
    return record;
}

// The driver is given references to the supervisor and the bus. `workers` is declared before
// `driver`, so the driver is destroyed first.
class CqgDriverTest : public vk_test::WorkerHostFixture {
protected:
    std::unique_ptr<BrokerWorkerSupervisor> workers;
    std::unique_ptr<CqgAdapterDriver> driver;
    // The spaces around the password have to survive up to the login body, unlike those around the
    // host.
    BrokerConnectionCredentials credentials{"trader", " pass word "};

    void SetUp() override {
        // Prepares the base fixture's host for mode `vj` before its configuration and bus are used
        // below.
        host("vj");
        // No exit listener is passed here, so these tests see only what the driver itself does
        // with a worker.
        workers = std::make_unique<BrokerWorkerSupervisor>(config, table,
                                                           WorkerLaunchSettings{.nats_url = server.url(), .paths = paths});
        // The shortened wait allows three attempts, which is the number of readiness probes the
        // never-ready test counts.
        driver = std::make_unique<CqgAdapterDriver>(*workers, *bus, vk_test::quick(cqg_ack_wait(), 3));
    }

    // Uses the `credentials` member as it stands, so a test changes that member before calling.
    Result<BrokerConnectionRuntime, ApiError> connect(const BrokerConnectionRecord& record = main_record()) {
        return vk_test::run_task(driver->connect(record, credentials));
    }
    // Built by hand, without a round trip or accounts, so that the list requests can be tested
    // without a login first.
    BrokerConnectionRuntime runtime() const { return {std::nullopt, connection_id, {}, OstrelKind::cqg}; }
};

TEST_F(CqgDriverTest, ConnectPushesTheTrimmedEndpointLogsInAndReportsTheLogin) {
    vk_test::FakeCqgWorker worker(server.url(), connection_id);
    auto connected = connect();
    ASSERT_TRUE(connected) << connected.error();
    EXPECT_EQ(*connected, (BrokerConnectionRuntime{12, connection_id, {"C1", "C2"}, OstrelKind::cqg}));

    // The probe's body is a JSON null, and there is one entry because the first probe was
    // answered.
    EXPECT_EQ(worker.bodies("sys.ready.req"), std::vector<std::string>{"null"});
    const std::string endpoint = R"({"ip":"api.cqg.example","port":443})";
    // The record has a single endpoint, and the driver sends it for both trading and market data.
    EXPECT_EQ(worker.bodies("config.endpoints.upd"),
              std::vector<std::string>{R"({"trade":)" + endpoint + R"(,"market_data":)" + endpoint + "}"});
    // The password goes as typed; the environment of the record names the back-end.
    EXPECT_EQ(worker.bodies("auth.login.req"),
              std::vector<std::string>{R"({"username":"trader","password":" pass word ","meta":{"appEnv":"demo"}})"});

    // The fake keeps the bodies of the first connect, so only the last login is compared after
    // this second one.
    auto production = main_record();
    production.environment = dm::general_dm::AppEnvironment::production;
    ASSERT_TRUE(connect(production));
    EXPECT_EQ(worker.bodies("auth.login.req").back(),
              R"({"username":"trader","password":" pass word ","meta":{"appEnv":"production"}})");
}

TEST_F(CqgDriverTest, ALoginWithoutDetailsOrRoundTripGivesNoAccountsAndNoRoundTrip) {
    vk_test::FakeCqgWorker worker(server.url(), connection_id);
    // A null `userDetails` and an absent round trip still count as a successful login; the runtime
    // just has less in it.
    worker.answer("auth.login.req", R"({"ok":true,"data":{"token":"t","userDetails":null}})");
    auto connected = connect();
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->rtt_ms, std::nullopt);
    EXPECT_TRUE(connected->accounts.empty());
}

TEST_F(CqgDriverTest, TheWorkersLoginAnswerDecidesTheError) {
    vk_test::FakeCqgWorker worker(server.url(), connection_id);
    struct Case {
        std::string reply;
        std::string code;
        std::string message;
    };
    // Only a well-formed refusal keeps the worker's code. Text that is no JSON, a success without
    // data and a refusal without an error each get the driver's own AU0108, told apart by their
    // messages.
    const Case cases[] = {
        {vk_test::refusal("AU0101"), "AU0101", "refused"},  // the worker's own error, unchanged
        {"not json", "AU0108", "Adapter login response invalid: "},
        {R"({"ok":true})", "AU0108", "adapter returned empty ack payload"},
        {R"({"ok":false})", "AU0108", "adapter returned malformed ack"},
    };
    for (const auto& c : cases) {
        worker.answer("auth.login.req", c.reply);
        auto connected = connect();
        ASSERT_FALSE(connected) << c.reply;
        EXPECT_EQ(connected.error().error_code, c.code) << c.reply;
        // Only the start is compared, since the message for unreadable text goes on with the
        // parser's detail after the colon.
        EXPECT_TRUE(connected.error().error_msg.starts_with(c.message)) << connected.error().error_msg;
    }
}

TEST_F(CqgDriverTest, BlankCredentialsAndUnusableEndpointsFailBeforeAnythingIsSent) {
    vk_test::FakeCqgWorker worker(server.url(), connection_id);
    struct Case {
        std::string name;
        BrokerConnectionCredentials credentials;
        std::optional<NetworkEndpoint> endpoint;
        std::string code;
    };
    const Case cases[] = {
        // The credentials are checked first, even with no endpoint at all.
        {"blank user", {" \t", "pw"}, std::nullopt, "VJ0014"},
        {"blank password", {"trader", "\u3000"}, NetworkEndpoint{"h", 1}, "VJ0014"},
        {"no endpoint", {"trader", "pw"}, std::nullopt, "VJ0016"},
        {"blank host", {"trader", "pw"}, NetworkEndpoint{"  ", 443}, "VJ0016"},
        {"port 0", {"trader", "pw"}, NetworkEndpoint{"api.cqg.example", 0}, "VJ0016"},
    };
    for (const auto& c : cases) {
        auto record = main_record();
        record.api_endpoint = c.endpoint;
        credentials = c.credentials;
        auto connected = connect(record);
        ASSERT_FALSE(connected) << c.name;
        EXPECT_EQ(connected.error().error_code, c.code) << c.name;
        // These errors suggest no action, whereas a worker that is not ready suggests RETRY:
        // sending the same input again would fail the same way.
        EXPECT_EQ(connected.error().error_action, std::nullopt) << c.name;
    }
    credentials = {"", ""};
    const auto blank = connect().error();
    EXPECT_EQ(blank.error_msg, "Broker username and password are required for broker connect");
    EXPECT_EQ(blank.error_key, "VJ0014.credentialsRequiredForConnect");
    credentials = {"trader", "pw"};
    auto no_endpoint = main_record();
    no_endpoint.api_endpoint.reset();
    const auto missing = connect(no_endpoint).error();
    EXPECT_EQ(missing.error_msg, "CQG WebAPI host and port are required for broker connect");
    EXPECT_EQ(missing.error_key, "VJ0016.hostPortRequiredForConnect");
    // Covers all seven connects above. The readiness probe is the first request of a connect, so
    // without one nothing else was sent either.
    EXPECT_TRUE(worker.bodies("sys.ready.req").empty());
}

TEST_F(CqgDriverTest, AWorkerThatNeverBecomesReadyFailsWithTheRetryMessageAndNoLogin) {
    vk_test::FakeCqgWorker worker(server.url(), connection_id);
    // With nullopt the fake records the request but sends no reply, so each probe runs out its
    // wait.
    worker.answer("sys.ready.req", std::nullopt);
    auto connected = connect();
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().error_code, "MD0001");
    EXPECT_EQ(connected.error().error_msg, "CQG adapter service is not ready yet. Please retry.");
    EXPECT_EQ(connected.error().error_action, "RETRY");
    // One probe for each of the three attempts set in `SetUp`; the steps after it are never
    // reached.
    EXPECT_EQ(worker.bodies("sys.ready.req").size(), 3u);
    EXPECT_TRUE(worker.bodies("config.endpoints.upd").empty());
    EXPECT_TRUE(worker.bodies("auth.login.req").empty());

    // An endpoint push that is never acknowledged ends the same way.
    worker.answer("sys.ready.req", std::string(vk_test::plain_ack));
    worker.answer("config.endpoints.upd", std::nullopt);
    EXPECT_EQ(connect().error().error_msg, "CQG adapter service is not ready yet. Please retry.");
    // The list still covers both connects: neither the silent probe nor the silent endpoint push
    // let a login through.
    EXPECT_TRUE(worker.bodies("auth.login.req").empty());
}

// A stand-in worker program that stays up until it is killed.
class CqgWorkerProcessTest : public CqgDriverTest {
protected:
    void SetUp() override {
        CqgDriverTest::SetUp();
        // The script never talks to NATS; the fake worker answers in its place. It loops instead
        // of replacing itself with `sleep`, so its path stays in the process's command line, where
        // `running_workers` looks for it.
        const auto script = root.write("bin/workers/ostrel", "#!/bin/sh\nwhile :; do sleep 1; done\n");
        fs::permissions(script, fs::perms::owner_all);
    }
    // Our children started from this test's worker folder.
    std::size_t running_workers() {
        // A script's command line begins with its interpreter, so every argument is checked for
        // the folder, not just the first. The loop's `sleep` is a child of the script and not of
        // this test, so one worker counts once.
        std::size_t running = 0;
        for (const auto& p : vozira_kelvo::infra::nats_manager::ProcProcessTable().snapshot())
            if (p.parent_pid == getpid() &&
                std::ranges::any_of(p.command, [&](const auto& arg) { return arg.starts_with(root.path().string()); }))
                ++running;
        return running;
    }
};

TEST_F(CqgWorkerProcessTest, AFailedConnectStopsTheWorkerItStartedAndDisconnectStopsAConnectedOne) {
    vk_test::FakeCqgWorker worker(server.url(), connection_id);
    worker.answer("auth.login.req", vk_test::refusal("AU0101"));
    // The login's own error: the worker was launched (a failed launch is BW0001), then stopped.
    EXPECT_EQ(connect().error().error_code, "AU0101");
    // Checked without waiting: the worker has to be gone by the time the failed connect returns.
    EXPECT_EQ(running_workers(), 0u);

    worker.answer("auth.login.req", vk_test::cqg_login_success);
    auto connected = connect();
    ASSERT_TRUE(connected);
    // The process outlives a successful connect, and only the disconnect below ends it.
    EXPECT_EQ(running_workers(), 1u);
    ASSERT_TRUE(vk_test::run_task(driver->disconnect(*connected)));
    EXPECT_EQ(running_workers(), 0u);
}

TEST_F(CqgDriverTest, ProductAndContractListsAskTheConnectionsWorkerWithAnOptionalQuery) {
    vk_test::FakeCqgWorker worker(server.url(), connection_id);
    // A null query asks for everything. `load_products` and a scoped load with an empty list both
    // have to send exactly this body.
    const auto everything = R"({"data_type":"product_list","query":null,"token":""})";
    auto all = vk_test::run_task(driver->load_products(runtime()));
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->size(), 2u);
    ASSERT_TRUE(vk_test::run_task(driver->load_products_scoped(runtime(), {})));
    ASSERT_TRUE(vk_test::run_task(driver->load_products_scoped(runtime(), {"KMX", "CME"})));
    EXPECT_EQ(worker.bodies("metadata.product-list.req"),
              (std::vector<std::string>{everything, everything,
                                        R"({"data_type":"product_list","query":"[\"KMX\",\"CME\"]","token":""})"}));

    // The product is KMX\cu. Writing it into the JSON array doubles the backslash, and writing
    // that array as text into the body doubles it again, so four backslashes are expected below.
    auto contracts = vk_test::run_task(driver->load_contracts(runtime(), {"KMX\\cu"}));
    ASSERT_TRUE(contracts);
    EXPECT_EQ(contracts->contracts_by_product.size(), 2u);
    ASSERT_TRUE(vk_test::run_task(driver->load_contracts(runtime(), {})));
    EXPECT_EQ(worker.bodies("metadata.contract-list.req"),
              (std::vector<std::string>{R"({"data_type":"contract_list","query":"[\"KMX\\\\cu\"]","token":""})",
                                        R"({"data_type":"contract_list","query":null,"token":""})"}));

    struct Case {
        std::string reply;
        std::string products_code;
        std::string contracts_code;
    };
    // A refusal passes the worker's code through for both lists. An unreadable answer and a
    // success without data get the driver's own code, MD2113 for products and MD2116 for
    // contracts.
    for (const auto& c : {Case{vk_test::refusal("MD0001"), "MD0001", "MD0001"}, Case{"garbage", "MD2113", "MD2116"},
                          Case{R"({"ok":true})", "MD2113", "MD2116"}}) {
        worker.answer("metadata.product-list.req", c.reply);
        worker.answer("metadata.contract-list.req", c.reply);
        EXPECT_EQ(vk_test::run_task(driver->load_products(runtime())).error().error_code, c.products_code) << c.reply;
        EXPECT_EQ(vk_test::run_task(driver->load_contracts(runtime(), {})).error().error_code, c.contracts_code)
            << c.reply;
    }
}

// No fake worker is made here, so nobody answers. The codes differ from MD2113 and MD2116, which
// stand for an answer that came but could not be used.
TEST_F(CqgDriverTest, ListRequestsToAWorkerThatIsNotThereFailWithTheRequestCodes) {
    EXPECT_EQ(vk_test::run_task(driver->load_products(runtime())).error().error_code, "MD2110");
    EXPECT_EQ(vk_test::run_task(driver->load_contracts(runtime(), {})).error().error_code, "MD2114");
}

}  // namespace
