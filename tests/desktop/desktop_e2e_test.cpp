// The real desktop program under Xvfb (the test itself runs inside xvfb-run). It needs the
// fixed ports 4222 and 8222: ctest runs these cases one at a time, and they are skipped
// when another program holds either port.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "desktop/infra/nats_manager/nats_probe.hpp"
#include "desktop/infra/nats_manager/process_table.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/support/child_process.hpp"

namespace {

using namespace std::chrono_literals;
using vozira_kelvo::infra::nats_manager::is_port_accepting;
using vozira_kelvo::infra::nats_manager::ProcessInfo;
using vozira_kelvo::infra::nats_manager::ProcProcessTable;

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 20s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

std::vector<ProcessInfo> processes_where(auto predicate) {
    std::vector<ProcessInfo> found;
    for (auto& p : ProcProcessTable().snapshot())
        if (predicate(p)) found.push_back(std::move(p));
    return found;
}

bool login_window_visible() {
    return vk_test::run_child("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^Vozira Kelvo$"}).exit_status == 0;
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
        return processes_where([](const ProcessInfo& p) { return p.parent_pid == ::getpid() && p.name == "vozira-kelvo"; });
    }

    static void terminate_all() {
        for (const auto& p : our_programs()) ::kill(p.pid, SIGTERM);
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
    ASSERT_TRUE(eventually(login_window_visible));
    const auto servers = our_servers();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].parent_pid, our_programs().at(0).pid);
    EXPECT_TRUE(is_port_accepting(4222));

    terminate_all();
    const auto output = program->finish(20s);
    EXPECT_EQ(output.exit_status, 0) << output.err;
    expect_in_order(output.out, {"🚀 [bootstrap] Starting app bootstrap sequence...",
                                 "[NATS] Starting embedded nats-server from " + (folder.path() / "res/bin/nats-server").string(),
                                 "[NATS] Embedded nats-server is accepting connections.",
                                 "🔧 [bootstrap] Registering global states...",
                                 "💾 [bootstrap] Hydrating from persisted repos...", "🟢 Loaded mode: zelk (zelk)",
                                 "🪟 [bootstrap] Building initial windows...", "✅ [bootstrap] Initial windows created.",
                                 "✅ [bootstrap] App bootstrap completed successfully.",
                                 "[AppExit] Exit requested. Stopping all broker workers...",
                                 "[AppExit] Greeks work queue stopped.", "[event] 🧹 destroyed: login"});
    EXPECT_EQ(output.out.find("Initial connection to embedded server failed"), std::string::npos);
    EXPECT_TRUE(our_servers().empty());
    EXPECT_FALSE(is_port_accepting(4222));

    // The token protects the bus and stays out of the output.
    std::ifstream config(config_path());
    std::string text((std::istreambuf_iterator<char>(config)), {});
    const auto token_at = text.find("token: \"");
    ASSERT_NE(token_at, std::string::npos);
    const auto token = text.substr(token_at + 8, 64);
    EXPECT_EQ(output.out.find(token), std::string::npos);
    EXPECT_EQ(output.err.find(token), std::string::npos);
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
    ASSERT_TRUE(eventually(login_window_visible));
    const auto server = our_servers();
    ASSERT_EQ(server.size(), 1u);

    auto second = start()->finish(30s);
    EXPECT_NE(second.exit_status, 0);
    EXPECT_NE(second.err.find("NT0002.portUnavailable"), std::string::npos) << second.err;
    EXPECT_EQ(our_servers().at(0).pid, server[0].pid);

    terminate_all();
    EXPECT_EQ(first->finish(20s).exit_status, 0);
    EXPECT_TRUE(our_servers().empty());
}

TEST_F(DesktopProgram, WithoutServerExecutableRunsDisconnected) {
    // A copy of the program in a folder without bin/, and a resource folder without it too.
    std::filesystem::remove(folder.path() / "res/bin/nats-server");
    std::filesystem::create_directories(folder.path() / "exe");
    const auto copy = folder.path() / "exe/vozira-kelvo";
    std::filesystem::copy_file(VK_DESKTOP, copy);

    auto program = start(copy.string());
    ASSERT_TRUE(eventually(login_window_visible, 30s));
    terminate_all();
    const auto output = program->finish(20s);
    EXPECT_EQ(output.exit_status, 0) << output.err;
    expect_in_order(output.out, {"[NATS] Bundled nats-server binary not found. Skipping embedded broker startup.",
                                 "[NATS] Initial connection to embedded server failed: [NT0003] ",
                                 ". Operating in disconnected mode.", "✅ [bootstrap] App bootstrap completed successfully."});
}

}  // namespace
