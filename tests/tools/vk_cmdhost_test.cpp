// vk-cmdhost as a developer drives it (call lines in, answer lines out), and its headless
// shell over commands made for the test, which show how events and answers share the output.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/api/command_dispatch.hpp"
#include "desktop/headless/headless_shell.hpp"
#include "desktop/outbound_events/event_bus.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_client/nkey.hpp"
#include "shared/utils/clock.hpp"
#include "tests/desktop/fake_zelk_worker.hpp"
#include "tests/desktop/strategy_contract_fixture.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/tools/cmdhost_resources.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/nats_server.hpp"
#include "tests/support/zelk_sim.hpp"

namespace {

using namespace vozira_kelvo;
namespace json = vozira_shared::json;
using api::Result;
using vozira_shared::error::ApiError;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct CmdhostRun {
    std::vector<std::string> lines;
    int status = -1;
};

// Runs the tool on `input` as its standard input, with the source tree's mode manifests, in
// mode `mode` (the default one when empty), started through `wrapper` when one is given.
CmdhostRun cmdhost(const std::string& input, const std::string& mode = "", const std::string& wrapper = "") {
    // A folder of its own: the same test may run at once in another build tree.
    vk_test::TempFolder temp;
    const std::string path = temp.write("calls.jsonl", input).string();
    ::setenv("VOZIRA_KELVO_RESOURCE_DIR", VK_RESOURCE_DIR, 1);
    if (mode.empty()) ::unsetenv("VOZIRA_KELVO_MODE");
    else ::setenv("VOZIRA_KELVO_MODE", mode.c_str(), 1);
    ::unsetenv("VOZIRA_KELVO_TENANT");
    const std::string command = (wrapper.empty() ? "" : wrapper + " ") + VK_CMDHOST_PATH + " < " + path;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    const int status = ::pclose(pipe);
    ::unsetenv("VOZIRA_KELVO_MODE");
    return {lines_of(out), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(VkCmdhost, AnswersEveryCallLineInTurnAndEndsWithItsInput) {
    auto run = cmdhost(
        "{\"cmd\":\"Login\"}\n"
        "\n"
        "{\"cmd\":\"login \",\"args\":{}}\n"
        "{\"cmd\":\"login\",\"args\":{\"request\":{\"username\":\"u\",\"password\":\"p\"}},\"window\":\"login\"}\n"
        "{\"cmd\":\"get_mode_manifest\",\"args\":null,\"window\":\"main\"}\n"
        "{\"cmd\":\"app_stats\",\"args\":[1,2,3]}\n"
        "{\"cmd\":\"x\\\"y\"}");  // the last line has no line end
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 7u) << testing::PrintToString(run.lines);
    EXPECT_EQ(run.lines[0], R"({"reject":"Command Login not found"})");
    EXPECT_EQ(run.lines[1], R"({"reject":"Command login  not found"})");
    // The Zelk sign-in reports its first stage, then finds no program's bus to reach a worker on.
    EXPECT_TRUE(run.lines[2].starts_with(R"({"event":"frontend:auth:login-startup",)")) << run.lines[2];
    EXPECT_TRUE(run.lines[3].starts_with(R"({"reject":{"errorCode":"NT0003",)")) << run.lines[3];
    EXPECT_TRUE(run.lines[4].starts_with(R"({"resolve":{"result":{"mode_id":"zelk","mode_type":"zelk",)")) << run.lines[4];
    EXPECT_TRUE(run.lines[5].starts_with(R"({"resolve":{"result":{"cpu":)")) << run.lines[5];
    EXPECT_EQ(run.lines[6], R"({"reject":"Command x\"y not found"})");
}

TEST(VkCmdhost, RejectsLinesThatAreNoCallAndGoesOn) {
    auto run = cmdhost(
        "not json\n"
        "{\"args\":{}}\n"
        "{\"cmd\":\"app_stats\",\"cmd\":\"system_stats\"}\n"
        "{\"cmd\":\"app_stats\",\"args\":[256]}\n"
        "{\"cmd\":\"app_stats\",\"args\":\"text\"}\n"
        "{\"cmd\":\"system_stats\"}\n"
        R"({"cmd":"search_contracts","args":{"req":{"query":"cu","limit":5,"query":"ag"}}})" "\n");
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 7u) << testing::PrintToString(run.lines);
    EXPECT_EQ(run.lines[0], R"({"reject":"invalid call line: expected ident at line 1 column 2"})");
    EXPECT_EQ(run.lines[1], R"({"reject":"invalid call line: missing field `cmd` at line 1 column 10"})");
    EXPECT_EQ(run.lines[2], R"({"reject":"invalid call line: duplicate field `cmd` at line 1 column 24"})");
    const std::string bad_args = R"({"reject":"invalid call line: args must be an object, null or an array of bytes"})";
    EXPECT_EQ(run.lines[3], bad_args);
    EXPECT_EQ(run.lines[4], bad_args);
    EXPECT_TRUE(run.lines[5].starts_with(R"({"resolve":{"result":{"cpu":)")) << run.lines[5];
    EXPECT_EQ(run.lines[6], R"({"reject":"invalid args `req` for command `search_contracts`: duplicate field `query`"})")
        << "a member given twice is refused, not read as its last";
}

TEST(VkCmdhost, RefusesAnOverLongLineWithoutHoldingItAndGoesOn) {
    // 40 MB of text in one line: read whole, it would cost the tool over a gigabyte.
    std::string input = R"({"cmd":"app_stats","args":{"padding":")";
    input.append(40'000'000, 'x');
    input += "\"}}\n{\"cmd\":\"system_stats\"}\n";
    auto run = cmdhost(input);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0],
              R"({"reject":"invalid call line: longer than )" + std::to_string(app::max_page_call_bytes) + R"( bytes"})");
    EXPECT_TRUE(run.lines[1].starts_with(R"({"resolve":{"result":{"cpu":)")) << run.lines[1];
    rusage children{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 256 * 1024) << "peak resident kilobytes of the tool";
}

// The workspace catalogue against a configuration folder of the test's own: the answers
// as the pages get them and the workspace folders the calls leave behind.
TEST(VkCmdhost, ServesTheWorkspaceCatalogue) {
    vk_test::TempFolder temp;
    ::setenv("XDG_CONFIG_HOME", temp.path().c_str(), 1);
    auto run = cmdhost(
        "{\"cmd\":\"list_workspaces\"}\n"
        "{\"cmd\":\"create_workspace\",\"args\":{\"req\":{\"workspaceId\":\"alpha\"}}}\n"
        "{\"cmd\":\"create_workspace\",\"args\":{\"req\":{\"workspaceId\":\"Beta\"}}}\n"
        "{\"cmd\":\"rename_workspace\",\"args\":{\"req\":{\"workspaceId\":\"alpha\",\"newWorkspaceId\":\"omega\"}}}\n"
        "{\"cmd\":\"delete_workspace\",\"args\":{\"req\":{\"workspaceId\":\"default\"}}}\n"
        "{\"cmd\":\"delete_workspace\",\"args\":{\"req\":{\"workspaceId\":\"Beta\"}}}\n"
        "{\"cmd\":\"create_workspace\",\"args\":{\"req\":{\"id\":\"x\"}}}\n"
        "{\"cmd\":\"list_workspaces\"}\n"
        "{\"cmd\":\"update_window_shell_state\",\"args\":{\"req\":[\"main\",\"default\",[\"orders\",true,false]]}}\n");
    // The read's console line goes to standard error: standard output holds answers only.
    auto read = cmdhost(
        "{\"cmd\":\"update_window_shell_state\",\"args\":{\"req\":[\"main\",\"default\",[\"orders\",true,false]]}}\n"
        "{\"cmd\":\"get_current_window_shell_state\",\"args\":{\"req\":{\"windowLabel\":\"main\"}}}\n");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(read.lines, (std::vector<std::string>{
                              R"({"resolve":{"result":null}})",
                              R"({"resolve":{"result":{"activeMenu":"orders","collapsed":true,"showSidebar":false}}})"}));
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 9u) << testing::PrintToString(run.lines);
    EXPECT_EQ(run.lines[8], R"({"resolve":{"result":null}})");
    EXPECT_EQ(run.lines[0], R"({"resolve":{"result":[{"workspaceId":"default","isActive":true}]}})");
    EXPECT_EQ(run.lines[1], R"({"resolve":{"result":{"workspaceId":"alpha","isActive":false}}})");
    EXPECT_EQ(run.lines[2], R"({"resolve":{"result":{"workspaceId":"Beta","isActive":false}}})");
    EXPECT_EQ(run.lines[3], R"({"resolve":{"result":{"workspaceId":"omega","isActive":false}}})");
    EXPECT_TRUE(run.lines[4].starts_with(R"({"reject":{"errorCode":"WN0001","errorMsg":"Cannot delete the default workspace",)"))
        << run.lines[4];
    EXPECT_EQ(run.lines[5], R"({"resolve":{"result":null}})");
    EXPECT_TRUE(run.lines[6].starts_with(R"({"reject":"invalid args `req` for command `create_workspace`: missing field)"))
        << run.lines[6];
    EXPECT_EQ(run.lines[7], R"({"resolve":{"result":[{"workspaceId":"default","isActive":true},)"
                            R"({"workspaceId":"omega","isActive":false}]}})");
    const auto workspaces = temp.path() / "com.vozira.kelvo.zelk" / "guest" / "workspaces";
    EXPECT_TRUE(std::filesystem::exists(workspaces / "omega" / "workspace.json"));
    EXPECT_FALSE(std::filesystem::exists(workspaces / "alpha"));
    EXPECT_FALSE(std::filesystem::exists(workspaces / "Beta"));
}

// Panel states, the switch and the resets as the workspace screens use them, and the files
// they leave: the switch writes the old workspace's panels, a reset of all leaves a fresh
// "default" only.
TEST(VkCmdhost, SwitchesAndResetsWorkspacesWithTheirPanelStates) {
    vk_test::TempFolder temp;
    ::setenv("XDG_CONFIG_HOME", temp.path().c_str(), 1);
    const std::string read_main =
        "{\"cmd\":\"get_current_window_panel_state\",\"args\":{\"req\":{\"windowLabel\":\"main\"}}}\n";
    auto run = cmdhost(
        "{\"cmd\":\"create_workspace\",\"args\":{\"req\":{\"workspaceId\":\"alpha\"}}}\n"
        "{\"cmd\":\"update_panel_ui_state\",\"args\":{\"dto\":{\"label\":\"main\",\"workspaceId\":\"default\","
        "\"dockviewKey\":\"dashboard\",\"panelId\":\"p1\",\"uiState\":{\"type\":\"grid\"}}}}\n" +
        read_main +
        "{\"cmd\":\"update_panel_data_state\",\"args\":{\"dto\":[\"main\",\"other\",null,\"p2\",null,{\"rows\":[]}]}}\n"
        "{\"cmd\":\"switch_workspace\",\"args\":{\"req\":{\"workspaceId\":\"alpha\"}}}\n" +
        read_main + "{\"cmd\":\"list_workspaces\"}\n");
    const auto workspaces = temp.path() / "com.vozira.kelvo.zelk" / "guest" / "workspaces";
    std::ifstream panels(workspaces / "default" / "panels.json");
    const std::string panels_text{std::istreambuf_iterator<char>(panels), {}};
    auto reset = cmdhost(
        "{\"cmd\":\"reset_workspace\",\"args\":{\"req\":{\"workspaceId\":\"alpha\"}}}\n"
        "{\"cmd\":\"reset_workspace\",\"args\":{\"req\":{\"workspaceId\":\"default\"}}}\n"
        "{\"cmd\":\"reset_all_workspaces\"}\n"
        "{\"cmd\":\"list_workspaces\"}\n");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{
                  R"({"resolve":{"result":{"workspaceId":"alpha","isActive":false}}})",
                  R"({"resolve":{"result":null}})",
                  R"({"resolve":{"result":{"main:dashboard:p1":{"dockviewKey":"dashboard","panelId":"p1",)"
                  R"("componentName":"p1","panelState":{"ui":{"type":"grid"}}}}}})",
                  R"({"resolve":{"result":null}})",
                  R"({"resolve":{"result":{"workspaceId":"alpha","isActive":true}}})",
                  R"({"resolve":{"result":null}})",
                  R"({"resolve":{"result":[{"workspaceId":"alpha","isActive":true},)"
                  R"({"workspaceId":"default","isActive":false}]}})"}));
    EXPECT_NE(panels_text.find("\"main:dashboard:p1\": {"), std::string::npos) << panels_text;
    EXPECT_EQ(panels_text.find("p2"), std::string::npos) << panels_text;
    EXPECT_EQ(reset.lines, (std::vector<std::string>{
                               R"({"resolve":{"result":{"workspaceId":"alpha","isActive":false}}})",
                               R"({"resolve":{"result":{"workspaceId":"default","isActive":true}}})",
                               R"({"resolve":{"result":{"workspaceId":"default","isActive":true}}})",
                               R"({"resolve":{"result":[{"workspaceId":"default","isActive":true}]}})"}));
    EXPECT_FALSE(std::filesystem::exists(workspaces / "alpha"));
    EXPECT_FALSE(std::filesystem::exists(workspaces / "default" / "panels.json"));
    EXPECT_TRUE(std::filesystem::exists(workspaces / "default" / "workspace.json"));
    EXPECT_FALSE(std::filesystem::exists(workspaces.parent_path() / "workspaces.reset_backup"));
}

