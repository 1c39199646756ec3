// The program's command table: every catalogue name is taken, the served commands answer
// from their services, and the rest say plainly that they are not available yet.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "desktop/api/register.hpp"
#include "desktop/bootstrap/register_services.hpp"
#include "desktop/bootstrap/register_state.hpp"
#include "desktop/infra/config/mode_loader.hpp"
#include "desktop/state/broker_state/ws_status_state.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_client/connection_manager.hpp"
#include "tests/desktop/command_catalogue_table.hpp"
#include "tests/desktop/page_channel_fakes.hpp"
#include "tests/desktop/temp_folder.hpp"

namespace {

using namespace vozira_kelvo;
namespace json = vozira_shared::json;

// Names the program really serves. The rejection test skips every name in this set and expects any
// other catalogue name to be refused, so a command must be added here in the same change that
// gives it its service.
const std::set<std::string> served{"app_stats",        "system_stats",    "get_mode_manifest",
                                   "get_app_settings", "change_theme",    "change_language",
                                   "update_app_settings", "get_user_guides_files", "list_workspaces",
                                   "create_workspace",    "rename_workspace", "delete_workspace",
                                   "get_current_window_shell_state", "update_window_shell_state",
                                   "update_dockview_layout", "get_window_dockview_layout_for_key",
                                   "update_panel_ui_state", "update_panel_data_state",
                                   "get_current_window_panel_state", "switch_workspace", "reset_workspace",
                                   "reset_all_workspaces", "open_window", "show_window_by_label", "login",
                                   "get_session", "logout", "get_login_preferences", "get_trade_ws_status", "list_trading_accounts",
                                   "list_broker_connections", "create_broker_connection",
                                   "save_broker_connection_password", "disconnect_broker_connection",
                                   "remove_broker_connection", "strategy_contract_list",
                                   "strategy_contract_create", "strategy_contract_update",
                                   "strategy_contract_delete", "get_metadata_snapshot", "get_contract_list",
                                   "search_contracts", "md_subscribe_symbols", "md_unsubscribe_symbols",
                                   "md_set_visibility", "md_dom_subscribe_symbols", "md_dom_unsubscribe_symbols",
                                   "md_dom_set_visibility", "md_price_decimals_snapshot", "md_dom_snapshot",
                                   "order_snapshot", "trade_fill_snapshot", "trader_position_snapshot",
                                   "order_alert_snapshot",
                                   "acknowledge_order_alert", "resolve_order_alert", "append_order_audit_event",
                                   "order_audit_snapshot", "outright_order_ops", "strategy_order_ops",
                                   "prepare_update_install", "request_update_restart", "append_update_runtime_log",
                                   "get_update_runtime_diagnostics"};

// This process's folders with another resource folder and the state files in `config`,
// since some commands rewrite the user's workspaces.
app::AppPaths paths_with_resources(std::filesystem::path resource_dir, const vk_test::TempFolder& config) {
    // Only the resource and config folders are replaced; the other folders stay those of the
    // running process. Of the temporary folder only its path is kept, so the TempFolder must
    // outlive whatever uses these paths.
    auto paths = app::AppPaths::of_this_process();
    paths.resource_dir = std::move(resource_dir);
    paths.app_config_dir = config.path();
    return paths;
}

// A whole program without windows, built anew for each test. The member initialisers run before
// the constructor body, so the handler is made while the app holds no states yet, and registering
// the commands must not depend on them. States, services and the bus connection only have to be
// there by the first call.
class ProgramCommands : public testing::Test {
protected:
    // Both variables are cleared so that the mode picked does not depend on the shell that started
    // the tests.
    ProgramCommands() {
        ::unsetenv(infra::config::mode_variable);
        ::unsetenv(infra::config::tenant_variable);
        bootstrap::register_states(app);
        bootstrap::register_services(app);
        // A bus nobody serves: the commands that reach a worker find nobody signed in first.
        app.state().manage(std::shared_ptr<vozira_shared::nats::NatsConnectionManager>(
            vozira_shared::nats::NatsConnectionManager::new_disconnected("nats://127.0.0.1:1")));
    }

