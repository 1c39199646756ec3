// The real desktop program under Xvfb (the test itself runs inside xvfb-run). It needs the
// fixed ports 4222 and 8222: ctest runs these cases one at a time, and they are skipped
// when another program holds either port.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "desktop/infra/nats_manager/nats_probe.hpp"
#include "desktop/infra/nats_manager/process_table.hpp"
#include "desktop/infra/persistence/dtos/workspace_files.hpp"
#include "desktop/infra/persistence/dtos/workspace_state_files.hpp"
#include "desktop/infra/persistence/persistence.hpp"
#include "shared/json/codec.hpp"
#include "tests/desktop/fake_zelk_worker.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/release_server.hpp"

namespace {

using namespace std::chrono_literals;
using vozira_kelvo::infra::nats_manager::is_port_accepting;
using vozira_kelvo::infra::nats_manager::ProcessInfo;
using vozira_kelvo::infra::nats_manager::ProcProcessTable;

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 20s) {
    return vk_test::eventually(condition, limit);
}

std::vector<ProcessInfo> processes_where(auto predicate) {
    std::vector<ProcessInfo> found;
    for (auto& p : ProcProcessTable().snapshot())
        if (predicate(p)) found.push_back(std::move(p));
    return found;
}

// The program and the test host, by their process names (the kernel keeps 15 bytes of a name).
bool is_desktop_program(const ProcessInfo& p) { return p.name.starts_with("vozira-kelvo"); }

// A window's title is its label.
bool window_visible(const std::string& label) {
    return vk_test::run_child("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^" + label + "$"}).exit_status == 0;
}

bool login_window_visible() { return window_visible("login"); }

// How long a start may take to show the login window: beside the other suites (the page
// engine's module mapped, its process launched) a start has taken over 20 s.
constexpr auto login_window_limit = 60s;

// What a program that did not exit cleanly left behind: how it ended, the end of its log
// and its error output.
std::string ending_of(const vk_test::ChildOutput& output) {
    const auto tail_from = output.out.size() > 4000 ? output.out.size() - 4000 : 0;
    return "signal " + std::to_string(output.term_signal) + "\n--- log tail\n" + output.out.substr(tail_from) +
           "\n--- errors\n" + output.err;
}

class DesktopProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (is_port_accepting(4222) || is_port_accepting(8222)) GTEST_SKIP() << "ports 4222/8222 are in use by another program";
        std::filesystem::create_directories(folder.path() / "res/bin");
        std::filesystem::create_directories(folder.path() / "res/config");
        std::filesystem::create_symlink(VK_NATS_SERVER, folder.path() / "res/bin/nats-server");
        std::filesystem::copy(VK_MODES_DIR, folder.path() / "res/config/modes", std::filesystem::copy_options::recursive);
    }

    std::filesystem::path config_path() const { return folder.path() / "data/com.vozira.kelvo.zelk/nats.conf"; }

    std::vector<vk_test::EnvChange> environment(std::vector<vk_test::EnvChange> extra = {}) const {
        extra.push_back({"XDG_DATA_HOME", (folder.path() / "data").string()});
        extra.push_back({"XDG_CONFIG_HOME", (folder.path() / "config").string()});
        extra.push_back({"VOZIRA_KELVO_RESOURCE_DIR", (folder.path() / "res").string()});
        extra.push_back({"NO_COLOR", "1"});
        extra.push_back({"VOZIRA_KELVO_MODE", std::nullopt});
        extra.push_back({"VOZIRA_KELVO_TENANT", std::nullopt});
        extra.push_back({"VOZIRA_NATS_TOKEN", std::nullopt});
        return extra;
    }

    std::unique_ptr<vk_test::ChildProcess> start(const std::string& program = VK_DESKTOP,
                                                 std::vector<vk_test::EnvChange> extra = {}) const {
        return std::make_unique<vk_test::ChildProcess>(program, std::vector<std::string>{}, environment(std::move(extra)));
    }

    // Our servers: started with this test's configuration.
    std::vector<ProcessInfo> our_servers() const {
        const auto config = config_path().string();
        return processes_where([&](const ProcessInfo& p) {
            return p.name == "nats-server" && p.command.size() == 3 && p.command[2] == config;
        });
    }

    // The desktop programs this test started.
    static std::vector<ProcessInfo> our_programs() {
        return processes_where([](const ProcessInfo& p) { return p.parent_pid == ::getpid() && is_desktop_program(p); });
    }

    static void terminate_all() {
        for (const auto& p : our_programs()) ::kill(p.pid, SIGTERM);
    }

    // Waits for `program`'s login window; when none shows, the program is ended and what it
    // said comes with the failure.
    static ::testing::AssertionResult login_window_shown(vk_test::ChildProcess& program) {
        if (eventually(login_window_visible, login_window_limit)) return ::testing::AssertionSuccess();
        terminate_all();
        return ::testing::AssertionFailure() << "no login window within " << login_window_limit.count()
                                             << " s; the program ended with " << ending_of(program.finish(20s));
    }

    vk_test::TempFolder folder;
};

// Each line holding each of `parts`, in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& parts) {
    std::size_t at = 0;
    for (const auto& part : parts) {
        const auto found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part << "\n" << text;
        at = found + part.size();
    }
}

TEST_F(DesktopProgram, StartsItsServerOpensTheLoginWindowAndExitsCleanly) {
    auto program = start();
    ASSERT_TRUE(login_window_shown(*program));
    const auto servers = our_servers();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].parent_pid, our_programs().at(0).pid);
    EXPECT_TRUE(is_port_accepting(4222));

    terminate_all();
    const auto output = program->finish(20s);
    EXPECT_EQ(output.exit_status, 0) << ending_of(output);
    expect_in_order(output.out, {"🚀 [bootstrap] Starting app bootstrap sequence...",
                                 "[NATS] Starting embedded nats-server from " + (folder.path() / "res/bin/nats-server").string(),
                                 "[NATS] Embedded nats-server is accepting connections.",
                                 "🔧 [bootstrap] Registering global states...",
                                 "💾 [bootstrap] Hydrating from persisted repos...", "🟢 Loaded mode: zelk (zelk)",
                                 "🪟 [bootstrap] Building initial windows...", "✅ [bootstrap] Initial windows created.",
                                 "✅ [bootstrap] App bootstrap completed successfully.",
                                 "[AppExit] Exit requested. Stopping all broker workers...",
                                 "[BrokerWorker] Worker 'zelk-default' successfully terminated.",
                                 "[AppExit] All broker workers stopped.", "[AppExit] Stopping Greeks work queue...",
                                 "[AppExit] Greeks queue stats - received: 0, processed: 0, deduplicated: 0, dropped: 0, errors: 0",
                                 "[AppExit] Greeks work queue stopped.", "[event] 🧹 destroyed: login"});
    EXPECT_EQ(output.out.find("Initial connection to embedded server failed"), std::string::npos);
    EXPECT_TRUE(our_servers().empty());
    EXPECT_FALSE(is_port_accepting(4222));

    // The bus admits only the run's user key, and the configuration holds only its public half.
    std::ifstream config(config_path());
    std::string text((std::istreambuf_iterator<char>(config)), {});
    EXPECT_NE(text.find("authorization { users = [ { nkey: \"U"), std::string::npos) << text;
    EXPECT_EQ(text.find("token"), std::string::npos) << text;
}

// Every process the program started, and theirs, down the tree.
std::vector<ProcessInfo> descendants_of(pid_t root) {
    const auto all = ProcProcessTable().snapshot();
    std::vector<pid_t> parents{root};
    std::vector<ProcessInfo> found;
    for (std::size_t at = 0; at < parents.size(); ++at) {
        for (const auto& p : all) {
            if (p.parent_pid != parents[at]) continue;
            found.push_back(p);
            parents.push_back(p.pid);
        }
    }
    return found;
}

std::string environment_of(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

// Neither the run's bus key nor one the program inherited reaches the page engine's
// processes or the server; the worker gets the run's key, never the inherited one.
TEST_F(DesktopProgram, NoProcessOfTheProgramCarriesABusKey) {
    auto program = start(VK_DESKTOP, {{"VOZIRA_NATS_TOKEN", "inherited-bus-key"}});
    ASSERT_TRUE(login_window_shown(*program));
    const auto children = descendants_of(our_programs().at(0).pid);
    std::set<std::string> names;
    for (const auto& child : children) {
        names.insert(child.name);
        const auto environment = environment_of(child.pid);
        if (child.name == "ostrel") {
            EXPECT_NE(environment.find("VOZIRA_NATS_TOKEN="), std::string::npos);
            EXPECT_NE(environment.find("VOZIRA_NATS_CA=-----BEGIN CERTIFICATE-----"), std::string::npos);
            EXPECT_EQ(environment.find("inherited-bus-key"), std::string::npos);
            continue;
        }
        EXPECT_EQ(environment.find("VOZIRA_NATS_TOKEN"), std::string::npos) << child.name;
    }
    EXPECT_TRUE(names.contains("nats-server"));
    EXPECT_TRUE(names.contains("ostrel"));
    EXPECT_TRUE(names.contains("WebKitWebProces")) << children.size();
    terminate_all();
    EXPECT_EQ(program->finish(20s).exit_status, 0);
}

// A server killed behind the program's back is reaped, logged and replaced at once.
TEST_F(DesktopProgram, AKilledServerIsLoggedAndReplacedWithinTwoSeconds) {
    auto program = start();
    ASSERT_TRUE(login_window_shown(*program));
    const auto first = our_servers().at(0);
    const pid_t desktop = our_programs().at(0).pid;
    ::kill(first.pid, SIGKILL);
    const auto replaced = [&] {
        const auto servers = our_servers();
        return servers.size() == 1 && servers[0].pid != first.pid && servers[0].parent_pid == desktop &&
               is_port_accepting(4222);
    };
    EXPECT_TRUE(eventually(replaced, 2s));
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(first.pid)));  // reaped: no zombie

    terminate_all();
    const auto output = program->finish(20s);
    EXPECT_EQ(output.exit_status, 0) << ending_of(output);
    expect_in_order(output.out, {"[NATS] Embedded nats-server (pid=" + std::to_string(first.pid) +
                                     ") ended unexpectedly with signal: 9.",
                                 "[NATS] Embedded nats-server restarted (pid="});
    EXPECT_TRUE(our_servers().empty());
}

// A window whose page's web process dies stays open on a page that runs no more: the
// program says so, naming the window.
TEST_F(DesktopProgram, APageWhoseProcessDiedIsLoggedWithItsWindow) {
    auto program = start();
    ASSERT_TRUE(login_window_shown(*program));
    // The login window's page process is the first one started. (WebKit itself aborts the
    // program when a page process dies while it is being launched, as the prepared main
    // window's may be now.)
    std::vector<pid_t> pages;
    for (const auto& p : descendants_of(our_programs().at(0).pid))
        if (p.name.starts_with("WebKitWebProces")) pages.push_back(p.pid);
    ASSERT_FALSE(pages.empty());
    const pid_t login_page = std::ranges::min(pages);
    ASSERT_EQ(::kill(login_page, SIGKILL), 0);
    // The engine hears of the death as it reaps the process.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(login_page)); }));
    terminate_all();
    const auto output = program->finish(20s);
    EXPECT_NE(output.out.find("the page of window login has stopped: its web process crashed"), std::string::npos)
        << ending_of(output);
}

TEST_F(DesktopProgram, MissingManifestIsFatalAndLeavesNoServer) {
    auto output = start(VK_DESKTOP, {{"VOZIRA_KELVO_MODE", "absent"}})->finish(30s);
    EXPECT_NE(output.exit_status, 0);
    EXPECT_NE(output.err.find("❌ setup_services failed: ApiError { error_code: \"IN0001\""), std::string::npos) << output.err;
    EXPECT_NE(output.out.find("❌ [bootstrap] Failed to load mode manifest: "), std::string::npos);
    EXPECT_NE(output.out.find("[NATS] Embedded nats-server is accepting connections."), std::string::npos);
    EXPECT_TRUE(our_servers().empty());
}

TEST_F(DesktopProgram, PortHeldByAnotherProgramIsFatalAndKillsNothing) {
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(4222);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 4), 0);

    auto output = start()->finish(30s);
    ::close(holder);
    EXPECT_NE(output.exit_status, 0);
    EXPECT_NE(output.err.find("error_key: Some(\"NT0002.portUnavailable\")"), std::string::npos) << output.err;
    EXPECT_TRUE(our_servers().empty());
}