// A call line of `cmd` with the arguments `args` (a JSON object's text).
std::string call(std::string_view cmd, std::string_view args = "") {
    std::string line = R"({"cmd":")" + std::string(cmd) + "\"";
    if (!args.empty()) line += R"(,"args":)" + std::string(args);
    return line + "}\n";
}

const std::string sign_in = call("login", R"({"request":{"username":"alice","password":"local"}})");

// The progress lines of a sign-in of mode `vj` whose user has no saved broker connections.
std::vector<std::string> restored_without_connections() {
    std::vector<std::string> lines;
    for (const std::string_view stage : {"adapter_starting", "adapter_ready", "startup_settled"})
        lines.push_back(R"({"event":"frontend:auth:login-startup","payload":{"kind":"login-startup-status-update",)"
                        R"("status":{"adapters_ready":[],"adapters_starting":[],"connected_connections":0,)"
                        R"("connecting_connection_names":[],"failed_connections":0,"stage":")" +
                        std::string(stage) + R"(","total_saved_connections":0,"waiting_connections":0}}})");
    return lines;
}

std::string create_call(std::string_view name, std::string_view kind = "cqg") {
    return call("create_broker_connection", R"({"req":{"adapter_kind":")" + std::string(kind) +
                                                R"(","display_name":")" + std::string(name) +
                                                R"(","broker_username":" trader ","broker_password":" pw ",)"
                                                R"("api_endpoint":{"ip":"api.cqg.example","port":443},)"
                                                R"("environment":"demo"}})");
}

std::string id_call(std::string_view cmd, std::string_view id) {
    return call(cmd, R"({"req":{"connection_id":")" + std::string(id) + "\"}}");
}

// A connection as the tool answers with it, in a state of its life.
std::string record(std::string_view id, std::string_view name, std::string_view status) {
    return R"({"connection_id":")" + std::string(id) + R"(","adapter_kind":"cqg","display_name":")" +
           std::string(name) + R"(","broker_username":"trader","api_endpoint":{"ip":"api.cqg.example","port":443},)"
           R"("environment":"demo","credentials_ready":true,"enabled":false,"status":")" +
           std::string(status) + R"(","rtt_ms":null,"discovered_accounts":[],"last_error":null})";
}

std::string resolved(const std::string& result) { return R"({"resolve":{"result":)" + result + "}}"; }

std::string text_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The broker connections of mode `vj` as a developer tries them: the tool signs the user in
// locally, keeps the passwords in a real keychain of the run's own and rewrites the user's
// broker_connections.json after each change.
TEST(VkCmdhost, ServesTheBrokerConnectionsOfModeVj) {
    vk_test::TempFolder temp;
    ::setenv("XDG_CONFIG_HOME", temp.path().c_str(), 1);
    auto run = cmdhost(call("list_broker_connections") + sign_in + call("list_broker_connections") +
                           create_call("My CQG #1") + create_call("my cqg 1") + create_call("Desk", "ctp") +
                           create_call("\u3000 ") + R"({"cmd":"create_broker_connection","args":{"req":{}}})" "\n" +
                           call("save_broker_connection_password",
                                R"({"req":{"connection_id":"cqg-my-cqg-1","broker_password":"second"}})") +
                           call("save_broker_connection_password",
                                R"({"req":{"connection_id":"../cqg-my-cqg-1","broker_password":"second"}})") +
                           id_call("disconnect_broker_connection", "cqg-my-cqg-1") +
                           id_call("remove_broker_connection", "cqg-my-cqg-1-2") +
                           id_call("remove_broker_connection", "cqg-my-cqg-1-2") + call("list_broker_connections") +
                           call("list_trading_accounts"),
                       "vj", VK_WITH_KEYRING);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(run.status, 0);
    const auto not_found = [](std::string_view id) {
        return R"({"reject":{"errorCode":"VJ0003","errorMsg":"Broker connection ')" + std::string(id) +
               R"(' not found","errorAction":null,"errorFields":[]}})";
    };
    std::vector<std::string> expected{resolved("[]")};
    std::ranges::copy(restored_without_connections(), std::back_inserter(expected));
    expected.insert(expected.end(),
              {
                  R"({"resolve":{"result":{"username":"alice","token":"local-token-alice","trader_accs":[]}}})",
                  resolved("[]"),
                  resolved(record("cqg-my-cqg-1", "My CQG #1", "configured")),
                  resolved(record("cqg-my-cqg-1-2", "my cqg 1", "configured")),
                  R"({"reject":{"errorCode":"VJ0018","errorMsg":"Ostrel 'ctp' is not supported in VJ yet",)"
                  R"("errorAction":null,"errorKey":"VJ0018.unsupportedAdapterKind","errorFields":[]}})",
                  R"({"reject":{"errorCode":"VJ0001","errorMsg":"Display name is required","errorAction":null,)"
                  R"("errorKey":"VJ0001.displayNameRequired","errorFields":[]}})",
                  R"({"reject":"invalid args `req` for command `create_broker_connection`: missing field `adapter_kind`"})",
                  resolved(record("cqg-my-cqg-1", "My CQG #1", "configured")),
                  not_found("../cqg-my-cqg-1"),
                  resolved(record("cqg-my-cqg-1", "My CQG #1", "disconnected")),
                  resolved(R"("success")"),
                  not_found("cqg-my-cqg-1-2"),
                  resolved("[" + record("cqg-my-cqg-1", "My CQG #1", "disconnected") + "]"),
                  resolved(R"({"revision":2,"merged_accounts":[],"accounts_by_connection":{}})"),
              });
    EXPECT_EQ(run.lines, expected);
    std::optional<std::filesystem::path> stored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path()))
        if (entry.path().filename() == "broker_connections.json") stored = entry.path();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->parent_path().filename(), "alice");
    const auto text = text_of(*stored);
    EXPECT_NE(text.find(R"("connection_id": "cqg-my-cqg-1",)"), std::string::npos) << text;
    EXPECT_EQ(text.find("cqg-my-cqg-1-2"), std::string::npos) << text;
    EXPECT_EQ(text.find("second"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::is_directory(stored->parent_path() / "backup"));
}

// A connections file that cannot be read fails the sign-in (a file that cannot be replaced
// taking a new connection back out is the connection service's own test); without a Secret
// Service nothing is stored anywhere.
TEST(VkCmdhost, KeepsNoBrokerConnectionItCouldNotStoreWhole) {
    vk_test::TempFolder temp;
    ::setenv("XDG_CONFIG_HOME", temp.path().c_str(), 1);
    auto first = cmdhost(sign_in, "vj", VK_WITH_KEYRING);
    ASSERT_EQ(first.lines.size(), 4u) << testing::PrintToString(first.lines);
    std::optional<std::filesystem::path> user_folder;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path()))
        if (entry.path().filename() == "alice") user_folder = entry.path();
    ASSERT_TRUE(user_folder);
    // A folder, full, where the file belongs: no save can copy or replace it.
    const auto blocked = *user_folder / "broker_connections.json";
    std::filesystem::remove(blocked);
    temp.write(std::filesystem::relative(blocked / "kept", temp.path()), "");
    auto unwritable = cmdhost(sign_in + create_call("Desk") + call("list_broker_connections"), "vj", VK_WITH_KEYRING);
    std::filesystem::remove_all(blocked);
    auto no_keychain = cmdhost(sign_in + create_call("Desk") + call("list_broker_connections"), "vj",
                               "env DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vk-test-bus");
    ::unsetenv("XDG_CONFIG_HOME");

    // The sign-in cannot read the user's connections, so it fails and nobody may create one.
    ASSERT_EQ(unwritable.lines.size(), 3u) << testing::PrintToString(unwritable.lines);
    EXPECT_TRUE(unwritable.lines[0].starts_with(R"({"reject":{"errorCode":"PV0005",)")) << unwritable.lines[0];
    EXPECT_TRUE(unwritable.lines[1].starts_with(R"({"reject":{"errorCode":"VJ_AUTH_REQUIRED",)")) << unwritable.lines[1];
    EXPECT_EQ(unwritable.lines[2], resolved("[]"));
    ASSERT_EQ(no_keychain.lines.size(), 6u) << testing::PrintToString(no_keychain.lines);
    EXPECT_TRUE(no_keychain.lines[4].starts_with(R"({"reject":{"errorCode":"VJ0015",)")) << no_keychain.lines[4];
    EXPECT_EQ(no_keychain.lines[5], resolved("[]"));
    EXPECT_EQ(text_of(blocked).find("cqg-desk"), std::string::npos) << "saved back by the sign-in, without the connection";
}

// The settings and guide commands against a configuration folder and a guide folder of
// the test's own: the settings file is loaded at start, changed and written back.
TEST(VkCmdhost, ServesTheSettingsAndGuideCommands) {
    vk_test::TempFolder temp;
    const auto settings = temp.write("config/com.vozira.kelvo.zelk/settings.json",
                                     R"({"theme":"Dark","language":"en","ui_scale":150,)"
                                     R"("timestamps":{"create_time":"2026-03-14T09:26:53Z"}})");
    const auto guide = temp.write("guides/en/start.md", "# Start\n\"quoted\"\n");
    temp.write("guides/en/ops.md", "**Audience:** Operators\n");
    ::setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);
    ::setenv("VOZIRA_USER_GUIDES_ROOT", (temp.path() / "guides").c_str(), 1);
    auto run = cmdhost(
        "{\"cmd\":\"get_app_settings\"}\n"
        "{\"cmd\":\"change_language\",\"args\":{\"req\":{\"new_language\":\"zh\"}}}\n"
        "{\"cmd\":\"update_app_settings\",\"args\":{\"req\":{\"ui_scale\":90,\"ui_density\":\"spacious\"}}}\n"
        "{\"cmd\":\"update_app_settings\",\"args\":{\"req\":{\"ui_scale\":\"big\"}}}\n"
        "{\"cmd\":\"get_app_settings\"}\n"
        "{\"cmd\":\"get_user_guides_files\"}\n");
    // A new run starts from what the last one wrote.
    auto restarted = cmdhost("{\"cmd\":\"get_app_settings\"}\n");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("VOZIRA_USER_GUIDES_ROOT");
    EXPECT_EQ(run.status, 0);
    // `app_stats`, sent after the restart, is answered only when it was read before the exit.
    ASSERT_GE(run.lines.size(), 5u) << testing::PrintToString(run.lines);
    auto payload = [](std::string_view language, std::string_view density, int scale) {
        return R"({"resolve":{"result":{"appEnv":"production","confirmCloseActions":true,"confirmOrderAddActions":true,)"
               R"("confirmOrderAmendActions":true,"confirmOrderCancelActions":true,"language":")" +
               std::string(language) +
               R"(","network":{"demo":{"marketData":[{"ip":"localhost","port":11100}],"trade":[{"ip":"localhost",)"
               R"("port":11100}]},"production":{"marketData":[{"ip":"127.0.0.1","port":8080}],"trade":[{"ip":)"
               R"("127.0.0.1","port":8080}]}},"orderAlertSoundEnabled":true,"orderAlertSoundRepeatEnabled":true,)"
               R"("orderAlertSoundRepeatIntervalMs":60000,"orderAlertTimeoutMs":3000,"theme":"dark","uiDensity":")" +
               std::string(density) + R"(","uiScale":)" + std::to_string(scale) + "}}}";
    };
    EXPECT_EQ(run.lines[0], payload("en", "comfortable", 120));
    EXPECT_EQ(run.lines[1], R"({"resolve":{"result":"success"}})");
    EXPECT_EQ(run.lines[2], R"({"resolve":{"result":"success"}})");
    EXPECT_EQ(run.lines[3], R"({"reject":"invalid args `req` for command `update_app_settings`: invalid type: )"
                            R"(string \"big\", expected u16 in `req.ui_scale`"})");
    EXPECT_EQ(run.lines[4], payload("zh", "spacious", 90));
    EXPECT_EQ(run.lines[5], R"({"resolve":{"result":{")" + guide.string() + R"(":"# Start\n\"quoted\"\n"}}})");
    EXPECT_EQ(restarted.lines, std::vector<std::string>{payload("zh", "spacious", 90)});

    std::ifstream written(settings);
    std::stringstream text;
    text << written.rdbuf();
    EXPECT_TRUE(text.str().starts_with("{\n  \"theme\": \"dark\",\n  \"language\": \"zh\",\n")) << text.str();
    EXPECT_NE(text.str().find("\n  \"ui_scale\": 90,\n  \"ui_density\": \"spacious\",\n"), std::string::npos);
}

