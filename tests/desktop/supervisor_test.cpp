#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "desktop/infra/nats_manager/nats_supervisor.hpp"
#include "tests/desktop/fake_process_table.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace vozira_kelvo::infra::nats_manager;
using vozira_kelvo::app::AppPaths;

NatsWaits no_waits() {
    return NatsWaits{[] { return false; }, 0, [](std::chrono::milliseconds) {}, [] { return std::chrono::steady_clock::now(); }};
}

// The process's working folder and PATH for one test, put back after it.
class ScopedLaunch {
public:
    ScopedLaunch(const std::filesystem::path& folder, const char* search_path)
        : cwd_(std::filesystem::current_path()), path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        std::filesystem::current_path(folder);
        ::setenv("PATH", search_path, 1);
    }
    ~ScopedLaunch() {
        std::filesystem::current_path(cwd_);
        ::setenv("PATH", path_.c_str(), 1);
    }

private:
    std::filesystem::path cwd_;
    std::string path_;
};

TEST(NatsServerSearch, CandidatesInOrderBesideTheProgramThenOnTheSearchPath) {
    const AppPaths paths{"/opt/vk/vozira-kelvo", "/usr/share/vk", std::nullopt, std::nullopt};
    EXPECT_EQ(nats_server_candidates(paths, "/usr/bin::bin:./x:/opt/tools/"),
              (std::vector<std::filesystem::path>{"/usr/share/vk/bin/nats-server", "/usr/share/vk/resources/bin/nats-server",
                                                  "/opt/vk/bin/nats-server", "/opt/vk/resources/bin/nats-server",
                                                  "/usr/bin/nats-server", "/opt/tools/nats-server"}))
        << "empty and relative entries name the working folder";
    EXPECT_TRUE(nats_server_candidates(AppPaths{}, "").empty());
}

TEST(NatsServerSearch, FirstExistingCandidateWinsAndDanglingLinksDoNot) {
    vk_test::TempFolder folder;
    const AppPaths paths{folder.path() / "exe/vozira-kelvo", folder.path() / "res", std::nullopt, std::nullopt};
    ScopedLaunch launch(folder.path(), (folder.path() / "tools").c_str());
    folder.write("bin/nats-server", "");
    folder.write("resources/bin/nats-server", "");
    EXPECT_EQ(find_nats_server(paths), std::nullopt) << "never the one in the folder the program is started from";
    folder.write("tools/nats-server", "");
    EXPECT_EQ(find_nats_server(paths), folder.path() / "tools/nats-server");
    std::filesystem::create_directories(folder.path() / "res/bin");
    std::filesystem::create_symlink(folder.path() / "missing", folder.path() / "res/bin/nats-server");
    folder.write("exe/resources/bin/nats-server", "");
    EXPECT_EQ(find_nats_server(paths), folder.path() / "exe/resources/bin/nats-server");
    folder.write("res/resources/bin/nats-server", "");
    EXPECT_EQ(find_nats_server(paths), folder.path() / "res/resources/bin/nats-server");
}

TEST(NatsSupervisorTest, NoExecutableMeansNoServerAndNothingExamined) {
    vk_test::TempFolder folder;
    NatsSupervisor supervisor(folder.path() / "nats.conf");
    vk_test::FakeProcessTable table;
    table.processes = {{201, 1, "nats-server", {"nats-server", "-c", (folder.path() / "nats.conf").string()}}};
    const AppPaths paths{folder.path() / "exe/vozira-kelvo", folder.path() / "res", std::nullopt, std::nullopt};
    std::optional<ScopedLaunch> launch(std::in_place, folder.path(), "");
    auto result = supervisor.spawn_if_available(paths, "name", table, no_waits());
    launch.reset();
    EXPECT_TRUE(result);
    EXPECT_TRUE(table.killed.empty());
    EXPECT_EQ(supervisor.server_pid(), std::nullopt);
}

TEST(NatsSupervisorTest, CandidateThatIsAFolderFailsToStart) {
    vk_test::TempFolder folder;
    std::filesystem::create_directories(folder.path() / "res/bin/nats-server");
    NatsSupervisor supervisor(folder.path() / "nats.conf");
    vk_test::FakeProcessTable table;
    auto result = supervisor.spawn_if_available({folder.path() / "exe/x", folder.path() / "res", std::nullopt, std::nullopt}, "name",
                                                table, no_waits());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error_code, "NT0002");
    EXPECT_EQ(result.error().error_msg, "Failed to start embedded NATS server: Permission denied");
}

