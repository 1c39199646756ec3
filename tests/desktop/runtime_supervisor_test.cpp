// The runtime supervisor of mode `vj` with drivers made up by the test: driver registry,
// live runtimes, and how each operation treats a connection that is not active, a kind
// without a driver and a failing driver.

#include <gtest/gtest.h>

#include "desktop/services/broker_services/ostrel_runtime_supervisor.hpp"
#include "tests/desktop/fake_driver.hpp"
#include "tests/shared/nats/nats_test_support.hpp"

namespace {

using namespace vozira_kelvo::services::broker_services;
using vozira_kelvo::domain::broker_dm::OstrelKind;

using vk_test::FakeDriver;

// Drives the supervisor one blocking call at a time and judges it by two things: the results it
// returns and the ordered call log kept by the fake driver. The record's kind selects the driver,
// while its connection id is the key under which a runtime is later found. A successful connect is
// therefore the precondition for the load calls; without it they end in an error before the driver
// is reached. The fixture builds a new supervisor and driver for each test, so a log starts out
// empty.
BrokerConnectionRecord record_of(std::string id, OstrelKind kind = OstrelKind::cqg) {
    BrokerConnectionRecord record;
    record.connection_id = std::move(id);
    record.adapter_kind = kind;
    return record;
}

class RuntimeSupervisorTest : public ::testing::Test {
protected:
    OstrelRuntimeSupervisor supervisor;
    std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
    const BrokerConnectionCredentials credentials{"trader", "secret"};

    void SetUp() override { supervisor.register_driver(driver); }