TEST_F(DesktopProgram, SecondInstanceFailsWithoutTouchingTheFirst) {
    auto first = start();
    ASSERT_TRUE(login_window_shown(*first));
    const auto server = our_servers();
    ASSERT_EQ(server.size(), 1u);

    const auto read = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const auto config_before = read(config_path());
    auto second = start()->finish(30s);
    EXPECT_NE(second.exit_status, 0);
    EXPECT_NE(second.err.find("NT0002.portUnavailable"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("port 4222 is in use by another program"), std::string::npos) << second.err;
    EXPECT_EQ(second.err.find("{detail}"), std::string::npos) << second.err;
    EXPECT_EQ(our_servers().at(0).pid, server[0].pid);
    // The first instance's configuration is as it wrote it, byte for byte.
    EXPECT_EQ(read(config_path()), config_before);

    terminate_all();
    EXPECT_EQ(first->finish(20s).exit_status, 0);
    EXPECT_TRUE(our_servers().empty());
}

TEST_F(DesktopProgram, WithoutServerExecutableRunsDisconnected) {
    // A copy of the program in a folder without bin/, a resource folder without it too, and
    // a system path that holds no server either.
    std::filesystem::remove(folder.path() / "res/bin/nats-server");
    std::filesystem::create_directories(folder.path() / "exe");
    const auto copy = folder.path() / "exe/vozira-kelvo";
    std::filesystem::copy_file(VK_DESKTOP, copy);

    auto program = start(copy.string(), {{"PATH", (folder.path() / "exe").string()}});
    ASSERT_TRUE(login_window_shown(*program));
    terminate_all();
    const auto output = program->finish(20s);
    EXPECT_EQ(output.exit_status, 0) << ending_of(output);
    expect_in_order(output.out, {"[NATS] Bundled nats-server binary not found. Skipping embedded broker startup.",
                                 "[NATS] Initial connection to embedded server failed: [NT0003] ",
                                 ". Operating in disconnected mode.", "✅ [bootstrap] App bootstrap completed successfully."});
}

TEST_F(DesktopProgram, AnExitAskedForDuringStartUpWaitsForIt) {
    // A server that comes up slowly holds the start-up; it marks when it was started.
    const auto marker = folder.path() / "server-started";
    const auto server = folder.path() / "res/bin/nats-server";
    std::filesystem::remove(server);
    std::ofstream(server) << "#!/bin/sh\ntouch '" << marker.string() << "'\nsleep 2\nexec '" << VK_NATS_SERVER
                          << "' \"$@\"\n";
    std::filesystem::permissions(server, std::filesystem::perms::owner_all);

    auto program = start();
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
    terminate_all();
    const auto output = program->finish(30s);
    EXPECT_EQ(output.exit_status, 0) << ending_of(output);
    expect_in_order(output.out, {"[NATS] Embedded nats-server is accepting connections.",
                                 "✅ [bootstrap] App bootstrap completed successfully.", "[AppExit] Exit requested."});
    EXPECT_TRUE(our_servers().empty());
}

// What a page script of shell_pages/ reported, by window and check; done once the window
// (the login window unless named) reports "done" or "failure".
class ProbeReport {
public:
    explicit ProbeReport(std::filesystem::path file) : file_(std::move(file)) {}

    bool done(const std::string& window = "login") {
        read();
        return findings_.contains({window, "done"}) || findings_.contains({window, "failure"});
    }

    // Whether a window reported that it finished its run, or failed it.
    bool ended(const std::string& window) {
        read();
        return findings_.contains({window, "done"}) || findings_.contains({window, "failure"});
    }

    // The finding, as compact JSON text; empty when absent.
    std::string operator()(const std::string& window, const std::string& check) const {
        const auto at = findings_.find({window, check});
        return at == findings_.end() ? std::string() : vozira_shared::json::write_text(at->second);
    }

private:
    void read() {
        std::ifstream in(file_);
        for (std::string line; std::getline(in, line);) {
            auto parsed = vozira_shared::json::parse(line);
            const auto* object = parsed ? parsed->get_if<vozira_shared::json::JsonObject>() : nullptr;
            if (!object) continue;
            const auto* window = object->find("window")->get_if<std::string>();
            const auto* check = object->find("check")->get_if<std::string>();
            findings_.insert_or_assign({*window, *check}, *object->find("value"));
        }
    }

    std::filesystem::path file_;
    std::map<std::pair<std::string, std::string>, vozira_shared::json::JsonValue> findings_;
};

// The test host (the program with its shell's test hook), whose page scripts report to a file.
class HookedProgram : public DesktopProgram {
protected:
    std::filesystem::path report() const { return folder.path() / "report.jsonl"; }

    // Runs the program with `script` of shell_pages/ injected into its windows until the
    // script is done (or a minute has passed), then ends the program.
    std::pair<ProbeReport, vk_test::ChildOutput> run_page_script(const std::string& script,
                                                                          std::vector<vk_test::EnvChange> extra = {}) {
        extra.push_back({"VOZIRA_KELVO_TEST_SCRIPT", std::string(VK_SHELL_PAGES) + "/" + script});
        extra.push_back({"VOZIRA_KELVO_TEST_REPORT", report().string()});
        auto program = start(VK_TESTHOST, std::move(extra));
        ProbeReport found(report());
        eventually([&] { return found.done(); }, 60s);
        terminate_all();
        return {std::move(found), program->finish(20s)};
    }

    // The worker the program starts: a stand-in that hands the run's bus access to this
    // test, which then answers as the worker, and only waits.
    void stand_in_worker() const {
        const auto worker = folder.path() / "res/bin/workers/ostrel";
        std::filesystem::create_directories(worker.parent_path());
        std::ofstream(worker) << "#!/bin/sh\nprintf '%s\\n%s\\n%s' \"$VOZIRA_NATS_TOKEN\" \"$VOZIRA_NATS_SERVER_NAME\" \"$VOZIRA_NATS_CA\" > '"
                              << worker_access().string() << ".part'\nmv '" << worker_access().string() << ".part' '"
                              << worker_access().string() << "'\nexec sleep 600\n";
        std::filesystem::permissions(worker, std::filesystem::perms::owner_all);
    }

    // The bus access the stand-in worker was given, once it has been started.
    testing::AssertionResult worker_bus_access(vozira_shared::nats::ClientOptions& options) const {
        if (!eventually([&] { return std::filesystem::exists(worker_access()); }))
            return testing::AssertionFailure() << "the program started no worker";
        options = vk_test::fast_options();
        std::ifstream keys(worker_access());
        std::string seed, server_name;
        std::getline(keys, seed);
        std::getline(keys, server_name);
        const std::string certificate((std::istreambuf_iterator<char>(keys)), {});
        if (!seed.empty()) options.nkey_seed = seed;
        if (!server_name.empty()) options.server_name = server_name;
        if (!certificate.empty()) options.server_certificate = certificate;
        return testing::AssertionSuccess();
    }

    static inline const std::string bus = "nats://127.0.0.1:4222";

private:
    std::filesystem::path worker_access() const { return folder.path() / "worker-access"; }
};

// `json` in the compact form the report's findings are compared in.
std::string compact(std::string_view json) { return vozira_shared::json::write_text(*vozira_shared::json::parse(json)); }

std::vector<std::string> lines_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(HookedProgram, PagesReachTheProgramOnlyThroughTheBridgeAndStayOnTheAppOrigin) {
    const auto opener_log = folder.path() / "opened.txt";
    std::filesystem::create_directories(folder.path() / "config/com.vozira.kelvo.zelk");
    std::ofstream(folder.path() / "config/com.vozira.kelvo.zelk/settings.json")
        << R"({"theme":"dark","language":"zh","ui_scale":90,"timestamps":{"create_time":"2026-03-14T09:26:53Z"}})";
    auto [found, output] = run_page_script("probe.js", {{"VOZIRA_KELVO_TEST_PAGES", VK_SHELL_PAGES},
                                                        {"VOZIRA_KELVO_OPENER_LOG", opener_log.string()}});
    ASSERT_TRUE(found.done()) << output.out << output.err;
    EXPECT_EQ(found("login", "failure"), "");

    // The page globals are set before the page's scripts, the settings from settings.json;
    // the page may replace and delete them.
    EXPECT_EQ(found("login", "globals"),
              compact(R"({"bootstrap":null,"deletable":true,"settings":{"appEnv":"production","confirmCloseActions":true,)"
                      R"("confirmOrderAddActions":true,"confirmOrderAmendActions":true,"confirmOrderCancelActions":true,)"
                      R"("language":"zh","network":{"demo":{"marketData":[{"ip":"localhost","port":11100}],"trade":)"
                      R"([{"ip":"localhost","port":11100}]},"production":{"marketData":[{"ip":"127.0.0.1","port":8080}],)"
                      R"("trade":[{"ip":"127.0.0.1","port":8080}]}},"orderAlertSoundEnabled":true,)"
                      R"("orderAlertSoundRepeatEnabled":true,"orderAlertSoundRepeatIntervalMs":60000,)"
                      R"("orderAlertTimeoutMs":3000,"theme":"dark","uiDensity":"comfortable","uiScale":90},)"
                      R"("settingsFrozen":true})"));
    // A window a page opens learns its label and workspace; the login window has no bootstrap record.
    auto second = found("login", "globals");
    second.replace(second.find(R"("bootstrap":null)"), 16,
                   R"("bootstrap":{"dockviewLayouts":null,"dockviewPanels":null,"label":"second","panelStateMap":null,)"
                   R"("windowShellLayout":null,"workspaceId":"default"})");
    EXPECT_EQ(found("second", "globals"), second);
    EXPECT_EQ(found("login", "name"), compact(R"({"ok":true,"value":"Vozira Kelvo Zelk"})"));
    EXPECT_EQ(found("login", "version"), compact(R"({"ok":true,"value":"0.2.16"})"));
    EXPECT_EQ(found("login", "absentPlugin"), compact(R"({"ok":false,"value":"log:info not allowed"})"));

    // A command goes to the program and comes back as the {result} envelope, its text intact.
    EXPECT_EQ(found("login", "echo"), compact(R"({"ok":true,"value":{"result":{"a":1,"text":"quote \" and \u2028 line"}}})"));
    EXPECT_EQ(found("login", "unknownCommand"), compact(R"({"ok":false,"value":"Command no_such_command not found"})"));

    // Events arrive in order, all before the reply of the call that emitted them; none after unlisten.
    EXPECT_EQ(found("login", "stream"), compact(R"({"emitted":2000,"inOrder":true,"received":2000})"));
    EXPECT_EQ(found("login", "afterUnlisten"), "2000");

    // The Content-Security-Policy holds: no eval.
    EXPECT_EQ(found("login", "evalBlocked"), "true");

    // The engine facilities pages rely on, from the app origin.
    EXPECT_EQ(found("login", "sessionStorage"), R"("yes")");
    EXPECT_EQ(found("login", "worker"), compact(R"({"doubled":40})"));
    EXPECT_EQ(found("login", "broadcast"), R"("hello from second")");

    // Navigation stays on the app's pages; followed links in scope go to the opener instead.
    EXPECT_EQ(found("login", "stillHere"), R"("kelvo://app/login")");
    EXPECT_EQ(found("login", "openHttps"), compact(R"({"ok":true,"value":null})"));
    EXPECT_EQ(found("login", "openFile"), compact(R"({"ok":false,"value":"opener:openUrl not allowed for this URL"})"));
    EXPECT_EQ(lines_of(opener_log), (std::vector<std::string>{"https://example.com/docs", "https://example.org/link",
                                                               "mailto:desk@example.com", "https://example.net/blank"}));
    EXPECT_EQ(output.exit_status, 0) << ending_of(output);
}

// The login window shows the real login screen, and submitting it calls the program's
// "login" command, whose answer the screen shows: here the failure of a worker that exits
// at once.
TEST_F(HookedProgram, TheLoginScreenSubmitsItsFormToTheLoginCommand) {
    const auto worker = folder.path() / "res/bin/workers/ostrel";
    std::filesystem::create_directories(worker.parent_path());
    std::ofstream(worker) << "#!/bin/sh\nexit 3\n";
    std::filesystem::permissions(worker, std::filesystem::perms::owner_all);
    auto [found, output] = run_page_script("login.js");
    ASSERT_TRUE(found.done()) << output.out << output.err;
    EXPECT_EQ(found("login", "failure"), "");
    EXPECT_EQ(found("login", "screen"), compact(R"({"password":true,"submit":true,"username":true})"));
    EXPECT_NE(found("login", "error"), "");
    EXPECT_NE(output.out.find("[login] Signing in 'alice' in mode 'zelk'."), std::string::npos) << output.out;
    // The password typed into the form never reaches the log.
    EXPECT_EQ(output.out.find("not-a-real-password"), std::string::npos);
    EXPECT_EQ(output.err.find("not-a-real-password"), std::string::npos);
}

// A sign-in waits on a worker that never answers (a stand-in that only sleeps), and the
// program is asked to end: it ends within seconds, its server and its worker with it.
TEST_F(HookedProgram, AnExitWhileASignInWaitsOnASilentWorkerEndsTheProgram) {
    const auto worker = folder.path() / "res/bin/workers/ostrel";
    std::filesystem::create_directories(worker.parent_path());
    std::ofstream(worker) << "#!/bin/sh\nexec sleep 600\n";
    std::filesystem::permissions(worker, std::filesystem::perms::owner_all);
    auto program = start(VK_TESTHOST, {{"VOZIRA_KELVO_TEST_SCRIPT", std::string(VK_SHELL_PAGES) + "/login.js"},
                                       {"VOZIRA_KELVO_TEST_REPORT", report().string()}});
    bool signing_in = false;
    while (!signing_in)
        if (auto line = program->read_output_line(60s)) signing_in = line->find("[login] Signing in 'alice'") != std::string::npos;
        else break;
    ASSERT_TRUE(signing_in);
    const pid_t desktop = our_programs().at(0).pid;
    ASSERT_FALSE(processes_where([&](const ProcessInfo& p) { return p.parent_pid == desktop && p.name == "sleep"; }).empty());

    terminate_all();
    const auto output = program->finish(20s);
    EXPECT_EQ(output.exit_status, 0) << ending_of(output);
    expect_in_order(output.out, {"[AppExit] Exit requested. Stopping all broker workers...",
                                 "[AppExit] All broker workers stopped.", "[AppExit] Greeks work queue stopped."});
    EXPECT_TRUE(our_servers().empty());
}

// The sign-in in the real program: the supervisor starts the worker, here a stand-in that
// hands the run's bus access to this test, which answers as the Zelk worker; the form of
// the login window (filled by login.js) signs in, the main window opens and the login
// window closes.
TEST_F(HookedProgram, ASignInOpensTheMainWindowAndClosesTheLoginWindow) {
    stand_in_worker();
    auto program = start(VK_TESTHOST, {{"VOZIRA_KELVO_TEST_SCRIPT", std::string(VK_SHELL_PAGES) + "/login.js"},
                                       {"VOZIRA_KELVO_TEST_REPORT", report().string()}});
    vozira_shared::nats::ClientOptions options;
    ASSERT_TRUE(worker_bus_access(options));
    vk_test::FakeZelkWorker zelk(bus, options);
    auto telemetry = vk_test::connect_or_die(bus, options);
    ASSERT_TRUE(telemetry.publish(vk_test::zelk_subject_prefix + "sys.conn.evt", R"({"status":"connected"})"));
    telemetry.flush(2s);

    // The login window's first page load can take many seconds while the whole test command
    // loads the machine.
    ProbeReport found(report());
    EXPECT_TRUE(eventually([] { return window_visible("main") && !window_visible("login"); }, 90s))
        << (found.done(), found("login", "failure"));
    terminate_all();
    const auto output = program->finish(20s);
    expect_in_order(output.out, {"[login] Signing in 'alice' in mode 'zelk'.", "🔑 Broker session for 'alice' set.",
                                 "✅ ZELK websocket reported Connected status after login"});
    EXPECT_NE(output.out.find("[metadata] contract preload finished"), std::string::npos);
    EXPECT_EQ(zelk.bodies("auth.login.req"),
              std::vector<std::string>{R"({"username":"alice","password":"not-a-real-password",)"
                                       R"("meta":{"appEnv":"production"}})"});
    EXPECT_EQ(output.out.find("not-a-real-password"), std::string::npos);
}