// The update commands without windows: the runtime log and the diagnostics; the
// preparation answers once both phases completed, or ends the tool when the state files
// cannot be written; the restart ends it with status 0.
TEST(VkCmdhost, ServesTheUpdaterLogDiagnosticsPreparationAndRestart) {
    vk_test::TempFolder temp;
    ::setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);
    std::string deep = "0";
    for (int i = 0; i < 200; ++i) deep = "[" + deep + "]";
    auto run = cmdhost(
        "{\"cmd\":\"append_update_runtime_log\",\"args\":{\"phase\":\"check-start\",\"payload\":{}}}\n"
        "{\"cmd\":\"append_update_runtime_log\",\"args\":{\"phase\":\"deep\",\"payload\":" + deep + "}}\n"
        "{\"cmd\":\"get_update_runtime_diagnostics\"}\n"
        "{\"cmd\":\"prepare_update_install\"}\n"
        "{\"cmd\":\"request_update_restart\"}\n"
        "{\"cmd\":\"app_stats\"}\n");
    const auto log = temp.path() / "data" / "com.vozira.kelvo.zelk" / "updater.log";
    EXPECT_EQ(run.status, 0);
    // `app_stats`, sent after the restart, is answered only when it was read before the exit.
    ASSERT_GE(run.lines.size(), 5u) << testing::PrintToString(run.lines);
    EXPECT_EQ(run.lines[0], R"({"resolve":{"result":")" + log.string() + R"("}})");
    EXPECT_TRUE(run.lines[1].starts_with(R"({"reject":)")) << run.lines[1];
    EXPECT_TRUE(run.lines[2].starts_with(R"({"resolve":{"result":{"platform":"linux","currentExe":")")) << run.lines[2];
    EXPECT_NE(run.lines[2].find(R"("appBundleQuarantine":"not_app_bundle")"), std::string::npos) << run.lines[2];
    EXPECT_EQ(run.lines[3], R"({"resolve":{"result":null}})");
    // The restart answers; the tool ends once the calls taken meanwhile are answered.
    EXPECT_EQ(run.lines[4], R"({"resolve":{"result":null}})");
    std::ifstream written(log);
    std::string line;
    ASSERT_TRUE(std::getline(written, line));
    EXPECT_TRUE(line.starts_with(R"({"payload":{},"phase":"check-start","timestampMs":)")) << line;
    EXPECT_FALSE(std::getline(written, line)) << line;

    // A settings folder that cannot be made: the process ends, status 0, without an answer.
    temp.write("blocked", "a file where the configuration folder would be");
    ::setenv("XDG_CONFIG_HOME", (temp.path() / "blocked").c_str(), 1);
    auto forced = cmdhost("{\"cmd\":\"prepare_update_install\"}\n{\"cmd\":\"app_stats\"}\n");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.lines, std::vector<std::string>{}) << testing::PrintToString(forced.lines);
}

// The local sign-in of mode `vj` with its password check, its restore of the (here no) saved
// broker connections, the login preferences and the logout, without windows: the sign-in
// stands without its window restore.
TEST(VkCmdhost, ServesTheLocalSignInTheLoginPreferencesAndTheLogout) {
    vk_test::TempFolder temp;
    ::setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);
    const std::string login = R"({"cmd":"login","args":{"request":{"username":"dana","password":"pw"}}})";
    const std::string session = R"({"resolve":{"result":{"username":"dana","token":"local-token-dana","trader_accs":[]}}})";
    std::vector<std::string> signed_in = restored_without_connections();
    signed_in.push_back(session);
    auto run = cmdhost("{\"cmd\":\"get_login_preferences\"}\n" + login +
                           "\n{\"cmd\":\"get_session\"}\n{\"cmd\":\"logout\"}\n{\"cmd\":\"get_session\"}\n",
                       "vj");
    auto wrong = cmdhost(R"({"cmd":"login","args":{"request":{"username":"dana","password":"other"}}})" "\n" + login + "\n",
                         "vj");
    ::unsetenv("XDG_CONFIG_HOME");
    std::vector<std::string> expected{R"({"resolve":{"result":{"username":"","password":null,"remember_credentials":false,)"
                                      R"("recent_usernames":[]}}})"};
    expected.insert(expected.end(), signed_in.begin(), signed_in.end());
    expected.insert(expected.end(), {session, R"({"resolve":{"result":"success"}})", R"({"resolve":{"result":null}})"});
    EXPECT_EQ(run.lines, expected);
    ASSERT_EQ(wrong.lines.size(), 5u) << testing::PrintToString(wrong.lines);
    EXPECT_TRUE(wrong.lines[0].starts_with(R"({"reject":{"errorCode":"US0002","errorMsg":"User authentication failed",)"))
        << wrong.lines[0] << " (refused before any connection is restored)";
    EXPECT_EQ(std::vector<std::string>(wrong.lines.begin() + 1, wrong.lines.end()), signed_in);
}

// The metadata commands before anyone signed in: an empty catalogue, no contract list
// without a session, arguments refused with the reader's text, an empty search.
TEST(VkCmdhost, ServesTheMetadataCommandsBeforeASignIn) {
    vk_test::TempFolder temp;
    ::setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);
    auto run = cmdhost(
        "{\"cmd\":\"get_metadata_snapshot\"}\n"
        "{\"cmd\":\"get_contract_list\",\"args\":{}}\n"
        "{\"cmd\":\"search_contracts\",\"args\":{\"req\":{\"product_code\":null}}}\n"
        "{\"cmd\":\"search_contracts\",\"args\":{\"req\":{\"query\":\"au\",\"limit\":65536}}}\n"
        "{\"cmd\":\"search_contracts\",\"args\":{\"req\":[\"au\",null,5]}}\n"
        "{\"cmd\":\"get_contract_list\",\"args\":{\"products\":[\"KMX\\\\cu\"]}}\n",
        "zelk");
    ::unsetenv("XDG_CONFIG_HOME");
    // `app_stats`, sent after the restart, is answered only when it was read before the exit.
    ASSERT_GE(run.lines.size(), 5u) << testing::PrintToString(run.lines);
    EXPECT_EQ(run.lines[0], R"({"resolve":{"result":{"products":[],"revision":0,"loading_complete":true}}})");
    EXPECT_EQ(run.lines[1], R"({"reject":"invalid args `products` for command `get_contract_list`: )"
                            R"(command get_contract_list missing required key products"})");
    EXPECT_EQ(run.lines[2], R"({"reject":"invalid args `req` for command `search_contracts`: missing field `query`"})");
    EXPECT_TRUE(run.lines[3].starts_with(R"({"reject":"invalid args `req` for command `search_contracts`: )")) << run.lines[3];
    EXPECT_EQ(run.lines[4], R"({"resolve":{"result":[]}})");
    EXPECT_TRUE(run.lines[5].starts_with(R"({"reject":{"errorCode":"AU0109","errorMsg":"No active user session found.")"))
        << run.lines[5];
    EXPECT_EQ(run.status, 0);
}

// The answer lines of a run, and its event lines of `topic`.
std::vector<std::string> answers_of(const CmdhostRun& run) {
    std::vector<std::string> answers;
    for (const auto& line : run.lines)
        if (!line.starts_with(R"({"event":)")) answers.push_back(line);
    return answers;
}

std::vector<std::string> events_of(const CmdhostRun& run, std::string_view topic) {
    std::vector<std::string> events;
    for (const auto& line : run.lines)
        if (line.starts_with(R"({"event":")" + std::string(topic) + "\"")) events.push_back(line);
    return events;
}

