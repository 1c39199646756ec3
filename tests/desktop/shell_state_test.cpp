/*
 * Exercises the typed state registry, the states that register_states puts into a new app, and the
 * window-closing bookkeeping of AppRuntime. The registry tests follow a state from registration
 * through lookup to release, and the bootstrap test reads the registered states back through an
 * AppHandle. Each test builds its own objects, so no state carries over between them.
 */
#include <gtest/gtest.h>

#include <memory>

#include "desktop/bootstrap/register_state.hpp"
#include "desktop/state/app_runtime.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "desktop/state/mode_state.hpp"
#include "desktop/state/settings_state.hpp"
#include "desktop/state/trade_state.hpp"
#include "desktop/state/workspace_state/workspace_state.hpp"

namespace {

using namespace vozira_kelvo;

TEST(StateRegistry, FirstRegistrationWinsAndLookupsFindIt) {
    app::StateRegistry registry;
    EXPECT_EQ(registry.try_get<state::WorkspaceState>(), nullptr);
    auto first = std::make_shared<state::WorkspaceState>();
    first->set({"first", "First"});
    EXPECT_TRUE(registry.manage(first));
    EXPECT_FALSE(registry.manage(std::make_shared<state::WorkspaceState>()));
    EXPECT_EQ(registry.get<state::WorkspaceState>().get().id, "first");
}

TEST(StateRegistryDeathTest, LookupOfUnregisteredTypeStopsNamingTheType) {
    app::StateRegistry registry;
    EXPECT_DEATH(registry.get<state::OrderState>(), "vozira_kelvo::state::OrderState");
}

TEST(StateRegistry, ReleasesInReverseOrderOfRegistration) {
    // Declared outside the registry's scope because the destructors still write to it while the
    // registry is torn down.
    std::vector<int> released;
    struct Tracker {
        std::vector<int>* log;
        int id;
        ~Tracker() { log->push_back(id); }
    };
    // A distinct type, since a second Tracker would be refused as a duplicate.
    struct Other : Tracker {};
    {
        app::StateRegistry registry;
        registry.manage(std::make_shared<Tracker>(Tracker{&released, 1}));
        registry.manage(std::make_shared<Other>(Other{{&released, 2}}));
        // Their destructors have already logged 1 and 2, which would otherwise precede the
        // registry's own 2, 1.
        released.clear();  // the temporaries above
    }
    EXPECT_EQ(released, (std::vector<int>{2, 1}));
}

TEST(RegisterStates, FirstStartContents) {
    app::AppHandle app(app::AppPaths{});
    bootstrap::register_states(app);
    EXPECT_EQ(app.state().get<state::WorkspaceState>().get().name, "Default Workspace");
    EXPECT_EQ(app.state().get<state::SettingsState>().close_actions().order_alert_sound_repeat_interval_ms, 60000u);
    EXPECT_TRUE(app.state().get<state::OrderAuditState>().snapshot({}).events.empty());
    EXPECT_FALSE(app.state().get<state::ModeState>().mode().has_value());
    EXPECT_FALSE(app.state().get<state::GreeksWorkQueueState>().stop_requested());
    // try_get returns null for a missing type, so the test fails here instead of dying as get
    // would.
    EXPECT_NE(app.state().try_get<state::OrderAlertState>(), nullptr);
}

TEST(AppRuntimeTest, ClosingAndAllowedCloseSets) {
    state::AppRuntime runtime;
    // The result tells whether the label was already closing: false first, then true.
    EXPECT_FALSE(runtime.mark_closing("main"));
    EXPECT_TRUE(runtime.mark_closing("main"));
    EXPECT_FALSE(runtime.is_closing("Main"));
    runtime.unmark_closing("main");
    runtime.unmark_closing("never");
    EXPECT_FALSE(runtime.mark_closing("main"));

    runtime.allow_close_once("popup");
    // Repeated permission does not add up: one consume uses it and the next gets false.
    runtime.allow_close_once("popup");
    EXPECT_FALSE(runtime.consume_allowed_close("other"));
    EXPECT_TRUE(runtime.consume_allowed_close("popup"));
    EXPECT_FALSE(runtime.consume_allowed_close("popup"));
}

}  // namespace