// A trader signs in (mode `vj`, local), opens a pop-out, logs out and another trader signs
// in: the login window comes back at "/login", the first trader's pop-out is gone and stays
// gone, her workspace keeps it, and the second trader's main window carries his own. Each
// main window is made while the login window waits: its page loads before the sign-in but
// begins only after it, a refused sign-in leaves it waiting, and one is made per sign-in.
TEST_F(HookedProgram, AfterALogoutTheNextTraderSeesNoneOfTheFirstTradersWindows) {
    auto program = start(VK_TESTHOST, {{"VOZIRA_KELVO_TEST_SCRIPT", std::string(VK_SHELL_PAGES) + "/relogin.js"},
                                       {"VOZIRA_KELVO_TEST_REPORT", report().string()},
                                       {"VOZIRA_KELVO_MODE", "vj"}});
    ProbeReport found(report());
    ASSERT_TRUE(eventually([&] { return (found.done(), found("main", "done") != ""); }, 90s))
        << found("login", "failure") << found("main", "failure");
    EXPECT_EQ(found("login", "refused"), compact(R"({"refused":true,"mainStarted":false})"));
    EXPECT_EQ(found("main", "main-ann"), compact(R"({"workspaceId":"default","loadedBeforeSignIn":true,"mainLoads":1})"));
    EXPECT_EQ(found("main", "ann-pop"), compact(R"({"ok":true,"value":{"result":{"label":"ann-pop"}}})"));
    EXPECT_EQ(found("ann-pop", "opened"), "true");
    // The page that logs out is made anew for the next trader and may be gone before the
    // answer reaches it; the next trader's main window below shows the logout happened.
    const auto logout = found("main", "logout");
    if (!logout.empty()) {
        EXPECT_EQ(logout, compact(R"({"ok":true,"value":{"result":"success"}})"));
    }
    EXPECT_EQ(found("main", "main-bob"), compact(R"({"workspaceId":"default","loadedBeforeSignIn":true,"mainLoads":2})"));
    EXPECT_TRUE(eventually([] { return window_visible("main"); }, 20s));
    // The signed-out trader's pop-out and the login window leave the screen in turns of their own.
    EXPECT_TRUE(eventually([] { return !window_visible("ann-pop"); }, 20s));
    EXPECT_TRUE(eventually([] { return !window_visible("login"); }, 20s));
    terminate_all();
    const auto output = program->finish(20s);
    expect_in_order(output.out, {"[login] Signing in 'ann' in mode 'vj'.", "👋 Logging out current user session",
                                 "[WindowAPI] 🔒 Session state cleared during logout",
                                 "[WindowAPI] 🚪 Login window reopened after logout",
                                 "[login] Signing in 'bob' in mode 'vj'."});
    namespace persistence = vozira_kelvo::infra::persistence;
    namespace dtos = persistence::dtos;
    auto labels_of = [&](const std::string& user) {
        auto file = persistence::load_from_file<dtos::WorkspaceFile>(
            folder.path() / "config/com.vozira.kelvo.zelk" / user / "workspaces/default/workspace.json");
        std::set<std::string> labels;
        if (file && *file)
            for (const auto& w : (*file)->windows) labels.insert(w.label);
        return labels;
    };
    EXPECT_TRUE(labels_of("ann").contains("ann-pop")) << testing::PrintToString(labels_of("ann"));
    EXPECT_FALSE(labels_of("bob").contains("ann-pop"));
}

bool runs(const ProcessInfo& p, std::string_view part) {
    return std::ranges::any_of(p.command, [&](const std::string& arg) { return arg.find(part) != std::string::npos; });
}

// Serves `text` as the test page `name` of `pages`: whole or not at all, as the page may
// read it at any moment.
void serve_file(const std::filesystem::path& pages, const std::string& name, const std::string& text) {
    std::ofstream(pages / (name + ".part")) << text;
    std::filesystem::rename(pages / (name + ".part"), pages / name);
}

// One page command answered, as the test hook notes it.
struct AnsweredCall {
    std::string window;
    std::string command;
    bool unserved = false;
};

// One demo run of scripts/run.sh as a trader meets it: scripts/demo.sh starts the Zelk
// simulator and the program (here the test host) with the real worker in the profile under
// `folder`; the page scripts of shell_pages/ (login.js among them signs in) are joined into
// one, and the account the demo printed is served to them among the test pages. The test
// hook notes every page command answered.
class DemoRun {
public:
    // `extra`: more changes to the demo's environment.
    DemoRun(const std::filesystem::path& folder, const std::vector<std::string>& scripts,
            const std::filesystem::path& report, const std::vector<vk_test::EnvChange>& extra = {})
        : pages_(folder / "pages"), calls_(folder / "calls.jsonl"), profile_(folder / "profile"),
          demo_("/bin/sh", {"-c", "exec \"$0\" 1>&2", VK_DEMO_SCRIPT},
                environment(folder, joined(folder, scripts), report, calls_, extra)) {}

    // The page commands answered so far, in the order of their answers.
    std::vector<AnsweredCall> answered_calls() const {
        std::vector<AnsweredCall> calls;
        for (const auto& line : lines_of(calls_)) {
            auto parsed = vozira_shared::json::parse(line);
            const auto* object = parsed ? parsed->get_if<vozira_shared::json::JsonObject>() : nullptr;
            if (!object) continue;
            calls.push_back({*object->find("window")->get_if<std::string>(),
                             *object->find("command")->get_if<std::string>(),
                             *object->find("unserved")->get_if<bool>()});
        }
        return calls;
    }

    // Reads the demo's account from its output and serves it to the login page script.
    testing::AssertionResult serve_account() {
        while (password.empty()) {
            auto line = demo_.read_error_line(60s);
            if (!line) return testing::AssertionFailure() << "no demo account printed:\n" << seen_;
            seen_ += *line + "\n";
            if (auto at = line->find("user name: "); at != std::string::npos) user = line->substr(at + 11);
            if (auto at = line->find("password:  "); at != std::string::npos) password = line->substr(at + 11);
        }
        std::ofstream(pages_ / "credentials.json") << vozira_shared::json::write_text(
            std::map<std::string, std::string>{{"username", user}, {"password", password}});
        return testing::AssertionSuccess();
    }

    // The demo's output so far, read as it comes, so that the program never waits on a full pipe.
    const std::string& seen() {
        while (auto line = demo_.read_error_line(0s)) seen_ += *line + "\n";
        return seen_;
    }

    vk_test::ChildProcess& process() { return demo_; }

    // Serves `text` to the page scripts as /__test/<name>.
    void serve_page(const std::string& name, const std::string& text) const { serve_file(pages_, name, text); }

    // Asks the demo's simulator on its control port, with a POST of `body` when given; its answer.
    std::string ask_simulator(const std::string& path, const std::string& body = "") const {
        std::ifstream announcement(profile_ / "zelk-sim/announcement");
        std::string line;
        std::getline(announcement, line);
        const auto parsed = vozira_shared::json::parse(line);
        const auto* object = parsed ? parsed->get_if<vozira_shared::json::JsonObject>() : nullptr;
        const auto* port = object ? object->find("control_port") : nullptr;
        if (!port) return {};
        std::vector<std::string> args{"-s", "http://127.0.0.1:" + vozira_shared::json::write_text(*port) + path};
        if (!body.empty()) args.insert(args.end(), {"-H", "Content-Type: application/json", "--data-binary", body});
        return vk_test::run_child("/usr/bin/curl", args).out;
    }

    std::string user, password;

private:
    static std::string joined(const std::filesystem::path& folder, const std::vector<std::string>& scripts) {
        const auto path = folder / "page-script.js";
        std::ofstream out(path);
        // Each ends its statement: a script ending in a call followed by one opening with a
        // parenthesis would otherwise read as one call.
        for (const auto& script : scripts) out << std::ifstream(std::string(VK_SHELL_PAGES) + "/" + script).rdbuf() << "\n;\n";
        return path.string();
    }

    static std::vector<vk_test::EnvChange> environment(const std::filesystem::path& folder, const std::string& script,
                                                       const std::filesystem::path& report,
                                                       const std::filesystem::path& calls,
                                                       const std::vector<vk_test::EnvChange>& extra) {
        std::filesystem::create_directories(folder / "pages");
        std::vector<vk_test::EnvChange> changes{{"VOZIRA_DEMO_PROGRAM", VK_TESTHOST},
                {"VOZIRA_DEMO_PROFILE", (folder / "profile").string()},
                {"VOZIRA_KELVO_TEST_SCRIPT", script},
                {"VOZIRA_KELVO_TEST_PAGES", (folder / "pages").string()},
                {"VOZIRA_KELVO_TEST_REPORT", report.string()},
                {"VOZIRA_KELVO_TEST_CALLS", calls.string()},
                {"VOZIRA_KELVO_RESOURCE_DIR", std::nullopt},
                {"VOZIRA_KELVO_MODE", std::nullopt},
                {"VOZIRA_KELVO_TENANT", std::nullopt},
                {"VOZIRA_NATS_TOKEN", std::nullopt},
                {"NO_COLOR", "1"}};
        changes.insert(changes.end(), extra.begin(), extra.end());
        return changes;
    }

    std::filesystem::path pages_;
    std::filesystem::path calls_;
    std::filesystem::path profile_;
    vk_test::ChildProcess demo_;  // the demo's own lines and the program's log, on one stream
    std::string seen_;
};

// The demo run signs in with the printed account; the main window opens and starts up to
// its product metadata without a command answering that it is not in this build (the
// trader would see that notice at every sign-in), and ending the program ends the simulator.
TEST_F(DesktopProgram, TheDemoRunSignsInWithThePrintedAccount) {
    DemoRun run(folder.path(), {"login.js"}, folder.path() / "report.jsonl");
    ASSERT_TRUE(run.serve_account());
    const auto signed_in = eventually(
        [&] {
            run.seen();
            return window_visible("main") && !window_visible("login");
        },
        60s);
    const auto family = descendants_of(run.process().pid());
    EXPECT_TRUE(signed_in) << run.seen();
    const auto main_started = eventually(
        [&] {
            run.seen();
            return std::ranges::any_of(run.answered_calls(), [](const AnsweredCall& call) {
                return call.window == "main" && call.command == "get_metadata_snapshot";
            });
        },
        60s);
    EXPECT_TRUE(main_started) << "the main window never loaded the product metadata";
    // The login window's quiet updater calls show nothing; the main window's would.
    for (const auto& call : run.answered_calls())
        EXPECT_FALSE(call.window == "main" && call.unserved) << call.command;
    for (const auto& p : family)
        if (is_desktop_program(p)) ::kill(p.pid, SIGTERM);
    const auto output = run.process().finish(60s);
    const auto& log = output.err;  // all of it, the lines read before included
    expect_in_order(log, {"🔑 Broker session for '" + run.user + "' set.", "✅ Broker metadata state populated for ZELK.",
                          "[metadata] contract preload started: "});
    // The password shows only where the demo printed it.
    EXPECT_EQ(log.find(run.password), log.rfind(run.password));
    ASSERT_TRUE(std::ranges::any_of(family, [](const ProcessInfo& p) { return runs(p, "zelk_sim"); }));
    // The bus daemons of the demo's session go a moment after it.
    ProcProcessTable table;
    for (const auto& p : family) EXPECT_TRUE(eventually([&] { return !table.is_running(p.pid); }, 10s)) << p.name;
}

// A trader on the demo run sends one limit order from the ticket: declining the confirmation
// sends and records nothing; confirmed, the order's trail in the audit panel shows the
// page's pending and sent entries and then the simulator's updates up to the fill.
TEST_F(DesktopProgram, TheTicketsOrderShowsItsTrailUpToTheBrokersFill) {
    DemoRun run(folder.path(), {"login.js", "order_entry.js"}, folder.path() / "report.jsonl");
    ASSERT_TRUE(run.serve_account());
    ProbeReport report(folder.path() / "report.jsonl");
    const auto ended = eventually(
        [&] {
            run.seen();
            return report.ended("main");
        },
        150s);
    const auto family = descendants_of(run.process().pid());
    EXPECT_TRUE(ended) << run.seen();
    EXPECT_EQ(report("main", "failure"), "");
    const auto audit = report("main", "audit");
    for (const auto* row : {R"(["submit","pending",)", R"(["submit","sent",)", R"(["update","filled",)"})
        EXPECT_NE(audit.find(row), std::string::npos) << row << " missing from " << audit;

    // Up to the workspace look-up the script makes once the declined confirmation has closed
    // (the last before the order) nothing was sent or recorded; in all, one order and its
    // two entries.
    std::vector<std::string> main_calls;
    for (const auto& call : run.answered_calls())
        if (call.window == "main") main_calls.push_back(call.command);
    const auto order = std::ranges::find(main_calls, std::string("outright_order_ops"));
    ASSERT_NE(order, main_calls.end());
    const auto declined = std::find(std::make_reverse_iterator(order), main_calls.rend(), std::string("list_workspaces"));
    ASSERT_NE(declined, main_calls.rend());
    const auto before = std::vector<std::string>(main_calls.begin(), declined.base());
    EXPECT_EQ(std::ranges::count(before, std::string("outright_order_ops")), 0);
    EXPECT_EQ(std::ranges::count(before, std::string("append_order_audit_event")), 0);
    EXPECT_EQ(std::ranges::count(main_calls, std::string("outright_order_ops")), 1);
    EXPECT_EQ(std::ranges::count(main_calls, std::string("append_order_audit_event")), 2);

    for (const auto& p : family)
        if (is_desktop_program(p)) ::kill(p.pid, SIGTERM);
    run.process().finish(60s);
}

// Texts the page cut inside a character arrive with the half replaced, and a frame inside
// the page cannot call the program even though the engine gives it the message handler.
TEST_F(HookedProgram, HalfCharactersArriveReplacedAndFramesInsideAPageCannotCall) {
    auto [found, output] = run_page_script("frames.js");
    ASSERT_TRUE(found.done()) << output.out << output.err;
    EXPECT_EQ(found("login", "failure"), "");
    EXPECT_EQ(found("login", "halves"),
              compact(R"({"ok":true,"value":{"result":{"escapeLookalike":"\\ud83d","key \ufffd":1,)"
                      R"("text":"cut \ufffd|\ud83d\ude00|"}}})"));
    EXPECT_EQ(found("login", "framePosted"), "true");
    EXPECT_EQ(found("login", "fromFrame"), "");
    EXPECT_EQ(found("login", "afterFrame"), compact(R"({"ok":true,"value":{"result":{"a":1}}})"));
    EXPECT_NE(output.out.find("a page call from outside the top frame of the app's pages was refused"), std::string::npos)
        << output.out;
}