TEST(NatsSupervisorTest, ClientPortAlreadyTakenStartsNothing) {
    vk_test::TempFolder folder;
    folder.write("res/bin/nats-server", "");
    NatsSupervisor supervisor(folder.path() / "nats.conf");
    vk_test::FakeProcessTable table;
    auto waits = no_waits();
    waits.client_port_accepting = [] { return true; };
    auto result = supervisor.spawn_if_available({folder.path() / "exe/x", folder.path() / "res", std::nullopt, std::nullopt}, "name",
                                                table, waits);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error_key, "NT0002.portUnavailable");
}

// Real processes: one that ends at once, and a program that cannot be started.
TEST(ServerProcessTest, EarlyExitIsSeenAndMissingProgramFailsToStart) {
    vk_test::TempFolder folder;
    auto exits = ServerProcess::spawn("/bin/false", folder.path() / "x", folder.path() / "err.log");
    ASSERT_TRUE(exits) << exits.error();
    std::optional<std::string> status;
    for (int i = 0; i < 500 && !status; ++i) {
        status = *(*exits)->try_wait_status_text();
        if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(status, "exit status: 1");

    auto missing = ServerProcess::spawn(folder.path() / "absent", folder.path() / "x", folder.path() / "err.log");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

// A port nothing listens on right now, other than `besides`. It is drawn below the range
// the kernel hands out for port 0 and for outgoing connections (32768 and up by default):
// a port from that range is soon some other test's socket, and the server started on it
// a moment later exits at once.
std::uint16_t free_port(std::uint16_t besides = 0) {
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> below_ephemeral(20000, 32000);
    for (;;) {
        const auto port = static_cast<std::uint16_t>(below_ephemeral(random));
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (bound && port != besides) return port;
    }
}

// A real server on free ports, watched by its supervisor: its deaths and restarts as the
// supervisor reports them.
class WatchedServer : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder.path() / "res/bin");
        std::filesystem::create_symlink(VK_NATS_SERVER, folder.path() / "res/bin/nats-server");
        folder.write("nats.conf", "server_name: \"vk-watched\"\nlisten: 127.0.0.1:" + std::to_string(port) +
                                      "\nhttp: 127.0.0.1:" + std::to_string(monitor_port) + "\n");
        start();
    }

    void start() {
        supervisor = std::make_unique<NatsSupervisor>(folder.path() / "nats.conf", [this](BusServerState state) {
            std::lock_guard lock(mutex);
            states.push_back(state);
        });
        waits = NatsWaits::real();
        waits.client_port_accepting = [this] { return port_taken || is_port_accepting(port); };
        waits.monitor_port = monitor_port;
        vk_test::FakeProcessTable table;
        auto started = supervisor->spawn_if_available({folder.path() / "exe/x", folder.path() / "res", std::nullopt, std::nullopt},
                                                      "vk-watched", table, waits);
        ASSERT_TRUE(started) << started.error();
    }

    std::vector<BusServerState> reported() {
        std::lock_guard lock(mutex);
        return states;
    }

    // Kills the running server and waits for the supervisor's answer.
    pid_t kill_server(std::size_t reports_expected) {
        const pid_t pid = supervisor->server_pid().value_or(0);
        EXPECT_GT(pid, 0);
        if (pid > 0) ::kill(pid, SIGKILL);  // never 0: that would signal the test's own group
        EXPECT_TRUE(vk_test::eventually([&] { return reported().size() >= reports_expected; }, std::chrono::seconds(2)));
        return pid;
    }

    vk_test::TempFolder folder;
    std::uint16_t port = free_port(), monitor_port = free_port(port);
    std::atomic<bool> port_taken = false;
    NatsWaits waits = NatsWaits::real();
    std::mutex mutex;
    std::vector<BusServerState> states;
    std::unique_ptr<NatsSupervisor> supervisor;
};

TEST_F(WatchedServer, AKilledServerIsReapedAndRestartedWithinTwoSeconds) {
    const pid_t first = kill_server(2);
    EXPECT_EQ(reported(), (std::vector<BusServerState>{BusServerState::died, BusServerState::restarted}));
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(first)));  // reaped: no zombie left
    const auto second = supervisor->server_pid();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, first);
    EXPECT_TRUE(is_port_accepting(port));

    // Releasing the supervisor kills the restarted server too.
    supervisor.reset();
    EXPECT_FALSE(is_port_accepting(port));
}

