// The stale-worker sweep: which processes count as workers of a key, against made-up
// process tables and against real decoy processes.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "desktop/services/broker_services/worker_sweep.hpp"
#include "shared/process/spawn.hpp"
#include "tests/desktop/fake_process_table.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace vozira_kelvo::services::broker_services;
using vozira_kelvo::infra::nats_manager::ProcessInfo;
using vozira_kelvo::infra::nats_manager::ProcProcessTable;
using vk_test::FakeProcessTable;
namespace process = vozira_shared::process;

const std::filesystem::path profile = "/home/trader/.local/share/vozira-kelvo";
const std::vector<std::string> zelk_command{"ostrel", "--ostrel", "zelk", "--broker-instance", "default"};

// An orphan (its parent is the first process) of user 1000.
ProcessInfo running(pid_t pid, std::string name, std::vector<std::string> command, uid_t uid = 1000,
                    pid_t parent = 1) {
    return {pid, parent, std::move(name), std::move(command), uid};
}

TEST(WorkerSweep, RecognisesWorkersOfTheKeyByNameOrArgument) {
    struct Case {
        ProcessInfo process;
        bool worker;
    };
    const Case cases[] = {
        {running(1, "ostrel", {"ostrel", "--ostrel", "zelk", "--broker-instance", "default"}), true},
        {running(1, "ostrel", {"ostrel", "--broker-instance", "default", "--ostrel", "zelk"}), true},
        {running(1, "sh", {"/bin/sh", "/opt/vk/bin/workers/ostrel", "--ostrel", "zelk", "--broker-instance", "default"}),
         true},
        // A development tool that runs the worker from source is no worker.
        {running(1, "cargo", {"cargo", "run", "--", "--ostrel", "zelk", "--broker-instance", "default"}), false},
        // An argument that names the worker still counts (the profile mark decides the sweep).
        {running(1, "x", {"x", "--bin", "ostrel", "--ostrel", "zelk", "--broker-instance", "default"}), true},
        // Another executable with the worker's arguments but no path ending in "ostrel".
        {running(1, "other", {"/opt/other", "--ostrel", "zelk", "--broker-instance", "default"}), false},
        {running(1, "ostrel", {"ostrel", "--ostrel", "ZELK", "--broker-instance", "default"}), false},
        {running(1, "ostrel", {"ostrel", "--ostrel", "--broker-instance", "zelk", "default"}), false},
        {running(1, "ostrel", {"ostrel", "--ostrel", "zelk"}), false},
        {running(1, "ostrel", {"--ostrel"}), false},
        {running(1, "ostrel", {}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_worker_of(c.process, "zelk", "default"), c.worker) << testing::PrintToString(c.process.command);
    EXPECT_FALSE(process_name_matches_worker("cargo"));
    EXPECT_FALSE(process_name_matches_worker("ostrel.exe"));
}

TEST(WorkerSweep, KillsOnlyThisProfilesOrphansOfThisUserAndStopsAtARefusedKill) {
    FakeProcessTable table;
    auto marked = [&](pid_t pid, const std::filesystem::path& folder) {
        table.environments[pid]["VOZIRA_WORKER_PROFILE"] = folder.native();
    };
    table.processes = {running(table.own, "ostrel", zelk_command),
                       running(11, "ostrel", zelk_command),
                       running(12, "ostrel", zelk_command, 0),
                       running(13, "ostrel", zelk_command),
                       running(14, "bash", {"bash", "-l"}),
                       {15, 1, "ostrel", zelk_command},
                       running(16, "ostrel", zelk_command, 1000, 500),
                       running(17, "ostrel", zelk_command),
                       running(18, "ostrel", zelk_command, 1000, table.own),
                       running(19, "ostrel", zelk_command)};
    for (pid_t pid : {11, 12, 13, 14, 15, 18}) marked(pid, profile);
    marked(16, "/home/trader/other-profile");  // another live instance's worker
    marked(19, profile / "sub");
    // 17 carries no mark: a worker of another program, or of a build that marked none.
    ASSERT_TRUE(sweep_stale_workers(table, profile, "zelk", "default", 13));
    // Not this program, another user's or one of unknown user, the recycled worker, another
    // profile's, an unmarked one, nor this program's own child.
    EXPECT_EQ(table.killed, std::vector<pid_t>{11});

    table.killed.clear();
    for (pid_t pid : {20, 21}) {
        table.processes.push_back(running(pid, "ostrel", zelk_command));
        marked(pid, profile);
    }
    table.refuse_kill = {20};
    auto refused = sweep_stale_workers(table, profile, "zelk", "default", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error_code, "BW0005");
    EXPECT_EQ(refused.error().error_msg, "Failed to terminate stale singleton broker worker");
    EXPECT_FALSE(refused.error().error_key);
    // Those killed before stay killed; those after are not looked at.
    EXPECT_EQ(table.killed, (std::vector<pid_t>{11, 13}));
}

// The real process table, showing only the decoys of one test: workers of other runs on
// this machine stay out of reach. The decoys are the test's children; the table names
// another program as its own, so that they count as left by a run that has ended.
class DecoyTable final : public vozira_kelvo::infra::nats_manager::ProcessTable {
public:
    std::vector<pid_t> decoys;
    pid_t own_pid() const override { return 1; }
    uid_t own_uid() const override { return real.own_uid(); }
    std::vector<ProcessInfo> snapshot() const override {
        auto all = real.snapshot();
        std::erase_if(all, [&](const ProcessInfo& p) { return std::ranges::find(decoys, p.pid) == decoys.end(); });
        return all;
    }
    std::optional<std::string> environment_value(pid_t pid, std::string_view name) const override {
        return real.environment_value(pid, name);
    }
    bool is_running(pid_t pid) const override { return real.is_running(pid); }
    vozira_shared::Result<std::monostate, std::string> kill(pid_t pid) override { return real.kill(pid); }

private:
    ProcProcessTable real;
};

// A shell loop whose command line reads `prefix` then `/bin/sh -c <loop> <argv0> <args>`,
// marked with the profile `profile` when it is not empty.
process::Child decoy(std::vector<std::string> prefix, std::string argv0, std::vector<std::string> args,
                     const std::filesystem::path& mark = profile) {
    std::vector<std::string> command = std::move(prefix);
    for (auto part : {std::string("/bin/sh"), std::string("-c"), std::string("while :; do sleep 1; done"), argv0})
        command.push_back(part);
    command.insert(command.end(), args.begin(), args.end());
    auto environment = process::current_environment({"VOZIRA_WORKER_PROFILE"});
    if (!mark.empty()) environment.push_back("VOZIRA_WORKER_PROFILE=" + mark.native());
    process::SpawnRequest request{.program = command.front(),
                                  .arguments = {command.begin() + 1, command.end()},
                                  .environment = std::move(environment)};
    auto child = process::spawn(request);
    if (!child) throw std::runtime_error(child.error());
    return *child;
}

TEST(WorkerSweep, RealDecoysOnlyThisUsersWorkersOfTheKeyAndProfileAreKilled) {
    const std::vector<std::string> zelk{"--ostrel", "zelk", "--broker-instance", "default"};
    const std::vector<std::string> as_nobody{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const auto stale = decoy({}, "/opt/vk/bin/workers/ostrel", zelk);
    const auto other_name = decoy({}, "/opt/other/tool", zelk);
    const auto other_instance = decoy({}, "ostrel", {"--ostrel", "zelk", "--broker-instance", "second"});
    const auto other_user = decoy(as_nobody, "ostrel", zelk);
    const auto other_profile = decoy({}, "ostrel", zelk, "/home/trader/other-profile");
    const auto unmarked = decoy({}, "ostrel", zelk, {});
    const std::vector<process::Child> spared{other_name, other_instance, other_user, other_profile, unmarked};
    DecoyTable table;
    table.decoys = {stale.pid()};
    for (const auto& child : spared) table.decoys.push_back(child.pid());
    // setpriv replaces itself with the shell; wait until every decoy shows its final command.
    ASSERT_TRUE(vk_test::eventually([&] { return table.snapshot().size() == table.decoys.size() &&
                                               std::ranges::all_of(table.snapshot(), [](const ProcessInfo& p) {
                                                   return p.command.size() > 2 && p.command[0] == "/bin/sh";
                                               }); },
                                    std::chrono::seconds(5)));

    ASSERT_TRUE(sweep_stale_workers(table, profile, "zelk", "default", std::nullopt));
    EXPECT_NE(stale.wait(), -1);
    for (const auto& left : spared) {
        EXPECT_TRUE(table.is_running(left.pid())) << left.pid();
        (void)left.kill();
        left.wait();
    }
}

TEST(WorkerSweep, AProcessGoneBeforeTheKillCountsAsKilled) {
    const auto gone = decoy({}, "ostrel", {});
    (void)gone.kill();
    gone.wait();
    EXPECT_TRUE(ProcProcessTable().kill(gone.pid()));
}

}  // namespace