// The page's connection badge hears of a bus server that died and of its restart; with
// nobody signed in no broker session reported, so the restart reads as disconnected.
TEST_F(HookedProgram, TheConnectionBadgeHearsOfADeadBusServer) {
    auto program = start(VK_TESTHOST, {{"VOZIRA_KELVO_TEST_SCRIPT", std::string(VK_SHELL_PAGES) + "/bus_status.js"},
                                      {"VOZIRA_KELVO_TEST_REPORT", report().string()}});
    ProbeReport found(report());
    ASSERT_TRUE(eventually([&] { return (found.done(), found("login", "listening") == "true"); }, 30s));
    ::kill(our_servers().at(0).pid, SIGKILL);
    // The worker's readiness after the restart may report the same status once more.
    const bool heard = eventually(
        [&] { return (found.done(), found("login", "statuses").starts_with(R"(["reconnecting","disconnected")")); }, 10s);
    terminate_all();
    const auto output = program->finish(20s);
    EXPECT_TRUE(heard) << found("login", "statuses") << found("login", "failure") << output.out;
    EXPECT_EQ(output.exit_status, 0) << ending_of(output);
}

std::string output_of(const std::string& program, const std::vector<std::string>& args) {
    return vk_test::run_child(program, args).out;
}

// A burst of order audit events from a page, and an exit asked for the moment the last is
// accepted: every accepted event is in its day file once the program has ended.
TEST_F(HookedProgram, AnExitRightAfterABurstOfAuditEventsWritesEveryAcceptedOne) {
    auto program = start(VK_TESTHOST, {{"VOZIRA_KELVO_TEST_SCRIPT", std::string(VK_SHELL_PAGES) + "/order_audit.js"},
                                      {"VOZIRA_KELVO_TEST_REPORT", report().string()}});
    const auto output = program->finish(60s);
    EXPECT_EQ(output.exit_status, 0) << ending_of(output);
    ProbeReport found(report());
    ASSERT_TRUE(found.done()) << ending_of(output);
    EXPECT_EQ(found("login", "failure"), "");
    ASSERT_EQ(found("login", "accepted"), "3000");
    std::size_t written = 0;
    for (const auto& day : std::filesystem::directory_iterator(folder.path() / "data/com.vozira.kelvo.zelk/order-audit"))
        written += lines_of(day.path()).size();
    EXPECT_EQ(written, 3000u) << ending_of(output);
}

// The test host's windows under a real window manager, which maximises, stacks and closes
// them as a desktop does.
class ManagedWindows : public HookedProgram {
protected:
    void SetUp() override {
        HookedProgram::SetUp();
        if (IsSkipped()) return;
        // Under load a window manager started right after the last test's has been seen to
        // never come up, and once not to for two minutes, silent, while the whole test
        // command ran beside it: a second one takes over from whatever holds the screen,
        // waiting longer, and what the first said is kept in the log.
        start_window_manager({});
        if (window_manager_is_up(30s)) return;
        std::cerr << "openbox did not come up; it said: " << window_manager->finish(1s).err
                  << "\nwindow processes still running: " << window_processes() << '\n';
        // The last test's program and its web processes are gone before the second try.
        eventually([] { return window_processes().empty(); }, 30s);
        start_window_manager({"--replace"});
        ASSERT_TRUE(window_manager_is_up(120s)) << "window processes still running: " << window_processes();
    }

    void start_window_manager(const std::vector<std::string>& args) {
        window_manager = std::make_unique<vk_test::ChildProcess>("/usr/bin/openbox", args);
    }

    // The names of the programs and web processes still running that draw windows.
    static std::string window_processes() {
        std::string names;
        for (const auto& p : processes_where([](const ProcessInfo& p) {
                 return is_desktop_program(p) || p.name.starts_with("WebKit") || p.name == "openbox";
             }))
            names += p.name + "(" + std::to_string(p.pid) + ") ";
        return names;
    }

    static bool window_manager_is_up(std::chrono::seconds limit) {
        return eventually([] { return output_of("/usr/bin/wmctrl", {"-m"}).find("Openbox") != std::string::npos; }, limit);
    }

    // The window's client area: {x, y, width, height}.
    static std::vector<int> geometry(const std::string& label) {
        const auto info = output_of("/usr/bin/xwininfo", {"-name", label});
        std::vector<int> values;
        for (const char* key : {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"}) {
            const auto at = info.find(key);
            values.push_back(at == std::string::npos ? -1 : std::stoi(info.substr(at + std::strlen(key))));
        }
        return values;
    }

    std::unique_ptr<vk_test::ChildProcess> window_manager;
};

TEST_F(ManagedWindows, PagesOpenWindowsThatAppearWhereAskedAndCloseOnTheirOwn) {
    auto program = start(VK_TESTHOST, {{"VOZIRA_KELVO_TEST_SCRIPT", std::string(VK_SHELL_PAGES) + "/windows.js"},
                                      {"VOZIRA_KELVO_TEST_REPORT", report().string()}});
    ProbeReport found(report());
    ASSERT_TRUE(eventually([&] { return found.done(); }, 60s)) << found("login", "failure");
    EXPECT_EQ(found("login", "failure"), "");
    EXPECT_EQ(found("login", "alpha"), compact(R"({"ok":true,"value":{"result":{"label":"alpha"}}})"));
    EXPECT_EQ(found("login", "beta"), compact(R"({"ok":true,"value":{"result":{"label":"beta"}}})"));
    EXPECT_NE(found("login", "away").find(R"("errorMsg":"Window route 'https://example.com/' is not an app route")"),
              std::string::npos) << found("login", "away");
    ASSERT_TRUE(eventually([] { return window_visible("alpha") && window_visible("beta"); }));
    ASSERT_TRUE(eventually(
        [&] { return (found.done(), found("alpha", "bootstrap") != "" && found("beta", "bootstrap") != ""); }));
    EXPECT_EQ(found("alpha", "bootstrap"), compact(R"({"label":"alpha","workspaceId":"default"})"));

    // Where the page asked, its frame's corner at (100, 80); the other one maximised.
    const auto alpha = geometry("alpha");
    EXPECT_EQ(std::vector<int>(alpha.begin() + 2, alpha.end()), (std::vector<int>{640, 480}));
    EXPECT_GE(alpha[0], 100);
    EXPECT_LT(alpha[0], 120);
    EXPECT_GE(alpha[1], 80);
    EXPECT_LT(alpha[1], 130);
    EXPECT_NE(output_of("/usr/bin/xprop", {"-name", "beta", "_NET_WM_STATE"}).find("_NET_WM_STATE_MAXIMIZED_HORZ"),
              std::string::npos);

    // The title bar's close button: a pop-out closes at once.
    vk_test::run_child("/usr/bin/wmctrl", {"-F", "-c", "alpha"});
    EXPECT_TRUE(eventually([] { return !window_visible("alpha"); }));
    EXPECT_TRUE(eventually([] { return window_visible("beta"); }));

    terminate_all();
    const auto output = program->finish(20s);
    EXPECT_EQ(output.exit_status, 0) << ending_of(output);
    // No window showed before the login window below them. (Which of the two on top shows
    // first depends on the focus reordering that showing the login window starts.)
    expect_in_order(output.out, {"[WindowOrder] 🪟 'login' registered with snapshot z_index=1",
                                 "[WindowAPI] ✅ Window 'login' opened (maximized=false, z_index=1)",
                                 "[WindowOrder] 🪟 'alpha' registered at top (z_index=2)",
                                 "[WindowAPI] ✅ Window 'alpha' opened (maximized=false, z_index=2)",
                                 "[WindowAPI] ✅ Window 'beta' opened (maximized=true, z_index=3)",
                                 "[event] ❌ close requested: alpha", "[event] 🧹 destroyed: alpha"});
    expect_in_order(output.out, {"[WindowOrder] 🪟 'login' shown", "[WindowOrder] 🪟 'alpha' shown"});
    // "beta" shows itself, or it waits for "alpha" and the reveal of "alpha" releases it,
    // which logs only the line of "alpha".
    if (output.out.find("[WindowOrder] 🪟 'beta' shown") != std::string::npos)
        expect_in_order(output.out, {"[WindowOrder] 🪟 'login' shown", "[WindowOrder] 🪟 'beta' shown"});
    EXPECT_EQ(output.out.find("frontend-ready fallback failed"), std::string::npos) << output.out;
}

// Closing the login window from its title bar writes the settings, and with the last window
// gone the program ends.
TEST_F(ManagedWindows, ClosingTheLoginWindowSavesTheSettingsAndEndsTheProgram) {
    auto program = start();
    ASSERT_TRUE(login_window_shown(*program));
    vk_test::run_child("/usr/bin/wmctrl", {"-F", "-c", "login"});
    const auto output = program->finish(20s);
    EXPECT_EQ(output.exit_status, 0) << ending_of(output);
    expect_in_order(output.out, {"[event] ❌ close requested: login", "[event] 🧹 destroyed: login"});
    EXPECT_NE(output.out.find("✅ SettingsState persisted after login close"), std::string::npos) << output.out;
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "config/com.vozira.kelvo.zelk/settings.json"));
}

// A workspace switch closes the windows the target lacks and opens its own with their
// stored state; closing "main" then writes every file of the workspace before it goes.
TEST_F(ManagedWindows, AWorkspaceSwitchAndTheMainWindowsCloseWorkOnRealWindows) {
    namespace persistence = vozira_kelvo::infra::persistence;
    namespace dtos = persistence::dtos;
    const auto desk = folder.path() / "config/com.vozira.kelvo.zelk/guest/workspaces/desk";
    dtos::WindowFile main_record, pop_record;
    main_record.label = "main";
    pop_record.label = "deskpop";
    pop_record.z_index = 2;
    pop_record.url = "/popup";
    ASSERT_TRUE(persistence::persist_to_file(
        desk / "workspace.json", dtos::WorkspaceFile{"desk", "Desk", {main_record, pop_record}, dtos::Timestamps::now()}));
    ASSERT_TRUE(persistence::persist_to_file(
        desk / "dockview.json",
        dtos::AllWindowsDockviewLayoutFile{
            "desk", {{"deskpop", {"deskpop", {{"orders", *vozira_shared::json::parse(R"({"grid":1})")}}}}},
            dtos::Timestamps::now()}));
    ASSERT_TRUE(persistence::persist_to_file(
        desk / "window_shell.json",
        dtos::AllWindowsWindowShellLayoutFile{"desk", {{"deskpop", {"deskpop", {"orders", true, false}}}},
                                              dtos::Timestamps::now()}));

    auto program = start(VK_TESTHOST, {{"VOZIRA_KELVO_TEST_SCRIPT", std::string(VK_SHELL_PAGES) + "/workspaces.js"},
                                      {"VOZIRA_KELVO_TEST_REPORT", report().string()}});
    ProbeReport found(report());
    ASSERT_TRUE(eventually([&] { return found.done(); }, 60s)) << found("login", "failure");
    EXPECT_EQ(found("login", "failure"), "");
    EXPECT_EQ(found("login", "switch"), compact(R"({"ok":true,"value":{"result":{"workspaceId":"desk","isActive":true}}})"));
    ASSERT_TRUE(eventually([] { return window_visible("deskpop"); }, 20s));
    EXPECT_TRUE(eventually([] { return !window_visible("extra"); }));
    ASSERT_TRUE(eventually([&] { return (found.done(), found("deskpop", "bootstrap") != ""); }, 30s));
    EXPECT_EQ(found("deskpop", "bootstrap"),
              compact(R"({"workspaceId":"desk","layouts":["orders"],)"
                      R"("shell":{"activeMenu":"orders","collapsed":true,"showSidebar":false}})"));

    // The title bar's close button on "main": the workspace is written, then the pop-out
    // and "main" close.
    ASSERT_TRUE(eventually([] { return window_visible("main"); }, 20s));
    vk_test::run_child("/usr/bin/wmctrl", {"-F", "-c", "main"});
    EXPECT_TRUE(eventually([] { return !window_visible("deskpop"); }, 20s));
    // With the login window closed too, the program ends once "main" has gone.
    vk_test::run_child("/usr/bin/wmctrl", {"-F", "-c", "login"});
    const auto output = program->finish(30s);
    EXPECT_EQ(output.exit_status, 0) << ending_of(output);
    auto workspace = persistence::load_from_file<dtos::WorkspaceFile>(desk / "workspace.json");
    ASSERT_TRUE(workspace && *workspace);
    std::set<std::string> labels;
    for (const auto& w : (*workspace)->windows) labels.insert(w.label);
    EXPECT_TRUE(labels.contains("main") && labels.contains("deskpop")) << testing::PrintToString(labels);
    auto layouts = persistence::load_from_file<dtos::AllWindowsDockviewLayoutFile>(desk / "dockview.json");
    ASSERT_TRUE(layouts && *layouts);
    EXPECT_EQ((*layouts)->dockview_layouts.count("deskpop"), 1u);
    expect_in_order(output.out, {"[workspace] Switched to workspace 'desk'", "[WindowAPI] ✅ Window 'deskpop' opened",
                                 "[event] ❌ close requested: main", "[WindowAPI] 🧩 Begin graceful shutdown sequence",
                                 "✅ SettingsState persisted successfully", "✅ Workspace persisted successfully",
                                 "💾 Dockview layouts persisted", "💾 Panel state snapshots persisted",
                                 "💾 Window shell layouts persisted", "[WindowAPI] ✅ Graceful shutdown complete",
                                 "[WindowAPI] Graceful shutdown completed within timeout",
                                 "[WindowAPI] Allowing programmatic close for 'main' after graceful shutdown",
                                 "[event] 🧹 destroyed: main"});
    // The pop-out's close is asked once everything is written; the window thread may log
    // it before or after the sequence reports its end.
    expect_in_order(output.out, {"💾 Window shell layouts persisted", "[event] ❌ close requested: deskpop"});
    expect_in_order(output.out, {"[event] ❌ close requested: extra",
                                 "[WindowAPI] Allowing programmatic close for 'extra' after graceful shutdown"});
}

