// The sign-in's records and session state, the order restored windows reopen in, and the
// strategy-contract warm-up with its generation check.

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "desktop/bootstrap/register_services.hpp"
#include "desktop/bootstrap/register_state.hpp"
#include "desktop/domain/auth_dm/auth_dm.hpp"
#include "desktop/services/auth_services/post_login.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "desktop/state/mode_state.hpp"
#include "desktop/state/session_state.hpp"
#include "tests/desktop/page_channel_fakes.hpp"
#include "shared/nats/nats_client/connection_manager.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/nats_server.hpp"

namespace {

namespace json = vozira_shared::json;
using namespace std::chrono_literals;
using namespace vozira_kelvo;
using domain::auth_dm::LoginRequest;
using services::auth_services::WindowFile;
using vozira_shared::nats::nats_payload::ostrel::StrategyContractList;

TEST(SessionRecords, ALoginRequestReadsFromAnObjectOrAnArrayOfTwoOrThree) {
    struct Case {
        std::string text;
        std::optional<LoginRequest> read;  // none: refused
    };
    const Case cases[] = {
        {R"({"username":"a","password":"p"})", LoginRequest{"a", "p", false}},
        {R"({"username":"a","password":"p","remember_credentials":true,"other":1})", LoginRequest{"a", "p", true}},
        {R"({"username":"a","password":"p","remember_credentials":null})", std::nullopt},
        {R"({"username":"a","password":"p","password":"q"})", std::nullopt},
        {R"({"username":"a"})", std::nullopt},
        {R"({"username":1,"password":"p"})", std::nullopt},
        {R"(["a","p",true])", LoginRequest{"a", "p", true}},
        {R"(["a","p"])", LoginRequest{"a", "p", false}},
        {R"(["a"])", std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = json::read_text<LoginRequest>(c.text);
        ASSERT_EQ(bool(read), c.read.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(*read, *c.read) << c.text;
        }
    }
    EXPECT_NE(json::read_text<LoginRequest>(R"(["a"])").error().full_text().find("struct LoginRequest with 3 elements"),
              std::string::npos);
    // A request's password never shows in its debug text.
    EXPECT_EQ(json::debug_text(LoginRequest{"a", "hidden", false}).find("hidden"), std::string::npos);
}

TEST(SessionRecords, AStartupStatusIsWrittenWholeInItsOrder) {
    domain::auth_dm::LoginStartupStatus status;
    status.stage = domain::auth_dm::LoginStartupStage::connections_connecting;
    EXPECT_EQ(json::write_text(status),
              R"({"stage":"connections_connecting","adapters_starting":[],"adapters_ready":[],)"
              R"("total_saved_connections":0,"connected_connections":0,"waiting_connections":0,)"
              R"("failed_connections":0,"connecting_connection_names":[]})");
}

TEST(SessionStateTest, TheTwoPartsAreKeptApartAndBrokerKeysMatchExactly) {
    state::SessionState sessions;
    EXPECT_FALSE(sessions.get_vozira_kelvo_session());
    EXPECT_FALSE(sessions.username());
    sessions.set_vozira_kelvo_session({"a", "t1", {}});
    sessions.set_vozira_kelvo_session({"b", "t2", {"X"}});
    EXPECT_EQ(sessions.username(), "b");

    sessions.set_broker_instance_session({"zelk", "Bob"}, {"Bob", "t3", {}});
    EXPECT_TRUE(sessions.get_broker_instance_session({"zelk", "Bob"}));
    EXPECT_FALSE(sessions.get_broker_instance_session({"zelk", "bob"}));
    EXPECT_FALSE(sessions.get_broker_instance_session({"zelk", " Bob"}));
    sessions.clear_all_broker_instance_sessions();
    EXPECT_FALSE(sessions.get_broker_instance_session({"zelk", "Bob"}));
    EXPECT_EQ(sessions.get_vozira_kelvo_session(), (state::Session{"b", "t2", {"X"}}));
    sessions.clear_vozira_kelvo_session();
    EXPECT_FALSE(sessions.get_vozira_kelvo_session());
}

TEST(PostLogin, WindowsReopenBottomToTopKeepingTheStoredOrderOfEqualOnes) {
    auto window = [](std::string label, std::uint32_t z) {
        WindowFile w;
        w.label = std::move(label);
        w.z_index = z;
        return w;
    };
    const std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    auto ordered = services::auth_services::restored_windows_in_z_order(
        {window("A", 5), window("B", 1), window("C", 5), window("D", 0), window("E", top)});
    std::vector<std::string> labels;
    for (const auto& w : ordered) labels.push_back(w.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"D", "B", "A", "C", "E"}));
}