// The order store, the order alerts and the audit trail through the tool on folders of the
// test's own; the second run on the same folders is a restart. alice's alerts file holds a
// watch whose deadline passed while the program was closed: her sign-in raises it and
// rewrites the file; bob sees none of it.
TEST(VkCmdhost, ServesTheOrderStoreTheAlertsAndTheAuditTrail) {
    vk_test::TempFolder temp;
    ::setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1);
    const auto alerts = temp.write(
        "config/com.vozira.kelvo.zelk/alice/order-alerts.json",
        R"({"lastSeq":3,"alerts":[{"seq":3,"alert":{"alertId":"submit:client_order_id:X:1000:3","action":"submit",)"
        R"("status":"watching","matchKey":"client_order_id","matchValue":"X","createdAtMs":1000,"deadlineMs":4000}}]})");
    const auto now = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch()).count());
    auto audit = [&](std::string_view id) {
        return call("append_order_audit_event", R"({"event":{"auditId":")" + std::string(id) + R"(","timestampMs":)" + now +
                                                    R"(,"action":"submit","status":"sent","source":"frontend","qty":3}})");
    };
    auto first = cmdhost(call("order_snapshot") + call("order_alert_snapshot") + audit(" a1 ") + audit("a1") +
                             call("order_audit_snapshot", R"({"filter":{}})") +
                             call("order_audit_snapshot", R"({"filter":{"limit":-1}})") + sign_in +
                             call("order_alert_snapshot") + call("logout") + call("order_alert_snapshot"),
                         "vj");
    const auto day = temp.path() / "data" / "com.vozira.kelvo.zelk" / "order-audit";
    std::filesystem::path day_file;
    for (const auto& entry : std::filesystem::directory_iterator(day)) day_file = entry.path();
    const auto first_file = text_of(day_file);
    std::ofstream(day_file, std::ios::app) << R"({"seq":7,"auditId":"torn)";  // a crash mid-line
    auto second = cmdhost(audit("a2") + R"({"cmd":"login","args":{"request":{"username":"bob","password":"pw"}}})" "\n" +
                              call("order_alert_snapshot"),
                          "vj");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");

    const std::string event = R"({"seq":0,"auditId":"a1","timestampMs":)" + now +
                              R"(,"action":"submit","status":"sent","source":"frontend","eventCategory":"order","qty":3.0})";
    auto answers = answers_of(first);
    ASSERT_EQ(answers.size(), 10u) << testing::PrintToString(first.lines);
    EXPECT_EQ(answers[0], resolved(R"({"lastSeq":0,"orders":[]})"));
    EXPECT_EQ(answers[1], resolved(R"({"lastSeq":0,"alerts":[]})"));
    EXPECT_EQ(answers[2], resolved(event));
    EXPECT_EQ(answers[3], resolved("null")) << "an audit id already kept";
    EXPECT_EQ(answers[4], resolved(R"({"lastSeq":0,"events":[)" + event + "]}"));
    EXPECT_TRUE(answers[5].starts_with(R"({"reject":"invalid args `filter` for command `order_audit_snapshot`)"))
        << answers[5];
    EXPECT_TRUE(answers[7].starts_with(R"({"resolve":{"result":{"lastSeq":4,"alerts":[{"seq":4,"alert":{)"
                                       R"("alertId":"submit:client_order_id:X:1000:3","action":"submit","status":"active",)"))
        << answers[7];
    EXPECT_EQ(answers[9], resolved(R"({"lastSeq":0,"alerts":[]})")) << "emptied at logout";
    EXPECT_EQ(events_of(first, "frontend:orders:audit").size(), 1u);
    EXPECT_EQ(events_of(first, "trade:order-alerts").size(), 1u) << "the overdue watch raised once";
    EXPECT_EQ(first_file, event + "\n") << "the day file's line is the answer";

    const auto rewritten = text_of(alerts);
    EXPECT_TRUE(rewritten.starts_with("{\n  \"lastSeq\": 4,\n  \"alerts\": [\n    {\n      \"seq\": 4,\n      \"alert\": {\n"
                                      "        \"alertId\": \"submit:client_order_id:X:1000:3\",\n"))
        << rewritten;
    EXPECT_EQ(std::count(rewritten.begin(), rewritten.end(), '\n'), 27) << "18 members, one a line";
    EXPECT_NE(rewritten.find("\"status\": \"active\""), std::string::npos);
    EXPECT_NE(rewritten.find("\"latestStatus\": null"), std::string::npos);

    auto restarted = answers_of(second);
    ASSERT_EQ(restarted.size(), 3u) << testing::PrintToString(second.lines);
    EXPECT_TRUE(restarted[0].starts_with(R"({"resolve":{"result":{"seq":1,"auditId":"a2",)")) << restarted[0];
    EXPECT_EQ(restarted[2], resolved(R"({"lastSeq":0,"alerts":[]})")) << "bob sees none of alice's alerts";
    EXPECT_TRUE(events_of(second, "trade:order-alerts").empty());
    const auto last_line = text_of(day_file).substr(first_file.size());
    EXPECT_TRUE(last_line.starts_with(R"({"seq":7,"auditId":"torn)" "\n" R"({"seq":1,"auditId":"a2",)")) << last_line;
}

// ---- The tool on a bus: the one the environment names, or its own ----

using namespace std::chrono_literals;

// The tool with the input the test writes, in mode `zelk` and with folders of the test's own.
std::unique_ptr<vk_test::ChildProcess> cmdhost_on_bus(const std::vector<std::string>& args,
                                                      std::vector<vk_test::EnvChange> env,
                                                      const vk_test::TempFolder& temp) {
    for (const char* cleared : {"VOZIRA_KELVO_MODE", "VOZIRA_KELVO_TENANT", "VOZIRA_NATS_URL", "VOZIRA_NATS_TOKEN",
                                "VOZIRA_NATS_SERVER_NAME", "VOZIRA_NATS_CA"})
        if (std::none_of(env.begin(), env.end(), [&](const auto& change) { return change.name == cleared; }))
            env.push_back({cleared, std::nullopt});
    env.push_back({"XDG_CONFIG_HOME", (temp.path() / "config").string()});
    env.push_back({"XDG_DATA_HOME", (temp.path() / "data").string()});
    return std::make_unique<vk_test::ChildProcess>(VK_CMDHOST_PATH, args, env, std::string(), true);
}

// Ends the tool's input and expects it to finish cleanly; what it said on standard error
// (a sanitizer's report, a log line at shutdown) comes with a failure.
void expect_clean_exit(vk_test::ChildProcess& tool) {
    tool.close_input();
    const auto done = tool.finish(60s);
    EXPECT_EQ(done.exit_status, 0) << "signal " << done.term_signal << ", standard error:\n"
                                   << done.err.substr(done.err.size() - std::min<std::size_t>(done.err.size(), 8000));
}

// Publishes `body` on `subject` until the tool prints an event line holding `part`: its
// listeners subscribe in the background. The line, or nothing.
std::optional<std::string> event_line_for(vk_test::ChildProcess& tool, vozira_shared::nats::NatsClient& worker,
                                          const std::string& subject, const std::string& body, std::string_view part) {
    std::optional<std::string> found;
    vk_test::eventually(
        [&] {
            worker.publish(subject, body);
            worker.flush(1s);
            while (auto line = tool.read_output_line(1s)) {
                if (!line->starts_with(R"({"event":")") || line->find(part) == std::string::npos) continue;
                found = std::move(line);
                return true;
            }
            return false;
        },
        60s);
    return found;
}


const std::string connection_status_subject = "broker.zelk.default.sys.conn.evt";

// The environment in which the tool joins `server` (named `name`) with the user key of
// `seed`, and takes its resources from `resources`.
std::vector<vk_test::EnvChange> joining(const vk_test::NatsServer& server, const std::string& seed,
                                        const std::string& name, const std::string& resources) {
    return {{"VOZIRA_NATS_URL", server.url()},
            {"VOZIRA_NATS_TOKEN", seed},
            {"VOZIRA_NATS_SERVER_NAME", name},
            {"VOZIRA_NATS_CA", server.certificate()},
            {"VOZIRA_KELVO_RESOURCE_DIR", resources}};
}

TEST(VkCmdhostBus, JoinsTheBusTheEnvironmentNamesAndPrintsTheEventsPublishedOnIt) {
    const auto key = vozira_shared::nats::new_user_nkey();
    vk_test::NatsServer server({.user_nkey = key.public_key, .server_name = "vk-cmdhost-bus"});
    vk_test::TempFolder temp;
    auto tool = cmdhost_on_bus({}, joining(server, key.seed, "vk-cmdhost-bus", VK_RESOURCE_DIR), temp);
    ASSERT_TRUE(tool->write_input("{\"cmd\":\"system_stats\"}\n"));
    const auto answer = tool->read_output_line(60s);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->starts_with(R"({"resolve":{"result":{"cpu":)")) << *answer;

    auto worker = vk_test::connect_or_die(server.url(), server.access(key.seed, vk_test::fast_options()));
    const auto event = event_line_for(*tool, worker, connection_status_subject, R"({"status":"reconnecting"})",
                                      R"("status":"reconnecting")");
    ASSERT_TRUE(event) << "no event line for the connection status published on the bus";
    expect_clean_exit(*tool);
}

// The price subscriptions of two panels on one symbol, on the bus the environment names:
// the worker hears of the first subscription and of the last release only, both under the
// key it files the symbol under.
TEST(VkCmdhostBus, TellsTheMarketDataWorkerOnlyTheFirstSubscriptionAndTheLastRelease) {
    const auto key = vozira_shared::nats::new_user_nkey();
    vk_test::NatsServer server({.user_nkey = key.public_key});
    vk_test::TempFolder temp;
    vk_test::FakeWorker worker(server.url(), "broker.zelk.default.mktdata.subscribe.req",
                               [](std::string_view) { return std::optional<std::string>(R"({"ok":true})"); },
                               server.access(key.seed, vk_test::fast_options()));
    auto tool = cmdhost_on_bus({},
                               {{"VOZIRA_NATS_URL", server.url()},
                                {"VOZIRA_NATS_TOKEN", key.seed},
                                {"VOZIRA_NATS_CA", server.certificate()},
                                {"VOZIRA_KELVO_RESOURCE_DIR", VK_RESOURCE_DIR}},
                               temp);
    auto subscription = [](std::string_view cmd, std::string_view panel) {
        return call(cmd, R"({"dto":{"source":{"kind":"window","source":"main","primaryId":"dashboard","subId":")" +
                             std::string(panel) + R"("},"symbols":["KMX\\cu\\2609"]}})");
    };
    ASSERT_TRUE(tool->write_input(subscription("md_subscribe_symbols", "w1") + subscription("md_subscribe_symbols", "w2") +
                                  subscription("md_unsubscribe_symbols", "w1") +
                                  subscription("md_unsubscribe_symbols", "w2")));
    for (int i = 0; i < 4; ++i) {
        const auto answer = tool->read_output_line(60s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, R"({"resolve":{"result":"success"}})");
    }
    expect_clean_exit(*tool);
    const std::string source = R"(","source_id":"window:main:dashboard:)";
    EXPECT_EQ(worker.bodies(),
              (std::vector<std::string>{
                  R"({"service":"vozira-kelvo","action":"sub)" + source + R"(w1","symbols":["KMX\\cu\\2609"]})",
                  R"({"service":"vozira-kelvo","action":"unsub)" + source + R"(w1","symbols":["KMX\\cu\\2609"]})"}));
}

// With a bus of its own the tool starts its worker on it (here a stand-in that writes on
// both streams and hands the bus access to this test, which answers as the Zelk worker):
// the worker's output goes to standard error, and standard output holds only answer and
// event lines, among them the event this test publishes on the tool's bus.
// A resource folder in `temp` with the source tree's mode manifests and, as the worker
// program, a shell script of `script`'s lines.
std::filesystem::path resources_with_worker(const vk_test::TempFolder& temp, const std::string& script) {
    const auto resources = temp.path() / "res";
    std::filesystem::create_directories(resources / "config");
    std::filesystem::copy(std::string(VK_RESOURCE_DIR) + "/config/modes", resources / "config/modes",
                          std::filesystem::copy_options::recursive);
    const auto worker_program = resources / "bin/workers/ostrel";
    std::filesystem::create_directories(worker_program.parent_path());
    std::ofstream(worker_program) << "#!/bin/sh\n" << script;
    std::filesystem::permissions(worker_program, std::filesystem::perms::owner_all);
    return resources;
}

TEST(VkCmdhostBus, OnItsOwnBusKeepsItsWorkersOutputOffTheAnswers) {
    vk_test::TempFolder temp;
    const auto access = temp.path() / "worker-access";
    std::ostringstream script;
    script << "echo 'starting ostrel (stand-in)'\n"
              "printf '%s\\n%s\\n%s\\n%s' \"$VOZIRA_NATS_URL\" \"$VOZIRA_NATS_TOKEN\" "
              "\"$VOZIRA_NATS_SERVER_NAME\" \"$VOZIRA_NATS_CA\" > '"
           << access.string() << ".part'\nmv '" << access.string() << ".part' '" << access.string()
           << "'\nexec sleep 600\n";
    const auto resources = resources_with_worker(temp, script.str());

    auto tool = cmdhost_on_bus({"--own-bus"}, {{"VOZIRA_KELVO_RESOURCE_DIR", resources.string()}}, temp);
    const std::string login = R"({"cmd":"login","args":{"request":{"username":"alice","password":"pw"}}})" "\n";
    ASSERT_TRUE(tool->write_input(login));
    ASSERT_TRUE(vk_test::eventually([&] { return std::filesystem::exists(access); }, 60s));
    std::ifstream keys(access);
    std::string url, seed, server_name;
    std::getline(keys, url);
    std::getline(keys, seed);
    std::getline(keys, server_name);
    const std::string certificate{std::istreambuf_iterator<char>(keys), {}};
    EXPECT_TRUE(url.starts_with("nats://127.0.0.1:")) << url;
    EXPECT_NE(url, "nats://127.0.0.1:4222");
    EXPECT_TRUE(certificate.starts_with("-----BEGIN CERTIFICATE-----")) << "the tool's own bus runs TLS";
    auto options = vk_test::fast_options();
    options.nkey_seed = seed;
    options.server_name = server_name;
    options.server_certificate = certificate;
    vk_test::FakeZelkWorker zelk(url, options);
    std::vector<std::string> out_lines;
    // The tool gives its worker a few seconds to answer the readiness probe; on a loaded
    // machine this test may take longer to answer as that worker, and the sign-in is then
    // refused as not ready. The stand-in keeps running, so the sign-in is sent again.
    const auto answer = [&] {
        while (auto line = tool->read_output_line(60s)) {
            out_lines.push_back(*line);
            if (!line->starts_with(R"({"event":)")) return *line;
        }
        return std::string("(no answer)");
    };
    for (int sent = 1; answer().find(R"("errorCode":"ZELK0002")") != std::string::npos && sent < 5; ++sent)
        ASSERT_TRUE(tool->write_input(login));
    auto worker = vk_test::connect_or_die(url, options);
    const auto event = event_line_for(*tool, worker, connection_status_subject, R"({"status":"reconnecting"})",
                                      R"("status":"reconnecting")");
    EXPECT_TRUE(event) << "no event line for the connection status published on the tool's bus";

    tool->close_input();
    const auto output = tool->finish(60s);
    EXPECT_EQ(output.exit_status, 0) << output.err;
    EXPECT_EQ(zelk.bodies("auth.login.req").size(), 1u) << "the sign-in went through the worker on the tool's bus";
    EXPECT_NE(output.err.find("starting ostrel (stand-in)"), std::string::npos) << output.err;
    std::ranges::copy(lines_of(output.out), std::back_inserter(out_lines));
    for (const auto& line : out_lines)
        EXPECT_TRUE(line.starts_with(R"({"event":)") || line.starts_with(R"({"resolve":)") ||
                    line.starts_with(R"({"reject":)"))
            << line;
}