// The lines of the demo profile's order audit files.
std::vector<std::string> demo_audit_lines(const std::filesystem::path& folder) {
    std::vector<std::string> lines;
    for (const auto& day : std::filesystem::directory_iterator(folder / "profile/data/com.vozira.kelvo.zelk/order-audit"))
        std::ranges::move(lines_of(day.path()), std::back_inserter(lines));
    return lines;
}

// The demo run as a trader meets it: signed in with the printed account, the main window
// places a market order at the simulator through the real worker and sees it filled, hands
// in a burst of order audit events, and the trader closes the main window from its title
// bar: the program ends cleanly, and the order's updates and every accepted event are in
// the day's audit file.
TEST_F(ManagedWindows, TheDemoRunsOrderIsFilledAndItsTrailIsWrittenWhenTheMainWindowCloses) {
    DemoRun run(folder.path(), {"login.js", "demo_order.js"}, report());
    ASSERT_TRUE(run.serve_account());
    ProbeReport found(report());
    ASSERT_TRUE(eventually([&] { return (run.seen(), found.done("main")); }, 120s)) << run.seen();
    ASSERT_EQ(found("main", "failure"), "") << run.seen();
    EXPECT_EQ(found("main", "ack"), compact(R"({"result":"success"})"));
    const auto statuses = found("main", "statuses");
    EXPECT_TRUE(statuses.ends_with(R"("filled"])")) << statuses;
    ASSERT_EQ(found("main", "accepted"), "2000");

    vk_test::run_child("/usr/bin/wmctrl", {"-F", "-c", "main"});
    const auto output = run.process().finish(60s);
    EXPECT_EQ(output.exit_status, 0) << output.err.substr(output.err.size() - std::min<std::size_t>(output.err.size(), 8000));
    expect_in_order(output.err, {"[event] ❌ close requested: main", "[WindowAPI] ✅ Graceful shutdown complete"});
    std::size_t burst = 0;
    std::string from_worker;
    for (const auto& line : demo_audit_lines(folder.path())) {
        burst += line.find(R"("auditId":"demo-burst-)") != std::string::npos;
        if (line.find(R"("source":"ostrel")") != std::string::npos) from_worker += line + "\n";
    }
    EXPECT_EQ(burst, 2000u);
    for (const std::string status : {"working", "filled"})
        EXPECT_NE(from_worker.find(R"("status":")" + status + '"'), std::string::npos) << status << '\n' << from_worker;
}

// A picture of the whole screen, kept under the build's test artifacts for a person to look at.
void screenshot(const std::string& name) {
    std::filesystem::create_directories(VK_SCREENSHOTS);
    vk_test::run_child("/usr/bin/python3", {"-c",
                                            "import sys, gi\n"
                                            "gi.require_version('Gdk', '3.0')\n"
                                            "from gi.repository import Gdk\n"
                                            "root = Gdk.get_default_root_window()\n"
                                            "Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())"
                                            ".savev(sys.argv[1], 'png', [], [])",
                                            std::string(VK_SCREENSHOTS) + "/" + name + ".png"});
}

// A finding of one window that is photographed the moment it is reported.
struct Moment {
    std::string window, check;
};

// Follows a demo run until `finished` holds, "main" or a window with moments reports
// "failure", or the demo has ended; each of `moments` reported on the way is photographed at once, as
// "<prefix>-<check>.png", and a run out of time as "<prefix>-timed-out.png".
bool follow(DemoRun& run, ProbeReport& found, const std::string& prefix, std::vector<Moment> moments,
            std::chrono::seconds limit, const std::function<bool()>& finished) {
    std::set<std::string> windows{"main"};
    for (const auto& moment : moments) windows.insert(moment.window);
    const bool ended = eventually(
        [&] {
            run.seen();
            if (!ProcProcessTable().is_running(run.process().pid())) return true;
            const bool failed = std::ranges::any_of(windows, [&](const std::string& window) {
                return found.ended(window) && !found(window, "failure").empty();
            });
            std::erase_if(moments, [&](const Moment& moment) {
                if (found(moment.window, moment.check).empty()) return false;
                screenshot(prefix + "-" + moment.check);
                return true;
            });
            return finished() || failed;
        },
        limit);
    if (!ended) screenshot(prefix + "-timed-out");
    return ended;
}

// Follows the main window of a demo run until it reports `until` or "failure", or the demo
// has ended; each of `moments` it reports on the way is photographed at once, as
// "<prefix>-<moment>.png".
bool follow_main(DemoRun& run, ProbeReport& found, const std::string& prefix, const std::vector<std::string>& moments,
                 std::chrono::seconds limit, const std::string& until = "done") {
    std::vector<Moment> of_main;
    for (const auto& check : moments) of_main.push_back({"main", check});
    return follow(run, found, prefix, std::move(of_main), limit, [&] { return !found("main", until).empty(); });
}

// A member of a finding that is a JSON object, as compact JSON text; empty when absent.
std::string member_of(const std::string& finding, const std::string& key) {
    const auto parsed = vozira_shared::json::parse(finding);
    const auto* object = parsed ? parsed->get_if<vozira_shared::json::JsonObject>() : nullptr;
    const auto* value = object ? object->find(key) : nullptr;
    return value ? vozira_shared::json::write_text(*value) : std::string();
}

// The text members `keys` of each entry of the list `list` ("requests" or "frames") in the
// simulator's record (its "/received" answer), in the order received; a member that is not
// text is left out.
std::vector<std::map<std::string, std::string>> received_entries(const std::string& received, const std::string& list,
                                                                 const std::vector<std::string>& keys) {
    std::vector<std::map<std::string, std::string>> entries;
    const auto parsed = vozira_shared::json::parse(received);
    const auto* record = parsed ? parsed->get_if<vozira_shared::json::JsonObject>() : nullptr;
    const auto* found = record ? record->find(list) : nullptr;
    if (!found || !found->get_if<vozira_shared::json::JsonArray>()) return entries;
    for (const auto& item : *found->get_if<vozira_shared::json::JsonArray>()) {
        const auto* entry = item.get_if<vozira_shared::json::JsonObject>();
        auto& texts = entries.emplace_back();
        for (const auto& key : keys)
            if (const auto* member = entry ? entry->find(key) : nullptr; member && member->get_if<std::string>())
                texts[key] = *member->get_if<std::string>();
    }
    return entries;
}

// The bodies of the requests to `path` in the simulator's record, in the order received.
std::vector<std::string> request_bodies(const std::string& received, const std::string& path) {
    std::vector<std::string> bodies;
    for (auto& request : received_entries(received, "requests", {"path", "body"}))
        if (request["path"] == path) bodies.push_back(request["body"]);
    return bodies;
}

// The texts of the WebSocket frames in the simulator's record that hold `part`, in the order received.
std::vector<std::string> frames_holding(const std::string& received, std::string_view part) {
    std::vector<std::string> texts;
    for (auto& frame : received_entries(received, "frames", {"text"}))
        if (frame["text"].find(part) != std::string::npos) texts.push_back(frame["text"]);
    return texts;
}

// A request for prices or depth in the simulator's record: its event and the contracts it
// names, sorted.
struct MarketDataRequest {
    std::string event;
    vozira_shared::json::JsonArray contracts;
};

std::vector<MarketDataRequest> market_data_requests(const std::string& received) {
    std::vector<MarketDataRequest> requests;
    for (const auto& frame : frames_holding(received, "user:md_price:")) {
        const auto parsed = vozira_shared::json::parse(frame);
        const auto& object = *parsed->get_if<vozira_shared::json::JsonObject>();
        auto contracts = *object.find("data")->get_if<vozira_shared::json::JsonObject>()->find("contract_id")->get_if<vozira_shared::json::JsonArray>();
        std::ranges::sort(contracts, {}, [](const auto& c) { return *c.template get_if<std::string>(); });
        requests.push_back({*object.find("event")->get_if<std::string>(), std::move(contracts)});
    }
    return requests;
}

// Every contract the simulator's record names under `event` ("user:md_price:unsubscribe:dom", …).
std::set<std::string> contracts_under(const std::string& received, const std::string& event) {
    std::set<std::string> contracts;
    for (const auto& request : market_data_requests(received))
        if (request.event == event)
            for (const auto& contract : request.contracts) contracts.insert(*contract.get_if<std::string>());
    return contracts;
}

// Ends the demo run's program (and with it the simulator).
vk_test::ChildOutput end_demo(DemoRun& run) {
    for (const auto& p : descendants_of(run.process().pid()))
        if (is_desktop_program(p)) ::kill(p.pid, SIGTERM);
    return run.process().finish(60s);
}

// The blotter on the demo run (blotter.js): a market order placed through the order command
// ends filled among the completed orders, with its fill and its position on their screens.
// With the orders screen open in a pop-out too, two resting limit orders are cancelled from
// the main window's grid. The simulator holds the cancels for 25 seconds, well beyond the
// order alert's three: both rows flash in both windows, and only the main window notifies.
// The pop-out acknowledges the first alert, which ends its flash in both windows; the second
// flashes on until its cancelled update ends it.
TEST_F(ManagedWindows, TheBlotterShowsTheDemosFillAndAPopOutAcknowledgesTheAlertOfAHeldCancel) {
    DemoRun run(folder.path(), {"login.js", "page_kit.js", "blotter.js"}, report());
    ASSERT_TRUE(run.serve_account());
    // The first cancel is held until the pop-out has acknowledged its alert: a fixed delay can
    // run out first on a loaded machine, and the cancelled update then ends the alert instead.
    ASSERT_NE(run.ask_simulator("/script/ws", R"({"event":"user:trade_order:outright:cancel","times":1,"hold":true})"), "");
    ProbeReport found(report());
    const std::string pop_out = "blotter-pop";
    const auto pop_out_alerting = [&] {
        run.seen();
        return found.ended(pop_out) || !found(pop_out, "alerting").empty();
    };
    // Both windows show the alerts: photographed before the pop-out may acknowledge.
    const bool alerting = follow_main(run, found, "blotter", {}, 150s, "alert") && !found("main", "alert").empty() &&
                          eventually(pop_out_alerting, 30s) && !found(pop_out, "alerting").empty();
    if (alerting) {
        screenshot("blotter-alert");
        run.serve_page("acknowledge.json", "true");
    }
    const bool acknowledged = alerting && follow_main(run, found, "blotter", {"acknowledged"}, 120s, "acknowledged");
    if (acknowledged) run.ask_simulator("/script/release", "{}");
    const bool ended = acknowledged && follow_main(run, found, "blotter", {"done"}, 120s);
    const auto received = run.ask_simulator("/received");
    end_demo(run);
    ASSERT_TRUE(ended) << found("main", "failure") << "\n" << found(pop_out, "failure") << "\n" << run.seen();
    ASSERT_EQ(found("main", "failure"), "") << run.seen();
    ASSERT_EQ(found(pop_out, "failure"), "");

    // The market order: working then filled on the stream; the grid shows where it ended.
    const auto market = found("main", "market");
    EXPECT_EQ(member_of(market, "statuses"), R"(["working","filled"])") << market;
    EXPECT_EQ(member_of(market, "status"), R"("filled")") << market;
    EXPECT_TRUE(member_of(market, "sections").ends_with(R"("completed"])")) << market;
    const auto fill = found("main", "fill");
    EXPECT_EQ(member_of(fill, "order_id"), member_of(fill, "expected_order_id")) << fill;
    EXPECT_EQ(member_of(fill, "side") + member_of(fill, "qty"), R"("Buy""1")") << fill;
    const auto position = found("main", "position");
    EXPECT_EQ(member_of(position, "buys") + member_of(position, "sells") + member_of(position, "net"), R"("1""0""1")") << position;

    // The limit orders rest and are cancelled from the grid; while the cancels are held, each
    // alerts: a notice and a flashing row in the main window, only the flash in the pop-out.
    EXPECT_EQ(member_of(found("main", "resting"), "status"), R"("working")");
    EXPECT_NE(found("main", "confirmed").find("Cancel 2 selected orders?"), std::string::npos) << found("main", "confirmed");
    const auto alert = found("main", "alert");
    EXPECT_NE(member_of(alert, "notices").find(R"(["Order alert Cancel did not receive the expected update for blotter-limit-a|)"),
              std::string::npos) << alert;
    EXPECT_NE(member_of(alert, "notices").find(R"(","Order alert Cancel did not receive the expected update for blotter-limit-b|)"),
              std::string::npos) << alert;
    EXPECT_EQ(member_of(alert, "flashing"), "[true,true]") << alert;
    EXPECT_EQ(found(pop_out, "alerting"), compact(R"({"notices":[],"flashing":[true,true]})"));

    // Acknowledged from the pop-out's row, the first alert ends in both windows while its
    // order still works; the second row flashes on.
    EXPECT_EQ(found(pop_out, "acknowledged"), compact(R"({"label":"Acknowledge alert","notices":[],"flashing":[false,true]})"));
    EXPECT_EQ(found("main", "acknowledged"), compact(R"({"flashing":[false,true],"section":"live","status":"working"})"));

    // The cancelled updates arrive; the second alert ends with its own.
    const auto cancelled = found("main", "cancelled");
    EXPECT_EQ(member_of(cancelled, "statuses"), R"([["working","cancelled"],["working","cancelled"]])") << cancelled;
    EXPECT_EQ(member_of(cancelled, "status"), R"("cancelled")") << cancelled;
    EXPECT_EQ(member_of(cancelled, "flashing"), "[false,false]") << cancelled;
    EXPECT_EQ(frames_holding(received, "user:trade_order:outright:cancel").size(), 2u);
}

// The watchlist on the demo run (watchlist.js): two contracts picked by key events tick live
// and the system monitor shows the hops of their prices; hidden behind another sidebar entry,
// the watchlist's contracts are released at the simulator, and shown again asked for anew.
TEST_F(ManagedWindows, TheWatchlistTicksLiveAndReleasesItsContractsWhileHidden) {
    DemoRun run(folder.path(), {"login.js", "page_kit.js", "watchlist.js"}, report());
    ASSERT_TRUE(run.serve_account());
    ProbeReport found(report());
    const bool hidden = follow_main(run, found, "watchlist", {"ticking", "monitor"}, 150s, "hidden");
    const auto released = [&] { return frames_holding(run.ask_simulator("/received"), "md_price:unsubscribe"); };
    const bool seen_released = hidden && eventually([&] { return (run.seen(), !released().empty()); }, 30s);
    const auto released_frames = released();
    if (seen_released) run.serve_page("released.json", "true");
    const bool ended = seen_released && follow_main(run, found, "watchlist", {"shownAgain"}, 90s);
    const auto received = run.ask_simulator("/received");
    end_demo(run);
    ASSERT_TRUE(ended) << found("main", "failure") << run.seen();
    ASSERT_EQ(found("main", "failure"), "") << run.seen();

    // Each row's last price moved twice while shown, and again once shown anew.
    const auto rows = found("main", "rows");
    const auto symbols = *vozira_shared::json::parse(rows);
    ASSERT_EQ(symbols.get_if<vozira_shared::json::JsonArray>()->size(), 2u) << rows;
    const auto prices_seen = [&](const std::string& check, std::size_t at_least) {
        const auto parsed = vozira_shared::json::parse(found("main", check));
        const auto* by_row = parsed ? parsed->get_if<vozira_shared::json::JsonObject>() : nullptr;
        ASSERT_TRUE(by_row) << check;
        for (const auto& symbol : *symbols.get_if<vozira_shared::json::JsonArray>()) {
            const auto* seen = by_row->find(*symbol.get_if<std::string>());
            ASSERT_TRUE(seen) << check << " lacks " << vozira_shared::json::write_text(symbol);
            EXPECT_GE(seen->get_if<vozira_shared::json::JsonArray>()->size(), at_least) << found("main", check);
        }
    };
    prices_seen("ticking", 3);
    prices_seen("shownAgain", 2);

    // The system monitor names every hop of the last price.
    const auto hops = member_of(found("main", "monitor"), "hops");
    expect_in_order(hops, {"MD Price: ws→nats ", "ms · nats→be ", "ms · be emit ", "ms · emit→fe ", "ms · fe→render ", "ms · total "});

    // At the simulator: each picked contract asked for, both released while hidden, both asked for again.
    std::vector<std::string> asked;
    for (const auto& request : market_data_requests(received))
        asked.push_back(request.event + " " + vozira_shared::json::write_text(request.contracts));
    const auto first = vozira_shared::json::write_text(symbols.get_if<vozira_shared::json::JsonArray>()->at(0));
    const auto second = vozira_shared::json::write_text(symbols.get_if<vozira_shared::json::JsonArray>()->at(1));
    const auto both = "[" + first + "," + second + "]";
    EXPECT_EQ(asked, (std::vector<std::string>{"user:md_price:subscribe [" + first + "]", "user:md_price:subscribe [" + second + "]",
                                               "user:md_price:unsubscribe " + both, "user:md_price:subscribe " + both}));
}

// The Recovery card on the demo run (rollback.js), its release host the release server: the
// older version's archive is saved in Downloads with its progress shown, and nothing is
// opened (an archive is only saved; the program keeps running).
TEST_F(ManagedWindows, TheRecoveryCardSavesAnOlderArchiveFromTheReleaseHostAndOpensNothing) {
    const auto root = folder.path() / "releases";
    const auto channel = root / "kelvo" / "zelk";
    std::filesystem::create_directories(channel);
    const std::string artefact = "App_0.2.15_linux-x86_64.tar.gz";
    std::ofstream(channel / artefact) << std::string(3000, 'r');
    std::ofstream(channel / (artefact + ".route")) << "trickle 6";  // slow enough for its progress to show
    vk_test::ReleaseServer releases(root);
    std::ofstream(channel / "releases.json")
        << R"({"releases":[{"version":"0.2.15","url":")" << releases.url("/kelvo/zelk/" + artefact) << R"("}]})";
    const auto home = folder.path() / "home";
    const auto opened = folder.path() / "opened.log";
    DemoRun run(folder.path(), {"login.js", "page_kit.js", "rollback.js"}, report(),
                {{"HOME", home.string()},
                 {"VOZIRA_TEST_RELEASE_HOST", "localhost:" + std::to_string(releases.port())},
                 {"VOZIRA_TEST_RELEASE_CA", releases.ca_file().string()},
                 {"VOZIRA_TEST_UPDATE_PUBLIC_KEY", releases.public_key()},
                 {"VOZIRA_KELVO_OPENER_LOG", opened.string()}});
    ASSERT_TRUE(run.serve_account());
    ProbeReport found(report());
    const bool ended = follow_main(run, found, "rollback", {"status", "progress"}, 150s);
    end_demo(run);
    ASSERT_TRUE(ended) << found("main", "failure") << run.seen();
    ASSERT_EQ(found("main", "failure"), "") << run.seen();
    EXPECT_EQ(found("main", "status"), "\"1 rollback versions are available.\"");
    EXPECT_NE(found("main", "progress").find("Downloading rollback archive... "), std::string::npos) << found("main", "progress");
    const auto saved = home / "Downloads" / artefact;
    EXPECT_NE(found("main", "done").find("Rollback archive saved to " + saved.string()), std::string::npos) << found("main", "done");
    EXPECT_EQ(std::filesystem::file_size(saved), 3000u);
    EXPECT_FALSE(std::filesystem::exists(opened) && std::filesystem::file_size(opened) > 0);
}

// The Spreader Builder on the demo run (spreader.js): a two-leg strategy contract made in the
// form through key events on its leg cells, renamed, then deleted after its question; the
// simulator records each body, byte for byte as the program sent it.
TEST_F(ManagedWindows, TheSpreaderBuilderCreatesRenamesAndDeletesAStrategyContract) {
    DemoRun run(folder.path(), {"login.js", "page_kit.js", "spreader.js"}, report());
    ASSERT_TRUE(run.serve_account());
    ProbeReport found(report());
    const bool ended = follow_main(run, found, "spreader", {"filled", "created", "deleted"}, 180s);
    const auto received = run.ask_simulator("/received");
    end_demo(run);
    ASSERT_TRUE(ended) << run.seen();
    ASSERT_EQ(found("main", "failure"), "") << run.seen();

    // The form as filled: its fields, and each leg as its table shows it (product, contract,
    // side, lots and support multipliers, mode).
    const auto filled = found("main", "filled");
    EXPECT_EQ(member_of(filled, "fields"), R"(["RP_SPREAD","2609","p1-p2","0.02","1","10"])") << filled;
    const auto date = [&](const std::string& key) { const auto text = member_of(filled, key); return text.substr(1, text.size() - 2); };
    const auto near = date("near"), far = date("far");
    EXPECT_NE(near, far) << filled;
    const auto legs = vozira_shared::json::parse(member_of(filled, "legs"));
    ASSERT_TRUE(legs && legs->get_if<vozira_shared::json::JsonArray>()) << filled;
    std::vector<std::string> shown;
    for (const auto& leg : *legs->get_if<vozira_shared::json::JsonArray>()) {
        std::string row;
        for (const auto* column : {"product", "contract", "side", "lots_multiplier", "support_multiplier", "mode"})
            row += member_of(vozira_shared::json::write_text(leg), column) + " ";
        shown.push_back(row);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{R"("KMX\\au" "KMX\\au\\)" + near + R"(" "Buy" "1" "1" "Passive" )",
                                               R"("KMX\\au" "KMX\\au\\)" + far + R"(" "Sell" "2" "2" "Active" )"}));

    EXPECT_EQ(found("main", "created"), compact(R"({"current":"RP_SPREAD\\2609","rows":["RP_SPREAD\\2609"],"tableTall":true})"));
    EXPECT_EQ(found("main", "renamed"), compact(R"(["RP_SPREAD_2\\2609"])"));
    EXPECT_EQ(found("main", "deleted"),
              compact(R"({"asked":"Delete Strategy ContractDelete STRATEGY\\RP_SPREAD_2\\2609? This cannot be undone.CancelDelete","rows":[]})"));

    const auto leg_bodies =
        R"({"leg_id":1,"exchange_name":"KMX","contract_name":"au","contract_date":")" + near +
        R"(","side":1,"lots_multiplier":1.0,"support_multiplier":1,"mode":1,"safe_depth":-1,"active_region":"-1","min_move":1,)"
        R"("tolerance":0,"time_al":-1,"stop_al":-1,"hedge_flag":0},{"leg_id":2,"exchange_name":"KMX","contract_name":"au","contract_date":")" +
        far +
        R"(","side":2,"lots_multiplier":2.0,"support_multiplier":2,"mode":0,"safe_depth":-1,"active_region":"0","min_move":1,)"
        R"("tolerance":-1,"time_al":-1,"stop_al":-1,"hedge_flag":0}])";
    const auto contract = [&](const std::string& name) {
        return R"({"contract_name":")" + name + R"(","contract_date":"2609","price_formula":"p1-p2","tick_size":0.02,"min_active_vol":1,)"
               R"("max_vol":"10","leg_contracts":[)" + leg_bodies + "}";
    };
    EXPECT_EQ(request_bodies(received, "/user/strategy/contract/create"), std::vector<std::string>{contract("RP_SPREAD")});
    EXPECT_EQ(request_bodies(received, "/user/strategy/contract/update"),
              std::vector<std::string>{R"({"original_contract_name":"RP_SPREAD","original_contract_date":"2609","modified_strategy_contract":)" +
                                       contract("RP_SPREAD_2") + "}"});
    EXPECT_EQ(request_bodies(received, "/user/strategy/contract/delete"),
              std::vector<std::string>{R"({"strategy_contracts":["STRATEGY\\RP_SPREAD_2\\2609"]})"});
}