    // Declared before the app because the app's paths are built from it, and destroyed after the
    // app because members go in reverse order. The resource folder below is two levels above the
    // modes folder: from x/config/modes the two parent steps lead to x.
    vk_test::TempFolder config;
    // The resource folder of the source tree holds config/modes.
    app::AppHandle app{paths_with_resources(std::filesystem::path(VK_MODES_DIR).parent_path().parent_path(), config)};
    // Answers true when it takes a call and false when the name is not one of its own; the answer
    // itself arrives separately through the call's wait().
    app::CommandHandler handler = api::register_commands(app);

    // Sends a command without arguments and waits for its answer. It uses EXPECT because the
    // ASSERT macros return without a value, which a function with a result cannot do. If no answer
    // comes, the failure is recorded and an empty answer is returned, so the caller's comparison
    // still runs.
    vk_test::CallAnswer call(const std::string& name) {
        auto c = vk_test::make_call(name);
        EXPECT_TRUE(handler(c.invocation)) << name;
        auto answer = c.wait();
        EXPECT_TRUE(answer) << name;
        return answer.value_or(vk_test::CallAnswer{});
    }
};

// The fixed size catches a command added to or dropped from the program, and the loop catches a
// catalogue name that the handler does not take. The calls carry no arguments, so many are
// refused, but even a refusal has to arrive: a taken call that never settles fails at wait().
TEST_F(ProgramCommands, TakesEveryCatalogueNameOnce) {
    EXPECT_EQ(api::program_commands().size(), 74u);
    for (const auto& entry : vk_test::command_catalogue()) {
        auto c = vk_test::make_call(entry.name);
        EXPECT_TRUE(handler(c.invocation)) << entry.name;
        EXPECT_TRUE(c.wait()) << entry.name;
    }
    // Names are matched exactly: another letter case, a trailing space or a name outside the table
    // leaves the call untaken.
    for (const char* name : {"Login", "login ", "insert_register_dockview_window"}) {
        auto c = vk_test::make_call(name);
        EXPECT_FALSE(handler(c.invocation)) << name;
    }
}

// Without an argument object a command needing arguments is refused for its first key;
// given its arguments, a command whose service is not built yet says so.
TEST_F(ProgramCommands, CommandsWithoutTheirServiceYetRejectWithAnInternalError) {
    for (const auto& entry : vk_test::command_catalogue()) {
        const auto& name = entry.name;
        if (served.count(name)) continue;
        // An argument is written as its key, a colon and its description, with ", optional" at the
        // end if it may be left out. Only the first one is looked at, because the refusal names
        // the first key.
        const bool takes_arguments = !entry.arguments.empty() && !entry.arguments[0].ends_with(", optional");
        if (takes_arguments) {
            // The key is the text before the colon, so an entry "label: string" gives "label".
            auto key = entry.arguments[0].substr(0, entry.arguments[0].find(':'));
            // The expected text comes from the program's own failure helpers, so this checks which
            // error is chosen and for which key, not how it is worded.
            EXPECT_EQ(call(name), vk_test::rejected(json::write_text(api::dispatch_failure::invalid_args(
                                      name, key, api::dispatch_failure::missing_key(name, key)))));
            continue;
        }
        // The same sentence is expected twice in the answer: at the end of errorMsg and as the
        // value of the "detail" field.
        const std::string detail = "command " + name + " is not available in this build";
        EXPECT_EQ(call(name), vk_test::rejected(R"({"errorCode":"IN0001","errorMsg":"Internal server error: )" + detail +
                                                R"(","errorAction":"CONTACT_SUPPORT","errorKey":"IN0001",)"
                                                R"("errorFields":[{"key":"detail","value":")" +
                                                detail + R"("}]})"));
    }
}