    // The default kind is the one the driver from SetUp serves. Passing another kind is how a test
    // reaches the path where the registry has no driver.
    Result<BrokerConnectionRuntime, ApiError> connect(const std::string& id, OstrelKind kind = OstrelKind::cqg) {
        const auto record = record_of(id, kind);
        return vk_test::run_task(supervisor.connect(record, credentials));
    }
    Result<std::monostate, ApiError> disconnect(const std::string& id) {
        return vk_test::run_task(supervisor.disconnect(id));
    }
    // Reduces resolution to yes or no and drops the error. A test that must tell an inactive
    // connection from a missing driver has to look at the error code itself.
    bool active(const std::string& id) { return static_cast<bool>(supervisor.resolve_driver_and_runtime(id)); }
};

TEST_F(RuntimeSupervisorTest, AConnectedRuntimeIsStoredAndTheDriverResolvedForIt) {
    auto runtime = connect("cqg-main");
    ASSERT_TRUE(runtime);
    // Comparing the whole log, not just its last entry, also proves that connecting made a single
    // driver call.
    EXPECT_EQ(driver->calls, std::vector<std::string>{"connect cqg-main as trader"});
    auto live = supervisor.resolve_driver_and_runtime("cqg-main");
    ASSERT_TRUE(live);
    EXPECT_EQ(live->first, driver);
    EXPECT_EQ(live->second, *runtime);
    EXPECT_EQ(live->second.accounts, std::vector<std::string>{"cqg-main"});
}

TEST_F(RuntimeSupervisorTest, ConnectionsThatAreNotActiveAndKindsWithoutDriver) {
    struct Case {
        std::string id;
        std::string message;
    };
    // An empty id gets no special treatment: it is looked up like an unknown one, and the message
    // then shows nothing between the quotes.
    for (const auto& c : {Case{"cqg-never", "Broker connection 'cqg-never' is not active"},
                          Case{"", "Broker connection '' is not active"}}) {
        auto resolved = supervisor.resolve_driver_and_runtime(c.id);
        ASSERT_FALSE(resolved);
        EXPECT_EQ(resolved.error().error_code, "VJ0003");
        EXPECT_EQ(resolved.error().error_msg, c.message);
        EXPECT_EQ(resolved.error().error_key, std::nullopt);
        EXPECT_EQ(resolved.error().error_action, std::nullopt);
        // The operations built on resolution give the same error and call no driver.
        EXPECT_EQ(vk_test::run_task(supervisor.load_products(c.id)).error(), resolved.error());
        EXPECT_EQ(vk_test::run_task(supervisor.load_products_scoped(c.id, {"a"})).error(), resolved.error());
        EXPECT_EQ(vk_test::run_task(supervisor.load_contracts(c.id, {"a"})).error(), resolved.error());
    }

    // This fails for a different reason than the cases above, hence VJ0004 instead of VJ0003: the
    // id is not even looked at, because no driver serves the kind.
    auto ctp = connect("ctp-1", OstrelKind::ctp);
    ASSERT_FALSE(ctp);
    EXPECT_EQ(ctp.error().error_code, "VJ0004");
    EXPECT_EQ(ctp.error().error_msg, "No adapter driver registered for 'ctp'");
    EXPECT_EQ(ctp.error().error_key, std::nullopt);
    EXPECT_FALSE(active("ctp-1"));
    // The log is not cleared during the test, so this covers the failed loads in the loop as well
    // as the refused connect.
    EXPECT_TRUE(driver->calls.empty());
}

TEST_F(RuntimeSupervisorTest, ASecondDriverOfAKindReplacesTheFirst) {
    ASSERT_TRUE(connect("cqg-main"));
    auto second = std::make_shared<FakeDriver>();
    supervisor.register_driver(second);
    // The driver is looked up by kind at each resolution and is not tied to the runtime, so a
    // connection opened through the first driver is served by the second from now on.
    EXPECT_EQ(supervisor.resolve_driver_and_runtime("cqg-main")->first, second);
    ASSERT_TRUE(vk_test::run_task(supervisor.load_products("cqg-main")));
    // There is no connect entry here: replacing a driver does not reconnect what is already live.
    EXPECT_EQ(second->calls, std::vector<std::string>{"products cqg-main"});
}

TEST_F(RuntimeSupervisorTest, ConnectingTwiceKeepsTheSecondRuntimeWithoutDisconnectingTheFirst) {
    ASSERT_TRUE(connect("cqg-main"));
    auto second = connect("cqg-main");
    ASSERT_TRUE(second);
    EXPECT_EQ(supervisor.resolve_driver_and_runtime("cqg-main")->second, *second);
    // No disconnect stands between the two connects, so the driver is not told that the first
    // runtime was dropped.
    EXPECT_EQ(driver->calls, (std::vector<std::string>{"connect cqg-main as trader", "connect cqg-main as trader"}));
}

TEST_F(RuntimeSupervisorTest, AFailedConnectStoresNothingAndKeepsAnEarlierRuntime) {
    ASSERT_TRUE(connect("cqg-main"));
    // Taken as a copy before the failure is armed, so that the later comparison is with the state
    // from before it.
    const auto earlier = supervisor.resolve_driver_and_runtime("cqg-main")->second;
    driver->connect_failure = ApiError::from_code("AU0106").with_var("detail", "down");
    // The driver's error must come back unchanged, including the variable it was given.
    EXPECT_EQ(connect("cqg-main").error(), *driver->connect_failure);
    EXPECT_FALSE(connect("cqg-other"));
    EXPECT_EQ(supervisor.resolve_driver_and_runtime("cqg-main")->second, earlier);
    EXPECT_FALSE(active("cqg-other"));
}

TEST_F(RuntimeSupervisorTest, DisconnectForgetsTheRuntimeOnlyWhenTheDriverSucceeded) {
    // Not active: nothing to do, no driver called.
    EXPECT_TRUE(disconnect("cqg-never"));
    EXPECT_TRUE(driver->calls.empty());

    ASSERT_TRUE(connect("cqg-main"));
    driver->disconnect_failure = ApiError::from_code("BW0001");
    EXPECT_EQ(disconnect("cqg-main").error().error_code, "BW0001");
    EXPECT_TRUE(active("cqg-main"));

    // The retry can reach the driver only because the failed attempt left the runtime in place.
    driver->disconnect_failure.reset();
    EXPECT_TRUE(disconnect("cqg-main"));
    EXPECT_FALSE(active("cqg-main"));
    EXPECT_EQ(driver->calls.back(), "disconnect cqg-main");
}

TEST_F(RuntimeSupervisorTest, DisconnectAllTriesEveryRuntimeAndForgetsThemWhateverTheDriverSaid) {
    EXPECT_TRUE(vk_test::run_task(supervisor.disconnect_all()));

    ASSERT_TRUE(connect("cqg-a"));
    ASSERT_TRUE(connect("cqg-b"));
    // The failure applies to both connections. A loop that stopped at the first error would log
    // one disconnect, not the two counted below.
    driver->disconnect_failure = ApiError::from_code("BW0001");
    auto all = vk_test::run_task(supervisor.disconnect_all());
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().error_code, "BW0001");
    EXPECT_FALSE(active("cqg-a"));
    EXPECT_FALSE(active("cqg-b"));
    EXPECT_EQ(std::ranges::count_if(driver->calls, [](const auto& c) { return c.starts_with("disconnect"); }), 2);
}

TEST_F(RuntimeSupervisorTest, AWorkerIsStoppedThroughTheDriverOfItsKindLiveOrNot) {
    // Stopping does not go through resolution, so the driver is called even for an id that was
    // never connected.
    supervisor.stop_worker(OstrelKind::cqg, "cqg-never");
    supervisor.stop_worker(OstrelKind::ctp, "ctp-1");  // no driver, so no worker was ever started
    EXPECT_EQ(driver->calls, std::vector<std::string>{"stop cqg-never"});
}

TEST_F(RuntimeSupervisorTest, ProductAndContractLoadsGoToTheConnectionsDriver) {
    ASSERT_TRUE(connect("cqg-main"));
    EXPECT_EQ(vk_test::run_task(supervisor.load_products("cqg-main"))->size(), 1u);
    // Two scope ids give two products, and the entry `within 2` in the log below shows that both
    // reached the driver.
    EXPECT_EQ(vk_test::run_task(supervisor.load_products_scoped("cqg-main", {"a", "b"}))->size(), 2u);
    EXPECT_TRUE(vk_test::run_task(supervisor.load_contracts("cqg-main", {"KMX\\cu"})));
    EXPECT_EQ(driver->calls, (std::vector<std::string>{"connect cqg-main as trader", "products cqg-main",
                                                       "products cqg-main within 2", "contracts cqg-main of 1"}));
}

}  // namespace