// ---- Strategy contracts ----

// The next answer line of the tool, past the event lines before it.
std::string answer_to(vk_test::ChildProcess& tool, const std::string& call_line) {
    if (!tool.write_input(call_line)) return "(not sent)";
    while (auto line = tool.read_output_line(60s))
        if (!line->starts_with(R"({"event":)")) return *line;
    const auto err = tool.finish(10s).err;
    return "(no answer; the tool's standard error ends with:\n" + err.substr(err.size() - std::min<std::size_t>(err.size(), 8000)) + ")";
}

std::string list_of(const std::vector<vk_test::StrategyContract>& contracts, const std::string& group) {
    return json::write_text(vk_test::StrategyContractList{contracts, group});
}

const std::string list_call = call("strategy_contract_list");

std::string strategy_create_call(const vk_test::StrategyContract& contract) {
    return call("strategy_contract_create", R"({"contract":)" + vk_test::json_of(contract) + "}");
}

std::string strategy_update_call(std::string_view name, std::string_view date, const vk_test::StrategyContract& contract) {
    return call("strategy_contract_update", R"({"originalContractName":")" + std::string(name) +
                                                R"(","originalContractDate":")" + std::string(date) +
                                                R"(","modifiedStrategyContract":)" + vk_test::json_of(contract) + "}");
}

std::string strategy_delete_call(std::string_view keys) {
    return call("strategy_contract_delete", R"({"contracts":)" + std::string(keys) + "}");
}

// What a page gets outside mode `zelk`: the contract's check first, then the mode's refusal.
TEST(VkCmdhost, ServesStrategyContractsOnlyInModeZelk) {
    vk_test::TempFolder temp;
    ::setenv("XDG_CONFIG_HOME", temp.path().c_str(), 1);
    const auto valid = vk_test::spread("SP1", "202512");
    auto run = cmdhost(list_call + strategy_create_call(valid) + strategy_update_call("SP1", "202512", valid) +
                           strategy_delete_call(R"(["SP1\\202512"])") + strategy_create_call(vk_test::spread("SP1", " ")) +
                           call("strategy_contract_update", R"({"originalContractName":"SP1"})"),
                       "vj");
    ::unsetenv("XDG_CONFIG_HOME");
    const std::string refused =
        R"({"reject":{"errorCode":"ST0005","errorMsg":"Strategy Contract management is only available in Zelk mode. )"
        R"(Current mode: vj.","errorAction":"CONTACT_SUPPORT","errorKey":"ST0005",)"
        R"("errorFields":[{"key":"mode","value":"vj"}]}})";
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             refused, refused, refused, refused,
                             R"({"reject":{"errorCode":"ST0002","errorMsg":"contract_date is required",)"
                             R"("errorAction":"RETRY","errorFields":[]}})",
                             R"({"reject":"invalid args `originalContractDate` for command `strategy_contract_update`: )"
                             R"(command strategy_contract_update missing required key originalContractDate"})",
                         }));
}

// The commands as the strategy screens send them, against the Zelk worker in this test's
// process (the tool starts a stand-in that only sleeps): one list request serves the
// sign-in's warm-up and the lists after it, each change is patched in as the worker
// answered it, and a list answered after a logout is not kept.
TEST(VkCmdhostBus, ServesTheStrategyContractsThroughTheZelkWorker) {
    const auto key = vozira_shared::nats::new_user_nkey();
    vk_test::NatsServer server({.user_nkey = key.public_key, .server_name = "vk-cmdhost-strategy"});
    vk_test::TempFolder temp;
    const auto resources = resources_with_worker(temp, "exec sleep 600\n");
    auto tool = cmdhost_on_bus({}, joining(server, key.seed, "vk-cmdhost-strategy", resources.string()), temp);
    vk_test::FakeZelkWorker zelk(server.url(), server.access(key.seed, vk_test::fast_options()));
    const auto sp1 = vk_test::spread("SP1", "202512"), sp2 = vk_test::spread("SP2", "202601");
    zelk.answer("strategy.contract-list.req", vk_test::list_ack({sp1, sp2}, "G1"));

    const std::string sign_in = call("login", R"({"request":{"username":"alice","password":"pw"}})");
    EXPECT_TRUE(answer_to(*tool, sign_in).starts_with(R"({"resolve":{"result":{"username":"alice",)"));
    EXPECT_EQ(answer_to(*tool, list_call), resolved(list_of({sp1, sp2}, "G1")));
    EXPECT_EQ(answer_to(*tool, list_call), resolved(list_of({sp1, sp2}, "G1")));

    const auto created = vk_test::spread("SP3", "202602", "p1-p2 as stored");
    zelk.answer("strategy.contract-create.req", vk_test::ack_with(vk_test::json_of(created)));
    EXPECT_EQ(answer_to(*tool, strategy_create_call(vk_test::spread("SP3", "202602"))), resolved(vk_test::json_of(created)));
    const auto renamed = vk_test::spread("SP9", "202512");
    zelk.answer("strategy.contract-update.req", vk_test::ack_with(vk_test::json_of(renamed)));
    EXPECT_EQ(answer_to(*tool, strategy_update_call("SP1", "202512", renamed)), resolved(vk_test::json_of(renamed)));
    zelk.answer("strategy.contract-delete.req", vk_test::ack_with(R"(["STRATEGY\\SP2\\202601"])"));
    EXPECT_EQ(answer_to(*tool, strategy_delete_call(R"(["STRATEGY\\SP2\\202601"])")), resolved(R"(["STRATEGY\\SP2\\202601"])"));

    zelk.answer("strategy.contract-create.req", vk_test::refusal("ST0404"));
    EXPECT_EQ(answer_to(*tool, strategy_create_call(sp1)),
              R"({"reject":{"errorCode":"ST0404","errorMsg":"refused","errorAction":"RETRY","errorFields":[]}})");
    zelk.answer("strategy.contract-create.req", R"({"ok":false})");
    EXPECT_EQ(answer_to(*tool, strategy_create_call(sp1)),
              R"({"reject":{"errorCode":"ST0002","errorMsg":"adapter returned malformed ack","errorAction":"RETRY",)"
              R"("errorFields":[]}})");
    EXPECT_TRUE(answer_to(*tool, strategy_create_call(vk_test::spread("", "202512")))
                    .starts_with(R"({"reject":{"errorCode":"ST0002","errorMsg":"contract_name is required",)"));
    EXPECT_EQ(zelk.bodies("strategy.contract-create.req").size(), 3u) << "the broken contract was not sent";

    EXPECT_EQ(answer_to(*tool, list_call), resolved(list_of({created, renamed}, "G1")));
    EXPECT_EQ(zelk.bodies("strategy.contract-list.req").size(), 1u) << "one request served every list";

    // The next sign-in's warm-up is answered only after the logout (the sign-in itself waits
    // up to 2 s for the worker's WebSocket status).
    EXPECT_EQ(answer_to(*tool, call("logout")), resolved(R"("success")"));
    zelk.answer("strategy.contract-list.req", vk_test::list_ack({sp1}, "the previous session"), 5s);
    EXPECT_TRUE(answer_to(*tool, sign_in).starts_with(R"({"resolve":)"));
    ASSERT_TRUE(vk_test::eventually([&] { return zelk.bodies("strategy.contract-list.req").size() == 2; }, 30s));
    EXPECT_EQ(answer_to(*tool, call("logout")), resolved(R"("success")"));
    EXPECT_EQ(answer_to(*tool, list_call),
              R"({"reject":{"errorCode":"AU0109","errorMsg":"No active user session found.",)"
              R"("errorAction":"CONTACT_SUPPORT","errorFields":[]}})");
    EXPECT_EQ(zelk.bodies("strategy.contract-list.req").size(), 2u);

    expect_clean_exit(*tool);
}

// The same commands through the real worker against the simulated back-end, which keeps
// the contracts: what the back-end holds after each command, and the list requests it got.
// The tool on a bus of its own, its settings pointing the real worker at the simulator.
// The settings that point the real worker at the simulator, and a resource folder whose
// worker program is the real worker.
std::filesystem::path resources_for_ostrel(const vk_test::ZelkSim& sim, const vk_test::TempFolder& temp) {
    const std::string endpoint = R"([{"ip":"127.0.0.1","port":)" + std::to_string(sim.port()) + "}]";
    const std::string lists = R"({"trade":)" + endpoint + R"(,"marketData":)" + endpoint + "}";
    temp.write("config/com.vozira.kelvo.zelk/settings.json",
               R"({"theme":"light","language":"en","timestamps":{"create_time":"2026-01-01T00:00:00Z"},)"
               R"("app_env":"demo","network":{"production":)" + lists + R"(,"demo":)" + lists + "}}");
    return resources_with_worker(temp, std::string("exec '") + OSTREL_PATH + "' \"$@\"\n");
}

vk_test::EnvChange worker_pins(const vk_test::TempFolder& temp) {
    return {"VOZIRA_ZELK_TLS_CERT_CACHE_DIR", (temp.path() / "pins").string()};
}

std::unique_ptr<vk_test::ChildProcess> cmdhost_with_ostrel(const vk_test::ZelkSim& sim, const vk_test::TempFolder& temp) {
    return cmdhost_on_bus({"--own-bus"},
                          {{"VOZIRA_KELVO_RESOURCE_DIR", resources_for_ostrel(sim, temp).string()}, worker_pins(temp)},
                          temp);
}

// The answer to signing in to the simulator through the real worker. A worker still starting
// is answered ZELK0002 "Please retry", as the sign-in window would show it; the test retries
// as a trader would, since a slow start (the sanitized build on a loaded machine) can outlast
// the program's own readiness wait.
std::string sign_in_to(vk_test::ChildProcess& tool, const vk_test::ZelkSim& sim) {
    const auto sign_in =
        call("login", R"({"request":{"username":")" + sim.username() + R"(","password":")" + sim.password() + R"("}})");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string answer;
    do answer = answer_to(tool, sign_in);
    while (answer.find(R"("errorCode":"ZELK0002")") != std::string::npos && std::chrono::steady_clock::now() < deadline);
    return answer;
}