// The program starts its server from a task whose thread ends with the async runtime,
// before the states that hear of the server are released: the server stays up, and no
// death is reported, until its supervisor goes.
TEST_F(WatchedServer, TheServerOutlivesTheThreadThatStartedIt) {
    supervisor.reset();
    ASSERT_TRUE(vk_test::eventually([&] { return !is_port_accepting(port); }, std::chrono::seconds(5)));
    std::thread([this] { start(); }).join();
    const auto pid = supervisor->server_pid();
    ASSERT_TRUE(pid);
    // A server tied to the ended thread would be killed within a moment of its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(reported().empty());
    EXPECT_EQ(supervisor->server_pid(), pid);
    EXPECT_TRUE(is_port_accepting(port));
}

TEST_F(WatchedServer, AServerThatKeepsDyingStaysDown) {
    for (int restart = 1; restart <= restart_limit; ++restart) kill_server(2 * static_cast<std::size_t>(restart));
    kill_server(2 * restart_limit + 2);
    EXPECT_EQ(reported().back(), BusServerState::given_up);
    EXPECT_EQ(supervisor->server_pid(), std::nullopt);
}

// The program stops the reports as it exits: a death after that is still handled (the
// server restarted), but the listener, whose states are being released, hears nothing.
TEST_F(WatchedServer, AfterTheReportsStopADeathIsHandledUnheard) {
    supervisor->stop_reporting();
    const auto running = supervisor->server_pid();
    ASSERT_TRUE(running);
    const pid_t first = *running;
    ::kill(first, SIGKILL);
    EXPECT_TRUE(vk_test::eventually([&] { return supervisor->server_pid().value_or(first) != first; }, std::chrono::seconds(2)));
    EXPECT_TRUE(reported().empty());
}

// A report already running when the reports stop is waited for: once stop_reporting has
// returned, no call of the listener is left that could reach a released state.
TEST(NatsSupervisorReports, StoppingWaitsForTheReportInProgress) {
    vk_test::TempFolder folder;
    std::filesystem::create_directories(folder.path() / "res/bin");
    std::filesystem::create_symlink(VK_NATS_SERVER, folder.path() / "res/bin/nats-server");
    const auto port = free_port(), monitor_port = free_port(port);
    folder.write("nats.conf", "server_name: \"vk-held\"\nlisten: 127.0.0.1:" + std::to_string(port) +
                                  "\nhttp: 127.0.0.1:" + std::to_string(monitor_port) + "\n");
    std::promise<void> reporting, go_on;
    std::atomic<int> reports = 0, reports_after_stop = 0;
    std::atomic<bool> stopped = false;
    auto listener = [&, held = go_on.get_future().share()](BusServerState) {
        if (stopped) ++reports_after_stop;
        if (reports++ == 0) {
            reporting.set_value();
            held.wait();
        }
    };
    auto supervisor = std::make_unique<NatsSupervisor>(folder.path() / "nats.conf", listener);
    auto waits = NatsWaits::real();
    waits.client_port_accepting = [&] { return is_port_accepting(port); };
    waits.monitor_port = monitor_port;
    vk_test::FakeProcessTable table;
    ASSERT_TRUE(supervisor->spawn_if_available({folder.path() / "exe/x", folder.path() / "res", std::nullopt, std::nullopt},
                                              "vk-held", table, waits));
    const auto running = supervisor->server_pid();
    ASSERT_TRUE(running);
    ::kill(*running, SIGKILL);
    reporting.get_future().wait();  // the death's report is running

    std::thread stopper([&] {
        supervisor->stop_reporting();
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(stopped);
    go_on.set_value();
    stopper.join();
    EXPECT_TRUE(stopped);
    // The restart that follows the death goes unheard, whenever it ends: releasing the
    // supervisor waits for its watcher.
    supervisor.reset();
    EXPECT_EQ(reports_after_stop, 0);
}

// The server's port taken by another program once it died: no server of ours beside it.
TEST_F(WatchedServer, APortTakenAfterTheDeathIsNotFoughtFor) {
    port_taken = true;
    kill_server(2);
    EXPECT_EQ(reported(), (std::vector<BusServerState>{BusServerState::died, BusServerState::given_up}));
    EXPECT_EQ(supervisor->server_pid(), std::nullopt);
}

}  // namespace