// The figures change from run to run, so only the kind of answer, its beginning and the order of
// the keys are compared.
TEST_F(ProgramCommands, StatisticsAnswerTheFourFiguresInTheirOrder) {
    for (const char* name : {"system_stats", "app_stats"}) {
        auto answer = call(name);
        ASSERT_EQ(answer.kind, vk_test::CallAnswer::Kind::resolved) << answer;
        EXPECT_TRUE(answer.json.starts_with(R"({"result":{"cpu":)")) << answer;
        // Searching for the key with its quotes and colon keeps it from matching part of a longer
        // key or a value.
        auto at = [&](std::string_view key) { return answer.json.find("\"" + std::string(key) + "\":"); };
        EXPECT_LT(at("cpu"), at("memory_percent"));
        EXPECT_LT(at("memory_percent"), at("memory_used"));
        EXPECT_LT(at("memory_used"), at("memory_total"));
        // A missing key gives npos, the largest position, so the comparison before this one would
        // pass without "memory_total". This line catches that case.
        EXPECT_NE(at("memory_total"), std::string::npos);
    }
}

TEST_F(ProgramCommands, ModeManifestAnswersTheLoadedManifest) {
    // Loaded a second time from the same paths, with the mode variables still cleared, so that the
    // command and the test read the same manifest.
    auto loaded = infra::config::ModeLoader::load_from_env(&app.paths());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(call("get_mode_manifest"), vk_test::resolved(R"({"result":)" + json::write_text(*loaded) + "}"));
}

// A page opened after the broker link reported its status reads it, rather than waiting for the next event.
TEST_F(ProgramCommands, TheBrokerLinkStatusIsTheLastOneReported) {
    // Before the first report the result is null rather than an invented status.
    EXPECT_EQ(call("get_trade_ws_status"), vk_test::resolved(R"({"result":null})"));
    // Without a reason the reason_code key is left out of the answer, not written as null.
    app.state().get<state::BrokerWsStatusState>().update(state::ConnectionStatus::connected, std::nullopt);
    EXPECT_EQ(call("get_trade_ws_status"), vk_test::resolved(R"({"result":{"status":"connected"}})"));
    app.state().get<state::BrokerWsStatusState>().update(state::ConnectionStatus::failed,
                                                         state::ConnectionReasonCode::ping_timeout);
    EXPECT_EQ(call("get_trade_ws_status"),
              vk_test::resolved(R"({"result":{"status":"failed","reason_code":"ping_timeout"}})"));
}

// Without a window layer no window opens, and nothing is there to reveal.
TEST_F(ProgramCommands, WindowCommandsWithoutWindows) {
    // Returns a copy of the object, so the parsed text may go away. Nothing is checked here: the
    // text has to be valid JSON with an object at the top.
    const auto args = [](std::string_view text) { return *json::parse(text)->get_if<json::JsonObject>(); };
    // Opening needs a window afterwards, so the call is taken and then rejected with an error that
    // names the label.
    auto open = vk_test::make_call("open_window", args(R"({"request":{"label":"pop","url":"/popup"}})"));
    ASSERT_TRUE(handler(open.invocation));
    const auto opened = open.wait();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->kind, vk_test::CallAnswer::Kind::rejected);
    EXPECT_TRUE(opened->json.starts_with(R"({"errorCode":"WN0001","errorMsg":"Window pop not found")")) << *opened;

    // Revealing a window that does not exist counts as done and answers null. The arguments differ
    // from those of open_window: the outer key is "req" and the label is "windowLabel".
    auto show = vk_test::make_call("show_window_by_label", args(R"({"req":{"windowLabel":"pop"}})"));
    ASSERT_TRUE(handler(show.invocation));
    EXPECT_EQ(show.wait(), vk_test::resolved(R"({"result":null})"));
}

// Built by hand because the fixture always points at the real manifests. A missing resource folder
// must not stop registration; the failure shows only when the command is called.
TEST(ProgramCommandsWithoutManifests, ModeManifestRejectsWithTheLoadersError) {
    vk_test::TempFolder config;
    app::AppHandle app{paths_with_resources("/nonexistent", config)};
    bootstrap::register_states(app);
    bootstrap::register_services(app);
    auto handler = api::register_commands(app);
    auto c = vk_test::make_call("get_mode_manifest");
    ASSERT_TRUE(handler(c.invocation));
    auto answer = c.wait();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, vk_test::CallAnswer::Kind::rejected);
    // Only the beginning is compared, as the text after it is the loader's own.
    EXPECT_TRUE(answer->json.starts_with(R"({"errorCode":"IN0001","errorMsg":"Internal server error: )")) << *answer;
}

}  // namespace