// A finding that is a JSON text, as the text itself; empty when it is none.
std::string text_of(const std::string& finding) {
    const auto parsed = vozira_shared::json::parse(finding);
    const auto* text = parsed ? parsed->get_if<std::string>() : nullptr;
    return text ? *text : std::string();
}

// The commands the demo run's pages had answered, a line each: window and command.
std::string answered_commands(const DemoRun& run) {
    std::string text;
    for (const auto& call : run.answered_calls()) text += call.window + " " + call.command + "\n";
    return text;
}

// The lines of `text` that contain `part`.
std::string lines_naming(const std::string& text, std::string_view part) {
    std::string found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(part) != std::string::npos) found += line + "\n";
    return found;
}

// The depth screens on the demo run (depth.js): a depth window opened from a watchlist row
// shows the simulator's book under the title "Market Depth - <contract>", follows it and
// answers its five footer buttons, and takes the dark theme and Chinese from the main window;
// the horizontal grid of three contracts ticks and is released at the simulator once its
// layout is switched away; closing the depth window releases its depth and prices there.
TEST_F(ManagedWindows, TheDepthScreensFollowTheBookAndReleaseItWhenClosedOrSwitchedAway) {
    DemoRun run(folder.path(), {"login.js", "page_kit.js", "depth.js"}, report());
    ASSERT_TRUE(run.serve_account());
    ProbeReport found(report());
    const bool ended = follow(run, found, "depth",
                              {{"main", "gridTicking"}, {"ladder", "book"}, {"ladder", "footer"}, {"ladder", "lookChanged"}},
                              180s, [&] { return found.ended("main") && found.ended("ladder"); });
    const auto contract = text_of(found("main", "opened"));
    const auto title = "Market Depth - " + contract;
    const auto before_close = run.ask_simulator("/received");
    const bool titled = output_of("/usr/bin/wmctrl", {"-l"}).find(" " + title + "\n") != std::string::npos;
    vk_test::run_child("/usr/bin/wmctrl", {"-F", "-c", title});
    const auto released = [&](const std::string& event) { return contracts_under(run.ask_simulator("/received"), event).contains(contract); };
    const bool closed_released = eventually(
        [&] { return (run.seen(), released("user:md_price:unsubscribe:dom") && released("user:md_price:unsubscribe")); }, 30s);
    const auto windows_at_close = output_of("/usr/bin/wmctrl", {"-l"});
    const auto received = run.ask_simulator("/received");
    const auto demo_output = end_demo(run);
    ASSERT_TRUE(ended) << run.seen();
    ASSERT_EQ(found("main", "failure"), "") << run.seen();
    ASSERT_EQ(found("ladder", "failure"), "") << run.seen();

    // The depth window, titled with its contract, shows the simulator's book (up to ten
    // levels a side; a trade may have just taken one) at once.
    EXPECT_TRUE(titled) << output_of("/usr/bin/wmctrl", {"-l"});
    const auto book = found("ladder", "book");
    for (const auto* side : {"bids", "asks"}) {
        EXPECT_GE(std::stoi(member_of(book, side)), 5) << book;
        EXPECT_LE(std::stoi(member_of(book, side)), 10) << book;
    }
    EXPECT_EQ(text_of(member_of(book, "tab")), title) << book;
    EXPECT_GE(std::stoi(found("ladder", "ticks")), 4);

    // The footer: "All prices" fills every tick (10 for copper), "DOM only" lists only the
    // book's levels and the marked prices (last trade, open, high, low), "Static" and
    // "Centered" take turns, and "Reset" brings the best bid into view.
    const auto footer = found("ladder", "footer");
    EXPECT_EQ(member_of(footer, "allPrices"), compact(R"({"pressed":{"allPrices":"true","domOnly":"false","centered":"true","static":"false"},)"
                                                      R"("steps":[10],"rows":)" + member_of(member_of(footer, "allPrices"), "rows") + "}"))
        << footer;
    EXPECT_EQ(member_of(member_of(footer, "domOnly"), "pressed"), compact(R"({"allPrices":"false","domOnly":"true","centered":"true","static":"false"})"));
    // A mark moves with each price at once, its row with the next book: one row may be left
    // without a volume or a mark until then.
    EXPECT_LE(vozira_shared::json::parse(member_of(member_of(footer, "domOnly"), "unlisted"))->get_if<vozira_shared::json::JsonArray>()->size(), 1u)
        << footer;
    EXPECT_EQ(member_of(footer, "static"), compact(R"({"allPrices":"false","domOnly":"true","centered":"false","static":"true"})"));
    EXPECT_EQ(member_of(footer, "centered"), compact(R"({"allPrices":"false","domOnly":"true","centered":"true","static":"false"})"));
    EXPECT_EQ(member_of(member_of(footer, "reset"), "bestBidInView"), "true") << footer;
    const auto look = found("ladder", "lookChanged");
    EXPECT_EQ(member_of(look, "lang"), R"("zh-CN")") << look;
    EXPECT_EQ(text_of(member_of(look, "tab")), "市场深度 - " + contract) << look;

    // The horizontal grid: three gold contracts ticking, all released once its layout was left.
    const auto grid = found("main", "gridTicking");
    const auto changes = vozira_shared::json::parse(member_of(grid, "changes"));
    ASSERT_TRUE(changes && changes->get_if<vozira_shared::json::JsonArray>()) << grid;
    EXPECT_EQ(changes->get_if<vozira_shared::json::JsonArray>()->size(), 3u) << grid;
    std::set<std::string> gold;
    const auto dates = vozira_shared::json::parse(member_of(grid, "dates"));
    ASSERT_TRUE(dates && dates->get_if<vozira_shared::json::JsonArray>()) << grid;
    for (const auto& date : *dates->get_if<vozira_shared::json::JsonArray>()) gold.insert("KMX\\au\\" + *date.get_if<std::string>());
    ASSERT_EQ(gold.size(), 3u) << grid;
    for (const auto* event : {"user:md_price:subscribe:dom", "user:md_price:subscribe", "user:md_price:unsubscribe:dom", "user:md_price:unsubscribe"}) {
        const auto named = contracts_under(before_close, event);
        EXPECT_TRUE(std::ranges::includes(named, gold)) << event << " " << testing::PrintToString(named);
    }

    // The depth window's contract is held until the window closes, then released on both.
    EXPECT_FALSE(contracts_under(before_close, "user:md_price:unsubscribe:dom").contains(contract));
    EXPECT_TRUE(closed_released) << testing::PrintToString(contracts_under(received, "user:md_price:unsubscribe"))
                                 << "\nwindows at the close:\n" << windows_at_close << "commands answered:\n"
                                 << answered_commands(run) << "market-data actions the worker took:\n"
                                 << lines_naming(demo_output.out + demo_output.err, "market data action");
}