// The warm-up against a fake worker's strategy-contract list.
class WarmUp : public ::testing::Test {
protected:
    vk_test::NatsServer server;
    vk_test::RecordingEvents events;
    std::ostringstream console;
    app::AppHandle app{app::AppPaths{}, nullptr, &events};

    void SetUp() override {
        bootstrap::register_states(app);
        bootstrap::register_services(app, console);
        app.state().manage(std::shared_ptr<vozira_shared::nats::NatsConnectionManager>(
            vozira_shared::nats::NatsConnectionManager::new_disconnected(server.url(), {vk_test::fast_options()})));
        use_mode("zelk");
        sessions().set_vozira_kelvo_session({"alice", "tok", {}});
        sessions().set_broker_instance_session({"zelk", "alice"}, {"alice", "tok", {}});
    }
    void use_mode(const std::string& id) {
        infra::config::ModeConfig mode;
        mode.mode_id = mode.mode_type = id;
        app.state().get<state::ModeState>().set_mode(mode);
    }
    state::SessionState& sessions() { return app.state().get<state::SessionState>(); }
    state::StrategyContractState& cache() { return app.state().get<state::StrategyContractState>(); }
    auto load() { return vk_test::run_task(services::auth_services::load_strategy_contracts(app)); }
    static std::string list_of(std::string group) {
        return R"({"ok":true,"data":{"contracts":[],"st_group":")" + group + R"("}})";
    }
};

TEST_F(WarmUp, ALoadedCacheOrAnotherModeSendsNoRequest) {
    std::atomic<int> asked = 0;
    vk_test::FakeWorker worker(server.url(), "broker.zelk.default.strategy.contract-list.req", [&](std::string_view) {
        ++asked;
        return std::optional<std::string>(list_of("fetched"));
    });
    cache().replace_if_generation(cache().generation(), StrategyContractList{{}, "cached"});
    EXPECT_EQ(load()->st_group, "cached");

    cache().invalidate();
    use_mode("vj");
    auto refused = load();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error_code, "ST0005");
    EXPECT_EQ(refused.error().error_msg, "Strategy Contract management is only available in Zelk mode. Current mode: vj.");
    EXPECT_EQ(asked, 0);

    use_mode("zelk");
    EXPECT_EQ(load()->st_group, "fetched");
    EXPECT_EQ(worker.bodies(), std::vector<std::string>{R"({"token":"tok"})"});
}

TEST_F(WarmUp, AListFetchedBeforeAnInvalidationIsRefusedAndFetchedAgain) {
    std::atomic<int> asked = 0;
    vk_test::FakeWorker worker(server.url(), "broker.zelk.default.strategy.contract-list.req", [&](std::string_view) {
        // The first fetch is overtaken by an invalidation (a logout, a new sign-in).
        if (++asked == 1) cache().invalidate();
        return std::optional<std::string>(list_of("fetch " + std::to_string(asked.load())));
    });
    auto loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->st_group, "fetch 2");
    EXPECT_EQ(cache().snapshot()->st_group, "fetch 2");
}

TEST_F(WarmUp, AWarmUpWithoutASessionFailsWithAU0109) {
    sessions().clear_all_broker_instance_sessions();
    auto failed = load();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error_code, "AU0109");
    EXPECT_EQ(failed.error().error_msg, "No active broker session token found for ZELK.");
}

TEST(StrategyContractCache, OneLoadAtATimeAndWaitersWakeWhenItEnds) {
    state::StrategyContractState cache;
    auto guard = cache.begin_load();
    ASSERT_TRUE(guard);
    EXPECT_FALSE(cache.begin_load());
    std::atomic<bool> woke = false;
    std::jthread waiter([&] {
        cache.wait_for_inflight_load();
        woke = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(woke);
    guard.reset();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_TRUE(cache.begin_load());
}

}  // namespace