TEST(VkCmdhostBus, KeepsStrategyContractsAtTheZelkBackEndThroughTheRealWorker) {
    vk_test::ZelkSim sim;
    vk_test::TempFolder temp;
    auto tool = cmdhost_with_ostrel(sim, temp);
    const auto signed_in = sign_in_to(*tool, sim);
    ASSERT_TRUE(signed_in.starts_with(R"({"resolve":)")) << signed_in;
    const auto listed = answer_to(*tool, list_call);
    ASSERT_TRUE(listed.starts_with(R"({"resolve":{"result":{"contracts":[)")) << listed;

    const auto sprd = vk_test::spread("SPRD", "2601");
    EXPECT_EQ(answer_to(*tool, strategy_create_call(sprd)), resolved(vk_test::json_of(sprd)));
    const auto renamed = vk_test::spread("SPRD2", "2602", "p1-2*p2");
    EXPECT_EQ(answer_to(*tool, strategy_update_call("SPRD", "2601", renamed)), resolved(vk_test::json_of(renamed)));
    const auto relisted = answer_to(*tool, list_call);
    EXPECT_NE(relisted.find(vk_test::json_of(renamed) + "]"), std::string::npos) << relisted;
    EXPECT_EQ(relisted.find(R"("contract_name":"SPRD",)"), std::string::npos) << relisted;
    EXPECT_TRUE(answer_to(*tool, strategy_delete_call(R"(["STRATEGY\\SPRD2\\2602"])")).starts_with(R"({"resolve":)"));
    EXPECT_EQ(answer_to(*tool, list_call), listed) << "as before the create";

    std::map<std::string, int> calls;
    for (const auto& request : sim.rest_requests()) ++calls[request.at("path").get<std::string>()];
    EXPECT_EQ(calls["/user/strategy/contract_list"], 1) << "the warm-up's load served every list";
    EXPECT_EQ(calls["/user/strategy/contract/create"], 1);
    EXPECT_EQ(calls["/user/strategy/contract/update"], 1);
    EXPECT_EQ(calls["/user/strategy/contract/delete"], 1);
    // The back-end's own list, loaded again after the logout and a new sign-in.
    EXPECT_EQ(answer_to(*tool, call("logout")), resolved(R"("success")"));
    EXPECT_TRUE(sign_in_to(*tool, sim).starts_with(R"({"resolve":)"));
    EXPECT_EQ(answer_to(*tool, list_call), listed);

    expect_clean_exit(*tool);
}

// The real worker against the Zelk simulator: after the sign-in the preload asks for the
// contracts of every product in batches of at most twelve, the catalogue lists the
// simulator's products in key order with the seventeen maps, a held product costs no
// request, and the search finds the preloaded contracts. The tool logs on standard error.
TEST(VkCmdhostBus, AfterASignInAgainstTheSimulatorThePreloadFillsTheContractCache) {
    vk_test::ZelkSim sim{{"--bulk-products", "30", "--bulk-contracts", "3"}};
    vk_test::TempFolder temp;
    const auto resources = vk_test::resources_with_real_worker(temp);
    const nlohmann::json endpoint{{"ip", "127.0.0.1"}, {"port", sim.port()}};
    const nlohmann::json lists{{"trade", {endpoint}}, {"marketData", {endpoint}}};
    temp.write("config/com.vozira.kelvo.zelk/settings.json",
               nlohmann::json{{"theme", "light"}, {"language", "en"}, {"app_env", "demo"},
                              {"timestamps", {{"create_time", "2026-01-01T00:00:00Z"}}},
                              {"network", {{"production", lists}, {"demo", lists}}}}
                   .dump());

    auto tool = cmdhost_on_bus({"--own-bus"},
                               {{"VOZIRA_KELVO_RESOURCE_DIR", resources.string()}, {"VOZIRA_KELVO_MODE", "zelk"},
                                {"NO_COLOR", "1"}},
                               temp);
    const auto signed_in = sign_in_to(*tool, sim);
    ASSERT_TRUE(signed_in.starts_with(R"({"resolve":)")) << signed_in;
    std::string log;
    ASSERT_TRUE(vk_test::eventually(
        [&] {
            while (auto line = tool->read_error_line(1s)) log += *line + "\n";
            return log.find("[metadata] contract preload finished") != std::string::npos;
        },
        120s))
        << log;

    auto contract_lists = [&] {
        std::vector<std::vector<std::string>> asked;
        for (const auto& request : sim.rest_requests())
            if (request.at("path") == "/user/metadata/contract_list")
                asked.push_back(nlohmann::json::parse(request.at("body").get<std::string>()).at("products"));
        return asked;
    };
    const auto asked = contract_lists();
    std::set<std::string> codes;
    for (const auto& batch : asked) {
        EXPECT_LE(batch.size(), 12u);
        codes.insert(batch.begin(), batch.end());
    }
    const auto started = "[metadata] contract preload started: " + std::to_string(codes.size()) + " products in " +
                         std::to_string((codes.size() + 11) / 12) + " batches";
    EXPECT_NE(log.find(started), std::string::npos) << log;
    EXPECT_EQ(asked.size(), (codes.size() + 11) / 12);
    EXPECT_TRUE(codes.contains("BLK\\b00029")) << "the bulk products are preloaded";

    const nlohmann::json held{{"cmd", "get_contract_list"}, {"args", {{"products", {"BLK\\b00029"}}}}};
    ASSERT_TRUE(tool->write_input(held.dump() + "\n{\"cmd\":\"get_metadata_snapshot\"}\n"
                                  R"({"cmd":"search_contracts","args":{"req":{"query":"b00029","limit":2}}})" "\n"));
    tool->close_input();
    const auto output = tool->finish(60s);
    EXPECT_EQ(output.exit_status, 0) << output.err;
    EXPECT_EQ(contract_lists().size(), asked.size()) << "a held product costs no request";
    std::vector<nlohmann::json> answers;
    for (const auto& line : lines_of(output.out))
        if (line.starts_with(R"({"resolve":)") || line.starts_with(R"({"reject":)")) answers.push_back(nlohmann::json::parse(line));
    // The sign-in's answers come first (a refusal of a worker still starting among them);
    // the three asked here are the last.
    ASSERT_GE(answers.size(), 4u) << output.out;
    const auto asked_here = std::span(answers).last(3);
    EXPECT_EQ(asked_here[0].at("resolve").at("result").at("contracts_by_product").at("BLK\\b00029").size(), 3u);
    const auto& snapshot = asked_here[1].at("resolve").at("result");
    std::vector<std::string> keys;
    for (const auto& p : snapshot.at("products"))
        keys.push_back(p.at("exchange_name").get<std::string>() + "\\" + p.at("product_name").get<std::string>());
    EXPECT_TRUE(std::ranges::is_sorted(keys)) << snapshot.at("products");
    EXPECT_GE(keys.size(), 30u);
    EXPECT_EQ(snapshot.at("enum_mappings").size(), 17u);
    const auto& found = asked_here[2].at("resolve").at("result");
    ASSERT_EQ(found.size(), 2u) << found;
    EXPECT_EQ(found[0].at("product_code"), "BLK\\b00029");
    EXPECT_LE(found[0].at("contract_date").get<std::string>(), found[1].at("contract_date").get<std::string>());
}

// ---- Market data ----

// The record a market-data event payload carries: a price, a scale or a book.
const nlohmann::json& market_record(const nlohmann::json& payload) {
    for (const char* member : {"mdp", "metadata", "dom"})
        if (payload.contains(member)) return payload.at(member);
    return payload;
}

// The payloads of the market-data event lines the tool prints, through the first for
// which `last` holds (all of them, and a failure, when none does within a minute).
std::vector<nlohmann::json> market_events_through(vk_test::ChildProcess& tool,
                                                  const std::function<bool(const nlohmann::json&)>& last) {
    std::vector<nlohmann::json> payloads;
    while (auto line = tool.read_output_line(60s)) {
        if (!line->starts_with(R"({"event":"trade:md:)")) continue;
        payloads.push_back(nlohmann::json::parse(*line).at("payload"));
        if (last(payloads.back())) return payloads;
    }
    ADD_FAILURE() << "the awaited market-data event did not come";
    return payloads;
}

std::string price_body(const std::string& contract, std::optional<int> decimals, std::string_view trading_day) {
    const std::string price = R"({"contract_id":)" + nlohmann::json(contract).dump() +
                              R"(,"latency":{"sent_to_nats_ms":5,"backend_received_ms":1},"last_price":101.5,)"
                              R"("change":0.5,"volume":10,"trading_day":")" + std::string(trading_day) + R"("})";
    if (!decimals) return price;  // as the CQG worker publishes it
    return R"({"price":)" + price + R"(,"price_decimals":)" + std::to_string(*decimals) + "}";
}

std::string dom_body(const std::string& contract, std::string_view bids, std::string_view offers,
                     std::uint64_t last_id, std::uint64_t id) {
    return R"({"contract_id":)" + nlohmann::json(contract).dump() + R"(,"bid_dom":)" + std::string(bids) +
           R"(,"offer_dom":)" + std::string(offers) + R"(,"last_incremental_price_id":)" + std::to_string(last_id) +
           R"(,"incremental_price_id":)" + std::to_string(id) + "}";
}

// Prices and depth as workers publish them on the bus, through the tool's listeners: the
// scale events, the normalised and stamped prices (a bare CQG price too), the depth book
// of a held contract (none for an unheld one), and the snapshots a late screen asks for,
// gone after a release and after the logout.
TEST(VkCmdhostBus, FansOutThePricesAndTheDepthPublishedOnTheBus) {
    const auto key = vozira_shared::nats::new_user_nkey();
    vk_test::NatsServer server({.user_nkey = key.public_key, .server_name = "vk-cmdhost-md"});
    vk_test::TempFolder temp;
    vk_test::FakeWorker depth_subscriptions(
        server.url(), "broker.zelk.default.mktdata-dom.subscribe.req",
        [](std::string_view) { return std::optional<std::string>(R"({"ok":true})"); },
        server.access(key.seed, vk_test::fast_options()));
    auto tool = cmdhost_on_bus({}, joining(server, key.seed, "vk-cmdhost-md", VK_RESOURCE_DIR), temp);
    auto worker = vk_test::connect_or_die(server.url(), server.access(key.seed, vk_test::fast_options()));
    const std::string prices = "broker.zelk.default.mktdata.price.evt";
    const std::string depth = "broker.zelk.default.mktdata-dom.price.evt";
    const std::string cu = "KMX\\cu\\2609", ag = "KMX\\ag\\2609", es = "CQG\\ES\\202503";
    auto of = [](const std::string& contract) {
        return [contract](const nlohmann::json& payload) { return market_record(payload).at("contract_id") == contract; };
    };

    // The listener is up once a tick without a scale comes out.
    ASSERT_TRUE(event_line_for(*tool, worker, prices, price_body(ag, std::nullopt, "20250103"), "KMX\\\\ag"));
    const auto sent_at = vozira_shared::utils::now_millis();
    for (int decimals : {2, 2, 4, 2}) worker.publish(prices, price_body(cu, decimals, "20250103"));
    worker.publish(prices, price_body(es, std::nullopt, "2025-01-03 08:00"));
    worker.flush(1s);
    std::vector<std::string> order;
    std::vector<nlohmann::json> cu_prices;
    for (const auto& payload : market_events_through(*tool, of(es))) {
        if (!of(cu)(payload)) continue;
        if (payload.contains("mdp")) cu_prices.push_back(payload.at("mdp"));
        order.push_back(payload.contains("mdp") ? "price" : "scale " + payload.at("metadata").at("price_decimals").dump());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"scale 2", "price", "price", "scale 4", "price", "price"}));
    ASSERT_FALSE(cu_prices.empty());
    const auto& latency = cu_prices[0].at("latency");
    EXPECT_EQ(cu_prices[0].at("trading_day"), "2025-01-03");
    EXPECT_GE(latency.at("backend_received_ms").get<std::uint64_t>(), sent_at) << "the desktop's own";
    EXPECT_EQ(latency.at("sent_to_nats_ms"), 5);
    EXPECT_GE(latency.at("backend_emitted_ms"), latency.at("backend_received_ms"));
    EXPECT_EQ(answer_to(*tool, call("md_price_decimals_snapshot")), resolved(R"({"KMX\\cu\\2609":4})"));

    // Depth: a held contract's book, nothing for a contract nobody holds.
    const std::string cu_ladder = R"({"dto":{"source":{"kind":"window","source":"main","primaryId":"dashboard",)"
                                  R"("subId":"ladder-1"},"symbols":["KMX\\cu\\2609"]}})";
    ASSERT_EQ(answer_to(*tool, call("md_dom_subscribe_symbols", cu_ladder)), resolved(R"("success")"));
    const auto full_picture = dom_body(cu, R"([{"v":5,"p":100},{"v":3,"p":99}])", R"([{"v":2,"p":101}])", 0, 6);
    ASSERT_TRUE(event_line_for(*tool, worker, depth, full_picture, R"("trade:md:dom")"));
    worker.publish(depth, dom_body(ag, R"([{"v":1,"p":1}])", "[]", 0, 1));
    worker.publish(depth, dom_body(cu, R"([{"v":0,"p":100}])", R"([{"v":4,"p":102}])", 7, 8));
    worker.flush(1s);
    const auto books = market_events_through(
        *tool, [](const nlohmann::json& payload) { return market_record(payload).at("incremental_price_id") == 8; });
    EXPECT_TRUE(std::ranges::all_of(books, of(cu))) << "a book of a contract nobody holds";
    const auto& book = market_record(books.back());
    EXPECT_EQ(book.at("bid_dom"), nlohmann::json::parse(R"([{"v":3,"p":99.0}])"));
    EXPECT_EQ(book.at("offer_dom"), nlohmann::json::parse(R"([{"v":2,"p":101.0},{"v":4,"p":102.0}])"));
    EXPECT_EQ(book.at("last_incremental_price_id"), 7);
    const auto snapshot_of = [](const std::string& contract) {
        return call("md_dom_snapshot", R"({"contractId":)" + nlohmann::json(contract).dump() + "}");
    };
    auto unstamped = book;
    unstamped.at("latency").erase("backend_emitted_ms");
    EXPECT_EQ(nlohmann::json::parse(answer_to(*tool, snapshot_of(cu))).at("resolve").at("result"), unstamped);
    EXPECT_EQ(answer_to(*tool, snapshot_of(ag)), resolved("null"));
    EXPECT_EQ(answer_to(*tool, snapshot_of("")), resolved("null"));

    // Released, the book goes; held again, it starts from none; after the logout nothing is left.
    ASSERT_EQ(answer_to(*tool, call("md_dom_unsubscribe_symbols", cu_ladder)), resolved(R"("success")"));
    EXPECT_EQ(answer_to(*tool, snapshot_of(cu)), resolved("null"));
    ASSERT_EQ(answer_to(*tool, call("md_dom_subscribe_symbols", cu_ladder)), resolved(R"("success")"));
    EXPECT_EQ(answer_to(*tool, snapshot_of(cu)), resolved("null"));
    ASSERT_TRUE(event_line_for(*tool, worker, depth, full_picture, R"("trade:md:dom")"));
    EXPECT_EQ(answer_to(*tool, call("logout")), resolved(R"("success")"));
    EXPECT_EQ(answer_to(*tool, snapshot_of(cu)), resolved("null"));
    EXPECT_EQ(answer_to(*tool, call("md_price_decimals_snapshot")), resolved("{}"));

    expect_clean_exit(*tool);
}