// Orders from the depth ladder on the demo run (ladder_orders.js), the simulator's market held
// still: a click on a bid sends one buy limit at its price, which the simulator records and
// whose working update shows as a badge; the badge dragged two rows down amends the order to
// that price, and a double click on it cancels it. The audit trail holds each request with the
// ladder as its entry point.
TEST_F(ManagedWindows, TheLadderPlacesMovesAndCancelsAnOrderFromItsCells) {
    DemoRun run(folder.path(), {"login.js", "page_kit.js", "ladder_orders.js"}, report());
    ASSERT_TRUE(run.serve_account());
    ASSERT_NE(run.ask_simulator("/settings", R"({"tick_rate":0})"), "");
    ProbeReport found(report());
    const bool ended = follow(run, found, "ladder-orders", {{"ladder", "placed"}, {"ladder", "moved"}, {"ladder", "cancelled"}}, 150s,
                              [&] { return found.ended("ladder"); });
    const auto received = run.ask_simulator("/received");
    end_demo(run);
    ASSERT_TRUE(ended) << run.seen();
    ASSERT_EQ(found("main", "failure"), "") << run.seen();
    ASSERT_EQ(found("ladder", "failure"), "") << run.seen();

    const auto placed = found("ladder", "placed");
    const auto moved = found("ladder", "moved");
    const auto price = member_of(placed, "price"), moved_to = member_of(moved, "price");
    EXPECT_EQ(member_of(placed, "badges"), compact(R"([["dom-)" + price + R"(","+L5"]])")) << placed;
    EXPECT_EQ(member_of(moved, "badges"), compact(R"([["dom-)" + moved_to + R"(","+L5"]])")) << moved;
    EXPECT_EQ(std::stod(price) - std::stod(moved_to), 20.0) << "two copper ticks down";
    EXPECT_EQ(member_of(found("ladder", "cancelled"), "bids"), "10");

    // One request of each kind reached the simulator, all for the same order.
    const auto data = [&](const std::string& event) {
        const auto frames = frames_holding(received, "\"" + event + "\"");
        EXPECT_EQ(frames.size(), 1u) << event;
        return frames.empty() ? std::string() : member_of(frames[0], "data");
    };
    const auto add = data("user:trade_order:outright:add"), amend = data("user:trade_order:outright:amend"),
               cancel = data("user:trade_order:outright:cancel");
    const auto order = member_of(add, "client_order_id");
    EXPECT_TRUE(text_of(order).starts_with(run.user + "|")) << add;
    EXPECT_EQ(member_of(add, "lots"), "5") << add;
    EXPECT_EQ(std::stod(member_of(add, "price1")), std::stod(price)) << add;
    EXPECT_EQ(member_of(amend, "client_order_id"), order) << amend;
    EXPECT_EQ(std::stod(member_of(amend, "price1")), std::stod(moved_to)) << amend;
    EXPECT_EQ(member_of(cancel, "client_order_id"), order) << cancel;

    // The trail: each request from the ladder, pending then sent.
    std::vector<std::string> trail;
    for (const auto& line : demo_audit_lines(folder.path()))
        if (line.find(R"("clientOrderId":)" + order) != std::string::npos && line.find(R"("source":"frontend")") != std::string::npos)
            trail.push_back(text_of(member_of(line, "action")) + " " + text_of(member_of(line, "status")) + " " +
                            text_of(member_of(line, "entryPoint")));
    EXPECT_EQ(trail, (std::vector<std::string>{"submit pending market_depth", "submit sent market_depth", "amend pending market_depth",
                                               "amend sent market_depth", "cancel pending market_depth", "cancel sent market_depth"}));
}

// What a pop-up changed on the screen: of the pixels in `box` (x, y, width, height on the
// screen), the share that differ from the blank screenshot, and the share that are black.
struct ScreenChange {
    double changed = 0;
    double black = 0;
};

ScreenChange screen_change(const std::string& blank, const std::string& shown, const std::vector<int>& box) {
    const auto file = [](const std::string& name) { return std::string(VK_SCREENSHOTS) + "/" + name + ".png"; };
    std::vector<std::string> args{"-c",
                                  "import sys, gi\n"
                                  "gi.require_version('GdkPixbuf', '2.0')\n"
                                  "from gi.repository import GdkPixbuf\n"
                                  "x, y, w, h = map(int, sys.argv[3:7])\n"
                                  "def pixels(path):\n"
                                  "    image = GdkPixbuf.Pixbuf.new_from_file(path)\n"
                                  "    data, stride, n = image.get_pixels(), image.get_rowstride(), image.get_n_channels()\n"
                                  "    return [tuple(data[r * stride + c * n:r * stride + c * n + 3]) for r in range(y, y + h) for c in range(x, x + w)]\n"
                                  "before, after = pixels(sys.argv[1]), pixels(sys.argv[2])\n"
                                  "changed = sum(a != b for a, b in zip(before, after)) / len(after)\n"
                                  "black = sum(max(p) <= 8 for p in after) / len(after)\n"
                                  "print(changed, black)\n",
                                  file(blank), file(shown)};
    for (int value : box) args.push_back(std::to_string(value));
    std::istringstream out(vk_test::run_child("/usr/bin/python3", args).out);
    ScreenChange change{-1, -1};
    out >> change.changed >> change.black;
    return change;
}

