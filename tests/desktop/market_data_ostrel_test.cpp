// The price subscriptions of the program's command table through the real `Ostrel` worker
// signed in to the simulated Zelk back-end: two panels on one symbol cost one back-end
// subscription, and the last release one unsubscription.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "desktop/api/register.hpp"
#include "desktop/bootstrap/register_services.hpp"
#include "desktop/bootstrap/register_state.hpp"
#include "desktop/state/mode_state.hpp"
#include "shared/nats/nats_client/connection_manager.hpp"
#include "tests/desktop/fake_windows.hpp"
#include "tests/desktop/page_channel_fakes.hpp"
#include "tests/workers/ostrel/zelk_worker_fixture.hpp"

namespace {

using namespace vozira_kelvo;
using namespace std::chrono_literals;

// Puts the desktop's states, services and command table on top of the worker fixture, so that a
// page call travels through the program and the worker to the simulated back-end, whose received
// frames the test counts.
class MarketDataThroughOstrel : public vk_test::ZelkWorker {
protected:
    void SetUp() override {
        ZelkWorker::SetUp();
        // States, then services, then the connection and the mode, and the command table last, so
        // that what commands look up in the state is registered before a call comes in.
        bootstrap::register_states(app);
        bootstrap::register_services(app, console);
        // Starts out disconnected, aimed at the fixture's server. The pause function does nothing,
        // so the waits it is asked for take no time.
        app.state().manage(std::shared_ptr<vozira_shared::nats::NatsConnectionManager>(
            vozira_shared::nats::NatsConnectionManager::new_disconnected(
                server.url(), {.client = server.access(seed, vk_test::fast_options()),
                               .pause = [](vozira_shared::nats::PauseMillis) {}})));
        infra::config::ModeConfig mode;
        mode.mode_id = mode.mode_type = "zelk";
        app.state().get<state::ModeState>().set_mode(mode);
        handler = api::register_commands(app);
    }

    // Calls a command as the page of window "main" would. `panel` tells the sources apart;
    // `symbols` is put into the text as it is and must be a JSON array.
    std::string call(const std::string& name, const std::string& panel, const std::string& symbols) {
        const std::string args = R"({"dto":{"source":{"kind":"window","source":"main","primaryId":"dashboard",)"
                                 R"("subId":")" + panel + R"("},"symbols":)" + symbols + "}}";
        auto c = vk_test::make_call(name, *vozira_shared::json::parse(args)->get_if<vozira_shared::json::JsonObject>());
        EXPECT_TRUE(handler(c.invocation));
        // A call left unanswered gives "no answer" after 30 seconds, which fails the caller's
        // comparison instead of hanging the test.
        auto answer = c.wait(30s);
        return answer ? answer->json : "no answer";
    }

    std::ostringstream console;
    vk_test::FakeWindowHost windows;
    // After `windows`, to which it keeps a pointer, and so destroyed before it.
    app::AppHandle app{app::AppPaths{}, &windows};
    app::CommandHandler handler;
};

TEST_F(MarketDataThroughOstrel, OneBackEndSubscriptionPerSymbolAndOneUnsubscriptionAtTheLastRelease) {
    log_in();
    // Signed in once the trade streams are subscribed, 200 ms after the authentication.
    ASSERT_TRUE(vk_test::eventually([&] { return frames("user:trader_account_positions:subscribe").size() == 1; }, 20s));
    const std::string symbol = R"(["KMX\\cu\\2609"])";
    const std::string success = R"({"result":"success"})";
    EXPECT_EQ(call("md_subscribe_symbols", "watchlist-1", symbol), success);
    EXPECT_EQ(call("md_subscribe_symbols", "watchlist-2", symbol), success);
    // The second panel still holds the symbol, so this release must cause no unsubscription.
    EXPECT_EQ(call("md_unsubscribe_symbols", "watchlist-1", symbol), success);
    ASSERT_TRUE(vk_test::eventually([&] { return frames("user:md_price:subscribe").size() == 1; }, 20s));
    EXPECT_TRUE(frames("user:md_price:unsubscribe").empty());
    EXPECT_EQ(call("md_unsubscribe_symbols", "watchlist-2", symbol), success);
    ASSERT_TRUE(vk_test::eventually([&] { return frames("user:md_price:unsubscribe").size() == 1; }, 20s));
    const auto subscribed = frames("user:md_price:subscribe");
    // In the raw string above, two backslashes are JSON's escape for one; here they are C++'s.
    // Both name the same contract.
    EXPECT_EQ(subscribed.at(0)["parsed"]["data"]["contract_id"], json::array({"KMX\\cu\\2609"}));
    EXPECT_EQ(frames("user:md_price:unsubscribe").at(0)["parsed"]["data"]["contract_id"], json::array({"KMX\\cu\\2609"}));
    // Counted again at the end, to catch a second subscription that arrived after the first count.
    EXPECT_EQ(frames("user:md_price:subscribe").size(), 1u);
}

}  // namespace