// The whole road from the simulated back-end through the real worker to the tool: a held
// contract's prices and books come out with their latency marks in the order of the hops.
TEST(VkCmdhostBus, CarriesTheSimulatorsPricesAndBooksWithTheirLatencyMarksInOrder) {
    vk_test::ZelkSim sim{{"--tick-rate", "20"}};
    vk_test::TempFolder temp;
    auto tool = cmdhost_with_ostrel(sim, temp);
    const auto signed_in = sign_in_to(*tool, sim);
    ASSERT_TRUE(signed_in.starts_with(R"({"resolve":)")) << signed_in;
    // The simulator's contract dates follow today's: its first copper contract.
    const auto listed = nlohmann::json::parse(answer_to(*tool, call("get_contract_list", R"({"products":["KMX\\cu"]})")));
    const std::string contract =
        "KMX\\cu\\" + listed.at("resolve").at("result").at("contracts_by_product").at("KMX\\cu").at(0).at("contract_date")
                          .get<std::string>();
    const std::string held = R"({"dto":{"source":{"kind":"window","source":"main","primaryId":"dashboard",)"
                             R"("subId":"ladder-1"},"symbols":[)" + nlohmann::json(contract).dump() + "]}}";
    ASSERT_EQ(answer_to(*tool, call("md_subscribe_symbols", held)), resolved(R"("success")"));
    ASSERT_EQ(answer_to(*tool, call("md_dom_subscribe_symbols", held)), resolved(R"("success")"));

    std::set<std::string> kinds;
    const auto events = market_events_through(*tool, [&](const nlohmann::json& payload) {
        if (payload.contains("mdp") || payload.contains("dom")) kinds.insert(payload.at("kind"));
        return kinds.size() == 2;
    });
    ASSERT_EQ(kinds.size(), 2u) << "a price and a book";
    for (const auto& payload : events) {
        if (payload.contains("metadata")) continue;
        const auto& record = market_record(payload);
        EXPECT_EQ(record.at("contract_id"), contract);
        const auto& marks = record.at("latency");
        std::vector<std::uint64_t> in_order;
        for (const char* mark : {"zelk_received_ms", "sent_to_nats_ms", "backend_received_ms", "backend_emitted_ms"})
            in_order.push_back(marks.at(mark).get<std::uint64_t>());
        EXPECT_TRUE(std::ranges::is_sorted(in_order)) << marks;
    }
    expect_clean_exit(*tool);
}

// The payload of the first event the tool prints on `topic` within a minute.
std::optional<nlohmann::json> first_event_on(vk_test::ChildProcess& tool, std::string_view topic) {
    const auto prefix = R"({"event":")" + std::string(topic) + "\"";
    while (auto line = tool.read_output_line(60s))
        if (line->starts_with(prefix)) return nlohmann::json::parse(*line).at("payload");
    return std::nullopt;
}

// Greeks for one of the simulator's options through the real worker: the option's and its
// future's prices come from the simulated market, and the implied volatility lies near the
// volatility the simulator quotes its product's options with (0.15).
TEST(VkCmdhostBus, ComputesGreeksForTheSimulatorsOptions) {
    vk_test::ZelkSim sim{{"--tick-rate", "20"}};
    vk_test::TempFolder temp;
    auto tool = cmdhost_with_ostrel(sim, temp);
    const auto signed_in = sign_in_to(*tool, sim);
    ASSERT_TRUE(signed_in.starts_with(R"({"resolve":)")) << signed_in;
    const auto listed =
        nlohmann::json::parse(answer_to(*tool, call("get_contract_list", R"({"products":["KMX\\au_o"]})")));
    // The first month's calls come first, by strike text: the fifth is the one at the money.
    const std::string contract =
        "KMX\\au_o\\" + listed.at("resolve").at("result").at("contracts_by_product").at("KMX\\au_o").at(4)
                               .at("contract_date").get<std::string>();
    const std::string held = R"({"dto":{"source":{"kind":"window","source":"main","primaryId":"dock1",)"
                             R"("subId":"chain1"},"symbols":[)" + nlohmann::json(contract).dump() + "]}}";
    ASSERT_EQ(answer_to(*tool, call("md_greeks_subscribe_symbols", held)), resolved(R"("success")"));
    const auto event = first_event_on(*tool, "trade:md:greeks");
    ASSERT_TRUE(event) << "no greeks event";
    const auto greeks = event->at("greeks");
    EXPECT_EQ(greeks.at("contract_id"), contract);
    EXPECT_NEAR(greeks.at("iv").get<double>(), 0.15, 0.05) << greeks;
    EXPECT_GT(greeks.at("greeks").at("delta").get<double>(), 0.2) << greeks;
    expect_clean_exit(*tool);
}

// A surface of the simulator's options through the real worker: the product's calls, taken
// from its contract list, get greeks, and their points reach the page in a surface batch.
TEST(VkCmdhostBus, StreamsTheSurfaceOfTheSimulatorsOptions) {
    vk_test::ZelkSim sim{{"--tick-rate", "20"}};
    vk_test::TempFolder temp;
    auto tool = cmdhost_with_ostrel(sim, temp);
    const auto signed_in = sign_in_to(*tool, sim);
    ASSERT_TRUE(signed_in.starts_with(R"({"resolve":)")) << signed_in;
    const std::string held = R"({"dto":{"source":{"kind":"window","source":"main","primaryId":"dock1",)"
                             R"("subId":"surface1"},"items":[{"exchange":"KMX","product":"au_o","optionKind":"call"}]}})";
    ASSERT_EQ(answer_to(*tool, call("md_surface_subscribe_symbols", held)), resolved(R"("success")"));
    const auto event = first_event_on(*tool, "trade:md:surface");
    ASSERT_TRUE(event) << "no surface event";
    const auto batch = event->at("batch");
    ASSERT_EQ(batch.at("updates").size(), 1u) << batch;
    const auto& update = batch.at("updates").at(0);
    EXPECT_EQ(update.at("product_kind_key"), "KMX\\au_o\\call");
    ASSERT_FALSE(update.at("points").empty());
    for (const auto& point : update.at("points")) {
        EXPECT_GT(point.at("strike").get<double>(), 0) << point;
        EXPECT_GT(point.at("iv").get<double>(), 0) << point;
        EXPECT_TRUE(point.at("bid_ask_width").is_null()) << point;
    }
    EXPECT_TRUE(batch.at("latency").contains("backend_emitted_ms")) << batch;
    expect_clean_exit(*tool);
}

// An outright add from the shell through the real worker to the simulated back-end: the
// order's watch is announced first, then the worker's acknowledgement answers the call, and
// the back-end got the order once.
TEST(VkCmdhostBus, SendsAnOutrightAddThroughTheRealWorkerOnceItsWatchIsAnnounced) {
    vk_test::ZelkSim sim;
    vk_test::TempFolder temp;
    auto tool = cmdhost_with_ostrel(sim, temp);
    const auto signed_in = sign_in_to(*tool, sim);
    ASSERT_TRUE(signed_in.starts_with(R"({"resolve":)")) << signed_in;
    // The simulator lists futures from next month on; its bonds trade near 104.2, so a limit
    // buy at 100.0 rests.
    const auto listed =
        nlohmann::json::parse(answer_to(*tool, call("get_contract_list", R"({"products":["TGX\\tb"]})")));
    const auto date =
        listed.at("resolve").at("result").at("contracts_by_product").at("TGX\\tb").at(0).at("contract_date").get<std::string>();
    const nlohmann::json add{
        {"action",
         {{"action_type", "add"},
          {"payload",
           {{"trader_account", sim.announcement()["demo_user"]["trader_accounts"][0]}, {"exchange_name", "TGX"},
            {"contract_name", "tb"}, {"contract_date", date}, {"order_type", "limit"}, {"time_in_force", "day"},
            {"order_side", "buy"}, {"lots", 1}, {"price1", 100.0}, {"open_close", "open"}, {"hedge_flag", "speculate"},
            {"client_order_id", "shell|1"}, {"is_fixed_price", false}}}}}};
    ASSERT_TRUE(tool->write_input(call("outright_order_ops", nlohmann::json{{"orderRequest", add}}.dump())));
    std::vector<nlohmann::json> watch_events;
    std::optional<std::string> answer;
    while (auto line = tool->read_output_line(60s)) {
        if (!line->starts_with(R"({"event":)")) {
            answer = *line;
            break;
        }
        const auto event = nlohmann::json::parse(*line);
        if (event.at("event") == "trade:order-alerts") watch_events.push_back(event.at("payload"));
    }
    EXPECT_EQ(answer, resolved(R"("success")"));
    ASSERT_FALSE(watch_events.empty()) << "the watch is announced before the answer";
    const auto& alert = watch_events[0].at("alert").at("alert");
    EXPECT_EQ(alert.at("action"), "submit") << watch_events[0];
    EXPECT_EQ(alert.at("status"), "watching") << watch_events[0];
    EXPECT_EQ(alert.at("clientOrderId"), "shell|1") << watch_events[0];
    // The back-end may report the order before the worker's answer arrives, so the watch's
    // own later updates can come first too; a second watch never does.
    for (const auto& later : watch_events)
        EXPECT_EQ(later.at("alert").at("alert").at("alertId"), alert.at("alertId")) << later;
    // Acknowledged once the frame left: the back-end may read it a moment later.
    auto adds = [&] {
        int count = 0;
        const auto received = sim.control("GET", "/received");
        for (const auto& frame : received.at("frames"))
            if (frame.contains("text") && nlohmann::json::parse(frame["text"].get<std::string>()).value("event", "") ==
                                              "user:trade_order:outright:add")
                ++count;
        return count;
    };
    EXPECT_TRUE(vk_test::eventually([&] { return adds() > 0; }, 10s));
    EXPECT_EQ(adds(), 1);
    expect_clean_exit(*tool);
}