// The pop-ups a trader opens on the demo run (popups.js), on a screen without a compositor:
// the language menu, the depth window itself, its account drop-down and a footer button's
// tooltip. Each is photographed before it opens and once it has settled; in its box on the
// screen it must have drawn something over the blank picture, and be no black box. The
// program chooses how its pages are drawn, as on a trader's display: the test's own setting
// for the virtual display is taken away.
TEST_F(ManagedWindows, EachPopUpAndTheDepthWindowShowOnAScreenWithoutACompositor) {
    DemoRun run(folder.path(), {"login.js", "page_kit.js", "popups.js"}, report(),
                {{"WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt}});
    ASSERT_TRUE(run.serve_account());
    ProbeReport found(report());
    // Waits until `window` reports `check` (or fails, or the demo ends); the finding.
    const auto reported = [&](const std::string& window, const std::string& check) {
        eventually(
            [&] {
                run.seen();
                found.ended(window);  // reads what came since
                return !ProcProcessTable().is_running(run.process().pid()) || !found(window, check).empty() ||
                       !found("main", "failure").empty() || !found("ladder", "failure").empty();
            },
            150s);
        return found(window, check);
    };
    struct PopUp {
        std::string name, blank_window, window;
    };
    const PopUp pop_ups[] = {
        {"languageMenu", "main", "main"},
        {"popOut", "main", "ladder"},
        {"accountMenu", "ladder", "ladder"},
        {"tooltip", "ladder", "ladder"},
    };
    std::map<std::string, std::pair<std::string, ScreenChange>> seen;
    for (const auto& pop_up : pop_ups) {
        if (reported(pop_up.blank_window, pop_up.name + "-blank").empty()) break;
        screenshot("popups-" + pop_up.name + "-blank");
        run.serve_page(pop_up.name + "-blank.json", "true");
        const auto finding = reported(pop_up.window, pop_up.name);
        if (finding.empty()) break;
        const auto title = pop_up.window == "main" ? "main" : "Market Depth - " + text_of(found("main", "opened"));
        const auto origin = geometry(title);
        std::vector<int> box;
        for (const auto* key : {"x", "y", "width", "height"}) box.push_back(std::stoi(member_of(finding, key)));
        box[0] += origin[0];
        box[1] += origin[1];
        // The page has painted it; the display shows it a moment later on a busy machine.
        ScreenChange change;
        eventually(
            [&] {
                screenshot("popups-" + pop_up.name);
                change = screen_change("popups-" + pop_up.name + "-blank", "popups-" + pop_up.name, box);
                return change.changed >= 0.02;
            },
            15s);
        seen[pop_up.name] = {finding, change};
        run.serve_page(pop_up.name + ".json", "true");
    }
    const bool ended = eventually([&] { return (run.seen(), found.ended("ladder")); }, 60s);
    end_demo(run);
    ASSERT_TRUE(ended) << run.seen();
    ASSERT_EQ(found("main", "failure"), "") << run.seen();
    ASSERT_EQ(found("ladder", "failure"), "") << run.seen();
    for (const auto& pop_up : pop_ups) {
        ASSERT_TRUE(seen.contains(pop_up.name)) << pop_up.name;
        const auto& [finding, change] = seen[pop_up.name];
        EXPECT_GE(change.changed, 0.02) << pop_up.name << " drew nothing over the screen: " << finding;
        EXPECT_LE(change.black, 0.5) << pop_up.name << " is a black box: " << finding;
    }
    EXPECT_NE(member_of(seen["languageMenu"].first, "text").find("EN"), std::string::npos) << seen["languageMenu"].first;
    EXPECT_NE(member_of(seen["accountMenu"].first, "text").find("DEMO"), std::string::npos) << seen["accountMenu"].first;
    EXPECT_EQ(text_of(member_of(seen["tooltip"].first, "text")), "Reset") << seen["tooltip"].first;
}

// What the trader changed in the demo run stays: a panel added to the layout survives a
// restart and a switch to another workspace and back; a theme and a language chosen in
// "main" reach the window "second" at once and both come back after the restart.
TEST_F(ManagedWindows, ALayoutAndTheLookSurviveARestartAndAWorkspaceSwitch) {
    // The page script's phase, served to it; gives the report file of that phase's run.
    const auto phase_report = [&](const std::string& phase) {
        std::filesystem::create_directories(folder.path() / "pages");
        std::ofstream(folder.path() / "pages/phase.json") << R"({"phase":")" << phase << R"("})";
        return folder.path() / (phase + ".jsonl");
    };
    const auto reach = [](DemoRun& run, ProbeReport& found, const std::string& check) {
        ASSERT_TRUE(run.serve_account());
        const bool reached = eventually(
            [&] {
                run.seen();
                return (found.done(), found("main", check) != "" || found("main", "failure") != "");
            },
            90s);
        ASSERT_TRUE(reached) << run.seen();
    };
    const auto second_looks_changed = [](ProbeReport& found) {
        return eventually([&] { return (found.done(), found("second", "look")) == R"({"lang":"zh-CN","theme":"dark"})"; });
    };
    const auto panels_of = [](const std::string& finding) {
        auto parsed = vozira_shared::json::parse(finding);
        return parsed ? vozira_shared::json::write_text(*parsed->get_if<vozira_shared::json::JsonObject>()->find("panels"))
                      : std::string();
    };

    std::string added;
    {
        const auto report = phase_report("change");
        DemoRun run(folder.path(), {"login.js", "page_kit.js", "keeps.js"}, report);
        ProbeReport found(report);
        reach(run, found, "changed");
        EXPECT_EQ(found("main", "failure"), "");
        EXPECT_EQ(panels_of(found("main", "before")), R"(["dashboard"])");
        const auto changed = found("main", "changed");
        EXPECT_NE(changed.find(R"("look":{"lang":"zh-CN","theme":"dark"})"), std::string::npos) << changed;
        added = panels_of(changed);
        EXPECT_NE(added.find(R"("dashboard","panel_)"), std::string::npos) << added;
        // The other window follows at once.
        EXPECT_TRUE(second_looks_changed(found)) << found("second", "look");
        vk_test::run_child("/usr/bin/wmctrl", {"-F", "-c", "main"});
        EXPECT_EQ(run.process().finish(60s).exit_status, 0) << run.seen();
    }
    const auto report = phase_report("check");
    DemoRun run(folder.path(), {"login.js", "page_kit.js", "keeps.js"}, report);
    ProbeReport found(report);
    reach(run, found, "back");
    EXPECT_EQ(found("main", "failure"), "");
    EXPECT_EQ(found("main", "restored"), R"({"look":{"lang":"zh-CN","theme":"dark"},"panels":)" + added + "}");
    EXPECT_EQ(panels_of(found("main", "away")), R"(["dashboard"])");
    EXPECT_EQ(panels_of(found("main", "back")), added);
    EXPECT_TRUE(second_looks_changed(found)) << found("second", "look");
    vk_test::run_child("/usr/bin/wmctrl", {"-F", "-c", "main"});
    EXPECT_EQ(run.process().finish(60s).exit_status, 0) << run.seen();
}

// A guide folder for VOZIRA_USER_GUIDES_ROOT: guides of every scope, and two added once the
// reader has listed them (guides.js waits for added.json).
class GuideFolder {
public:
    explicit GuideFolder(std::filesystem::path root) : root_(std::move(root)) {
        write("en/desk-basics.md", "Desk Basics", "**Mode Scope:** Shared",
              "Read [the rules](https://example.com/rules), not [this](kelvo://app/main).");
        write("en/zelk-notes.md", "Zelk Notes", "**Mode Scope:** Zelk");
        write("en/vj-notes.md", "VJ Notes", "**Mode Scope:** VJ");
        write("en/terminal-keys.md", "Terminal Keys", "**Terminal Scope:** Terminal");
        write("en/orders/desktop-tickets.md", "Desktop Tickets", "**Terminal Scope:** Desktop");
        write("zh/desk-basics.md", "柜台基础", "**Mode Scope:** Shared");
    }

    // Adds a guide for both modes and one for operators, and tells the page.
    void add(const std::function<void(const std::string&, const std::string&)>& serve_page) const {
        write("en/added-later.md", "Added Later", "**Mode Scope:** VJ, Zelk");
        write("en/staff-runbook.md", "Staff Runbook", "**Audience:** Operators");
        serve_page("added.json", "true");
    }

    std::string root() const { return root_.string(); }

private:
    void write(const std::string& path, const std::string& title, const std::string& fields,
               const std::string& body = "Text.") const {
        std::filesystem::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path) << "# " << title << "\n\n> **Version:** 1 &nbsp;|&nbsp; **Last Verified:** 2026-06-01"
                                    << " &nbsp;|&nbsp; " << fields << "\n\n---\n\n" << body << "\n";
    }

    std::filesystem::path root_;
};

// What guides.js reports of the link it clicked in "Desk Basics".
const std::string clicked_guide_link =
    R"({"href":"https://example.com/rules","links":1,"rel":"noopener noreferrer",)"
    R"("stillHere":"kelvo://app/main","target":"_blank","verified":"Last Verified: 2026-06-01"})";

// The guide reader on the demo run (guides.js), mode zelk on the desktop variant: it lists
// the folder's shared, Zelk and desktop guides and hides the VJ-only and terminal-only ones;
// a guide added to the folder shows after "Refresh Guides" without a rebuild, one for
// operators never; a clicked link goes to the system opener and opens no window.
TEST_F(ManagedWindows, TheGuideReaderListsTheFolderGuidesOfItsModeAndHandsLinksToTheOpener) {
    const GuideFolder guides(folder.path() / "docs/user-guides");
    const auto opener_log = folder.path() / "opened.txt";
    DemoRun run(folder.path(), {"login.js", "page_kit.js", "guides.js"}, report(),
                {{"VOZIRA_USER_GUIDES_ROOT", guides.root()}, {"VOZIRA_KELVO_OPENER_LOG", opener_log.string()}});
    ASSERT_TRUE(run.serve_account());
    ProbeReport found(report());
    const bool listed = follow_main(run, found, "guides", {"listed"}, 150s, "listed");
    if (listed) guides.add([&](const std::string& name, const std::string& text) { run.serve_page(name, text); });
    const bool ended = listed && follow_main(run, found, "guides", {"refreshed"}, 120s);
    const auto windows = output_of("/usr/bin/wmctrl", {"-l"});
    end_demo(run);
    ASSERT_TRUE(ended) << found("main", "failure") << run.seen();
    ASSERT_EQ(found("main", "failure"), "") << run.seen();

    // General first, then Orders; each by title.
    EXPECT_EQ(found("main", "listed"), compact(R"(["Desk Basics","Zelk Notes","Desktop Tickets"])"));
    EXPECT_EQ(found("main", "refreshed"), compact(R"(["Added Later","Desk Basics","Zelk Notes","Desktop Tickets"])"));
    EXPECT_EQ(found("main", "clicked"), compact(clicked_guide_link));
    EXPECT_EQ(lines_of(opener_log), std::vector<std::string>{"https://example.com/rules"});
    // The main window is the program's only window.
    EXPECT_TRUE(windows.ends_with(" main\n")) << windows;
    EXPECT_EQ(std::ranges::count(windows, '\n'), 1) << windows;
}

// The same reader in mode vj (signed in locally): the folder's shared, VJ and desktop guides.
TEST_F(HookedProgram, TheGuideReaderOfModeVjListsTheSharedAndVjGuides) {
    const GuideFolder guides(folder.path() / "docs/user-guides");
    const auto pages = folder.path() / "pages";
    std::filesystem::create_directories(pages);
    const auto script = folder.path() / "page-script.js";
    {
        std::ofstream out(script);
        for (const char* part : {"local_login.js", "page_kit.js", "guides.js"})
            out << std::ifstream(std::string(VK_SHELL_PAGES) + "/" + part).rdbuf() << "\n;\n";
    }
    const auto opener_log = folder.path() / "opened.txt";
    auto program = start(VK_TESTHOST, {{"VOZIRA_KELVO_TEST_SCRIPT", script.string()},
                                       {"VOZIRA_KELVO_TEST_PAGES", pages.string()},
                                       {"VOZIRA_KELVO_TEST_REPORT", report().string()},
                                       {"VOZIRA_KELVO_MODE", "vj"},
                                       {"VOZIRA_USER_GUIDES_ROOT", guides.root()},
                                       {"VOZIRA_KELVO_OPENER_LOG", opener_log.string()}});
    ProbeReport found(report());
    const auto reported = [&](const std::string& check) {
        return eventually([&] { return (found.done(), found("main", check) != "" || found("main", "failure") != ""); }, 120s);
    };
    const bool listed = reported("listed") && found("main", "failure").empty();
    if (listed) guides.add([&](const std::string& name, const std::string& text) { serve_file(pages, name, text); });
    const bool ended = listed && reported("done");
    terminate_all();
    const auto output = program->finish(20s);
    ASSERT_TRUE(ended) << found("login", "failure") << found("main", "failure") << ending_of(output);
    EXPECT_EQ(found("main", "failure"), "");
    EXPECT_EQ(found("main", "listed"), compact(R"(["Desk Basics","VJ Notes","Desktop Tickets"])"));
    EXPECT_EQ(found("main", "refreshed"), compact(R"(["Added Later","Desk Basics","VJ Notes","Desktop Tickets"])"));
    EXPECT_EQ(found("main", "clicked"), compact(clicked_guide_link));
    EXPECT_EQ(lines_of(opener_log), std::vector<std::string>{"https://example.com/rules"});
}

// The real program's windows holding market-data subscriptions at a worker this test
// answers as: the login window opens one window, whose page (market_data.js) subscribes
// once the worker listens.
class MarketDataWindows : public ManagedWindows {
protected:
    static inline const std::string price_subject = "mktdata.subscribe.req";
    static inline const std::string depth_subject = "mktdata-dom.subscribe.req";

    // Starts the program, its login window to open `label` at `url`, and the worker's
    // price and depth subscription subjects, each request answered with success.
    void start_opening(const std::string& label, const std::string& url) {
        stand_in_worker();
        std::filesystem::create_directories(pages());
        serve("open.json", R"({"label":")" + label + R"(","url":")" + url + R"("})");
        program = start(VK_TESTHOST, {{"VOZIRA_KELVO_TEST_SCRIPT", std::string(VK_SHELL_PAGES) + "/market_data.js"},
                                      {"VOZIRA_KELVO_TEST_REPORT", report().string()},
                                      {"VOZIRA_KELVO_TEST_PAGES", pages().string()}});
        vozira_shared::nats::ClientOptions options;
        ASSERT_TRUE(worker_bus_access(options));
        worker = std::make_unique<vk_test::FakeAdapterWorker>(
            bus, vk_test::zelk_subject_prefix,
            std::map<std::string, vk_test::Reply>{{price_subject, std::string(vk_test::plain_ack)},
                                                  {depth_subject, std::string(vk_test::plain_ack)}},
            options);
        serve("worker.json", "true");
    }

    // Waits for the window's report `check` (or its failure) and returns it.
    std::string reported(ProbeReport& found, const std::string& window, const std::string& check) const {
        eventually([&] { return (found.done(), found(window, check) != "" || found(window, "failure") != ""); }, 60s);
        return found(window, check) != "" ? found(window, check) : "failure: " + found(window, "failure");
    }

    // Ends the program; what it logged.
    std::string finish() {
        terminate_all();
        const auto output = program->finish(20s);
        EXPECT_EQ(output.exit_status, 0) << ending_of(output);
        return output.out;
    }

    // The body of a market-data action, as the program writes it.
    static std::string action(const std::string& kind, const std::string& source, const std::string& symbols) {
        return R"({"service":"vozira-kelvo","action":")" + kind + R"(","source_id":")" + source + R"(","symbols":)" +
               symbols + "}";
    }

    std::unique_ptr<vk_test::ChildProcess> program;
    std::unique_ptr<vk_test::FakeAdapterWorker> worker;

private:
    std::filesystem::path pages() const { return folder.path() / "pages"; }
    void serve(const std::string& name, const std::string& text) const { serve_file(pages(), name, text); }
};

// Closing a depth pop-out from its title bar releases each of its sources at the worker:
// one "reset" per source on the price subject and on the depth subject.
TEST_F(MarketDataWindows, ClosingADepthPopOutResetsEachOfItsSourcesOnBothSubjects) {
    start_opening("ladder", "/popup");
    ProbeReport found(report());
    ASSERT_EQ(reported(found, "ladder", "subscribed"), compact(R"([{"result":"success"},{"result":"success"},)"
                                                               R"({"result":"success"},{"result":"success"}])"));
    vk_test::run_child("/usr/bin/wmctrl", {"-F", "-c", "ladder"});
    const auto resets = [&](const std::string& subject) {
        return std::ranges::count_if(worker->bodies(subject),
                                     [](const std::string& body) { return body.find(R"("action":"reset")") != std::string::npos; });
    };
    EXPECT_TRUE(eventually([&] { return resets(price_subject) == 2 && resets(depth_subject) == 2; }));
    const auto log = finish();
    EXPECT_NE(log.find("[event] 🧹 destroyed: ladder"), std::string::npos);
    // The sources reset in no particular order.
    const auto sorted_resets = [&](const std::string& subject) {
        auto bodies = worker->bodies(subject);
        if (bodies.size() > 2) std::sort(bodies.begin() + 2, bodies.end());
        return bodies;
    };
    // On each subject: the second panel's "sub" carries only the symbol new to the worker.
    const std::vector<std::string> expected{action("sub", "window:ladder:dom:p1", R"(["CU2612"])"),
                                            action("sub", "window:ladder:dom:p2", R"(["AL2612"])"),
                                            action("reset", "window:ladder:dom:p1", "[]"),
                                            action("reset", "window:ladder:dom:p2", "[]")};
    EXPECT_EQ(sorted_resets(price_subject), expected);
    EXPECT_EQ(sorted_resets(depth_subject), expected);
}

// A workspace switch releases the main window's sources before it answers, so the page
// that then reloads under the new workspace subscribes anew: "sub", "reset", "sub" on
// each subject. Released after the reload, the symbol would stay counted for a page that
// no longer shows it, and the new page's subscription would send nothing.
TEST_F(MarketDataWindows, AWorkspaceSwitchReleasesTheMainWindowsSourcesBeforeItsPageReloads) {
    start_opening("main", "/main");
    ProbeReport found(report());
    const auto both = compact(R"([{"result":"success"},{"result":"success"}])");
    ASSERT_EQ(reported(found, "main", "resubscribed"), both);
    EXPECT_EQ(found("main", "subscribed"), both);
    EXPECT_EQ(found("main", "switch"), compact(R"({"result":{"workspaceId":"desk","isActive":true}})"));
    const auto log = finish();
    expect_in_order(log, {"[workspace] Switched to workspace 'desk'"});
    const std::vector<std::string> expected{action("sub", "window:main:dom:p1", R"(["CU2612"])"),
                                            action("reset", "window:main:dom:p1", "[]"),
                                            action("sub", "window:main:dom:p1", R"(["CU2612"])")};
    EXPECT_EQ(worker->bodies(price_subject), expected);
    EXPECT_EQ(worker->bodies(depth_subject), expected);
}

// Every desktop program whose environment names `folder`: relaunched instances are no
// children of the test.
std::vector<pid_t> programs_using(const std::filesystem::path& folder) {
    std::vector<pid_t> found;
    for (const auto& p : ProcProcessTable().snapshot()) {
        if (!is_desktop_program(p)) continue;
        std::ifstream environ_file("/proc/" + std::to_string(p.pid) + "/environ", std::ios::binary);
        const std::string environ_text((std::istreambuf_iterator<char>(environ_file)), {});
        if (environ_text.find(folder.string()) != std::string::npos) found.push_back(p.pid);
    }
    return found;
}

TEST_F(HookedProgram, RelaunchReleasesTheServerBeforeTheNewInstanceStarts) {
    const auto report_file = report();
    const auto script = folder.path() / "relaunch.js";
    std::filesystem::copy_file(std::string(VK_SHELL_PAGES) + "/relaunch.js", script);
    auto program = start(VK_TESTHOST, {{"VOZIRA_KELVO_TEST_SCRIPT", script.string()},
                                      {"VOZIRA_KELVO_TEST_REPORT", report_file.string()}});
    ASSERT_TRUE(eventually([&] { return !lines_of(report_file).empty(); }, 30s));
    std::filesystem::remove(script);  // the next instance runs without it, and stays
    const pid_t first = our_programs().at(0).pid;

    // The new instance can only start its own server once the first one's is gone.
    const auto relaunched = [&] {
        const auto servers = our_servers();
        return servers.size() == 1 && servers[0].parent_pid != first && login_window_visible();
    };
    const bool started = eventually(relaunched, 30s);
    const auto our_server_parent = started ? our_servers().at(0).parent_pid.value_or(0) : 0;
    const auto others = programs_using(folder.path());
    for (pid_t pid : others) ::kill(pid, SIGTERM);
    // The new instance shares the first one's output, which ends when both have ended.
    const auto output = program->finish(20s);
    EXPECT_TRUE(started) << output.out << output.err;
    EXPECT_EQ(output.exit_status, 0) << ending_of(output);
    EXPECT_EQ(others, (std::vector<pid_t>{our_server_parent}));
    EXPECT_TRUE(eventually([&] { return our_servers().empty(); }, 10s));
}

}  // namespace
