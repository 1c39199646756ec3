#include <gtest/gtest.h>

#include "desktop/infra/nats_manager/nats_supervisor.hpp"
#include "tests/desktop/fake_process_table.hpp"
#include "tests/desktop/temp_folder.hpp"

namespace {

using namespace vozira_kelvo::infra::nats_manager;
using vozira_kelvo::app::AppPaths;

NatsWaits no_waits() {
    return NatsWaits{[] { return false; }, 0, [](std::chrono::milliseconds) {}, [] { return std::chrono::steady_clock::now(); }};
}

TEST(NatsServerSearch, CandidatesInOrder) {
    const AppPaths paths{"/opt/vk/vozira-kelvo", "/usr/share/vk", std::nullopt};
    EXPECT_EQ(nats_server_candidates(paths),
              (std::vector<std::filesystem::path>{"/usr/share/vk/bin/nats-server", "/usr/share/vk/resources/bin/nats-server",
                                                  "/opt/vk/bin/nats-server", "/opt/vk/resources/bin/nats-server",
                                                  "bin/nats-server", "resources/bin/nats-server"}));
    EXPECT_EQ(nats_server_candidates(AppPaths{}).size(), 2u);
}

TEST(NatsServerSearch, FirstExistingCandidateWinsAndDanglingLinksDoNot) {
    vk_test::TempFolder folder;
    const AppPaths paths{folder.path() / "exe/vozira-kelvo", folder.path() / "res", std::nullopt};
    EXPECT_EQ(find_nats_server(paths), std::nullopt);
    std::filesystem::create_directories(folder.path() / "res/bin");
    std::filesystem::create_symlink(folder.path() / "missing", folder.path() / "res/bin/nats-server");
    folder.write("res/resources/bin/nats-server", "");
    EXPECT_EQ(find_nats_server(paths), folder.path() / "res/resources/bin/nats-server");
}

TEST(NatsSupervisorTest, NoExecutableMeansNoServerAndNothingExamined) {
    vk_test::TempFolder folder;
    NatsSupervisor supervisor(folder.path() / "nats.conf");
    vk_test::FakeProcessTable table;
    table.processes = {{201, 1, "nats-server", {"nats-server", "-c", (folder.path() / "nats.conf").string()}}};
    const AppPaths paths{folder.path() / "exe/vozira-kelvo", folder.path() / "res", std::nullopt};
    // The working folder is a candidate too: run from a folder without one.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    auto result = supervisor.spawn_if_available(paths, "name", table, no_waits());
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(result);
    EXPECT_TRUE(table.killed.empty());
    EXPECT_EQ(supervisor.server_pid(), std::nullopt);
}

TEST(NatsSupervisorTest, CandidateThatIsAFolderFailsToStart) {
    vk_test::TempFolder folder;
    std::filesystem::create_directories(folder.path() / "res/bin/nats-server");
    NatsSupervisor supervisor(folder.path() / "nats.conf");
    vk_test::FakeProcessTable table;
    auto result = supervisor.spawn_if_available({folder.path() / "exe/x", folder.path() / "res", std::nullopt}, "name",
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
    auto result = supervisor.spawn_if_available({folder.path() / "exe/x", folder.path() / "res", std::nullopt}, "name",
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

}  // namespace