// The real worker signed in to the simulator on a bus this test joins as well: a market
// order placed on the worker's order subject comes back as numbered order updates with both
// of the desktop's latency marks, its fill and its position, as events, in the audit trail
// and in the snapshots; a logout empties the order, fill and position stores.
TEST(VkCmdhostBus, BringsAMarketOrdersUpdatesFillAndPositionFromTheSimulatorThroughTheRealWorker) {
    vk_test::ZelkSim sim;
    vk_test::TempFolder temp;
    const auto key = vozira_shared::nats::new_user_nkey();
    vk_test::NatsServer server({.user_nkey = key.public_key, .server_name = "vk-cmdhost-orders"});
    auto env = joining(server, key.seed, "vk-cmdhost-orders", resources_for_ostrel(sim, temp).string());
    env.push_back(worker_pins(temp));
    auto tool = cmdhost_on_bus({}, env, temp);
    const auto signed_in = sign_in_to(*tool, sim);
    ASSERT_TRUE(signed_in.starts_with(R"({"resolve":)")) << signed_in;
    const auto listed = nlohmann::json::parse(answer_to(*tool, call("get_contract_list", R"({"products":["TGX\\tb"]})")));
    const std::string date =
        listed.at("resolve").at("result").at("contracts_by_product").at("TGX\\tb").at(0).at("contract_date");
    const std::string account = sim.announcement().at("demo_user").at("trader_accounts").at(0);

    const nlohmann::json add = {
        {"action",
         {{"action_type", "add"},
          {"payload",
           {{"trader_account", account}, {"exchange_name", "TGX"}, {"contract_name", "tb"}, {"contract_date", date},
            {"order_type", "market"}, {"time_in_force", "day"}, {"order_side", "buy"}, {"lots", 1}, {"price1", 0},
            {"open_close", "open"}, {"hedge_flag", "speculate"}, {"client_order_id", "demo|e2e"},
            {"is_fixed_price", false}}}}}};
    // The worker subscribes the trader's orders, fills and positions after its sign-in.
    auto subscribed = [&sim](const std::string& event) {
        const auto received = sim.control("GET", "/received");
        for (const auto& frame : received.at("frames"))
            if (frame.contains("text") && frame["text"].get<std::string>().find('"' + event + '"') != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(vk_test::eventually([&] {
        return subscribed("user:trade_order:subscribe") && subscribed("user:trade_fill:subscribe") &&
               subscribed("user:trader_account_positions:subscribe");
    }, 20s));
    auto trader = vk_test::connect_or_die(server.url(), server.access(key.seed, vk_test::fast_options()));
    const auto ack = vk_test::ask_until_answered(trader, "broker.zelk.default.outright-order.ops.req", add.dump());
    ASSERT_TRUE(ack);
    EXPECT_NE(ack->find(R"("ok":true)"), std::string::npos) << *ack;

    // The events, until the filled update, the fill and the bought position have come.
    std::vector<nlohmann::json> orders, fills, positions;
    auto filled = [&] { return !orders.empty() && orders.back().at("order").at("order").at("status") == "filled"; };
    auto bought = [&] {
        return std::ranges::any_of(positions, [](const auto& p) { return p.at("position").at("contract_name") == "tb"; });
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!(filled() && !fills.empty() && bought())) {
        const auto line = tool->read_output_line(std::chrono::duration_cast<std::chrono::seconds>(
            std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())) + 1s);
        if (!line) {
            const auto err = tool->finish(10s).err;
            FAIL() << "orders " << nlohmann::json(orders) << ", fills " << fills.size() << ", positions "
                   << nlohmann::json(positions) << "\n" << err.substr(err.size() - std::min<std::size_t>(err.size(), 20000));
        }
        if (!line->starts_with(R"({"event":)")) continue;
        const auto event = nlohmann::json::parse(*line);
        const auto topic = event.at("event").get<std::string>();
        if (topic == "trade:orders") orders.push_back(event.at("payload"));
        else if (topic == "trade:trades:fills") fills.push_back(event.at("payload"));
        else if (topic == "trade:positions") positions.push_back(event.at("payload"));
    }
    for (std::size_t i = 0; i < orders.size(); ++i) {
        EXPECT_EQ(orders[i].at("kind"), "trade-order-update");
        const auto& update = orders[i].at("order");
        EXPECT_EQ(update.at("seq"), i);
        EXPECT_EQ(update.at("order").at("client_order_id"), "demo|e2e");
        const auto& latency = update.at("order").at("latency");
        EXPECT_GE(latency.at("backend_emitted_ms"), latency.at("backend_received_ms")) << latency;
    }
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].at("kind"), "trade-fill-update");
    EXPECT_EQ(fills[0].at("fill").at("fill").at("client_order_id"), "demo|e2e");

    const auto audit = nlohmann::json::parse(answer_to(*tool, call("order_audit_snapshot", R"({"filter":{}})")));
    const auto& audited = audit.at("resolve").at("result").at("events");
    ASSERT_EQ(audited.size(), orders.size());
    const std::regex audit_id("order-update:.*:content-[0-9a-f]{16}");
    for (const auto& line : audited) {
        EXPECT_EQ(line.at("source"), "ostrel");
        EXPECT_EQ(line.at("router"), "zelk");
        EXPECT_TRUE(std::regex_match(line.at("auditId").get<std::string>(), audit_id)) << line;
    }

    const auto snapshot = [&](const std::string& command) {
        return nlohmann::json::parse(answer_to(*tool, call(command))).at("resolve").at("result");
    };
    const auto stored_orders = snapshot("order_snapshot");
    ASSERT_EQ(stored_orders.at("orders").size(), 1u);
    EXPECT_EQ(stored_orders.at("orders").at(0).at("order").at("status"), "filled");
    EXPECT_EQ(stored_orders.at("lastSeq"), orders.size() - 1);
    const auto stored_fills = snapshot("trade_fill_snapshot");
    ASSERT_EQ(stored_fills.at("fills").size(), 1u);
    auto stored_fill = stored_fills.at("fills").at(0);
    auto sent_fill = fills[0].at("fill");
    sent_fill["fill"]["latency"].erase("backend_emitted_ms");  // stamped on the event only
    EXPECT_EQ(stored_fill, sent_fill);
    EXPECT_EQ(stored_fills.at("normalizationUpdates"), nlohmann::json::array());
    const auto stored_positions = snapshot("trader_position_snapshot").at("positions");
    EXPECT_TRUE(std::ranges::any_of(stored_positions, [&](const auto& row) {
        return row.at("contract_name") == "tb" && row.at("buys") == 1 && row.at("trader_account") == account;
    })) << stored_positions;

    EXPECT_EQ(answer_to(*tool, call("logout")), resolved(R"("success")"));
    EXPECT_EQ(snapshot("order_snapshot").at("orders"), nlohmann::json::array());
    EXPECT_EQ(snapshot("trade_fill_snapshot").at("fills"), nlohmann::json::array());
    EXPECT_EQ(snapshot("trader_position_snapshot").at("positions"), nlohmann::json::array());
    expect_clean_exit(*tool);
}

// ---- The headless shell over test commands ----

using Awaitable = boost::asio::awaitable<Result<std::string, ApiError>>;

struct Note {
    std::string text;
    static constexpr std::string_view wire_name = "Note";
    static constexpr auto wire_members() { return std::tuple{json::member("text", &Note::text, json::Read::required)}; }
};

void notify(app::AppHandle& app, std::string text) {
    outbound_events::EventBusManager::emit_to_frontend(
        app, "frontend:auth:login-startup",
        domain::events_dm::Event<Note>{domain::events_dm::FrontendEvent::login_startup_status_update, {std::move(text)}});
}

std::vector<api::Command> noisy_commands() {
    return {
        api::sync_command("announce",
                          [](app::AppHandle& app, std::string text) -> Result<std::string, ApiError> {
                              notify(app, text);
                              return text;
                          },
                          api::arg<std::string>("text")),
        api::async_command("announce_later",
                           [](app::AppHandle& app, std::string text) -> Awaitable {
                               notify(app, text);
                               co_return text;
                           },
                           api::arg<std::string>("text")),
    };
}

class HeadlessShellTest : public testing::Test {
protected:
    std::ostringstream out;
    shell::HeadlessShell headless{out};
    app::AppHandle app{app::AppPaths{}, nullptr, &headless};
    app::CommandHandler handler = api::command_handler(app, noisy_commands());
};

TEST_F(HeadlessShellTest, EventsOfACommandComeBeforeItsAnswer) {
    headless.call(R"({"cmd":"announce","args":{"text":"one"}})", handler);
    headless.call(R"({"cmd":"announce_later","args":{"text":"two"}})", handler);
    headless.wait_for_answers();
    EXPECT_EQ(lines_of(out.str()),
              (std::vector<std::string>{
                  R"({"event":"frontend:auth:login-startup","payload":{"kind":"login-startup-status-update","status":{"text":"one"}}})",
                  R"({"resolve":{"result":"one"}})",
                  R"({"event":"frontend:auth:login-startup","payload":{"kind":"login-startup-status-update","status":{"text":"two"}}})",
                  R"({"resolve":{"result":"two"}})",
              }));
}

TEST_F(HeadlessShellTest, EveryCallGetsExactlyOneAnswerLine) {
    // A handler that takes a call and lets its responder go unanswered: the shell answers.
    const app::CommandHandler dropping = [](app::Invocation& invocation) {
        invocation.responder.reset();
        return true;
    };
    headless.call(R"({"cmd":"drop"})", dropping);
    headless.call(R"({"cmd":"announce","args":{}})", handler);
    headless.wait_for_answers();
    EXPECT_EQ(lines_of(out.str()),
              (std::vector<std::string>{
                  R"({"reject":"Command drop was released without an answer"})",
                  R"({"reject":"invalid args `text` for command `announce`: command announce missing required key text"})",
              }));
}

TEST_F(HeadlessShellTest, ServesEachLineUpToTheLimitAndRefusesLongerOnes) {
    const std::string fits = R"({"cmd":"announce","args":{"text":"a"}})";  // 38 bytes
    std::istringstream in(fits + "\n" + fits + "x\n\n" + std::string(200, ' ') + "\n" + fits);
    headless.serve(in, handler, fits.size());
    headless.wait_for_answers();
    const auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 6u) << out.str();
    EXPECT_EQ(lines[1], R"({"resolve":{"result":"a"}})");
    EXPECT_EQ(lines[2], R"({"reject":"invalid call line: longer than 38 bytes"})");
    EXPECT_EQ(lines[3], lines[2]);
    EXPECT_EQ(lines[5], lines[1]);  // the last line needs no line end
}

TEST_F(HeadlessShellTest, LinesFromManyThreadsNeverInterleave) {
    constexpr int threads = 4, calls = 300;
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < calls; ++i)
                headless.call(R"({"cmd":"announce_later","args":{"text":")" + std::to_string(t * calls + i) + "\"}}",
                              handler);
        });
    for (auto& caller : callers) caller.join();
    headless.wait_for_answers();
    auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 2u * threads * calls);
    for (const auto& line : lines) ASSERT_TRUE(json::parse(line)) << line;
}

}  // namespace
