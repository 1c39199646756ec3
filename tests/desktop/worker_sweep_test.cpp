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

ProcessInfo running(pid_t pid, std::string name, std::vector<std::string> command, uid_t uid = 1000) {
    return {pid, 1, std::move(name), std::move(command), uid};
}

TEST(WorkerSweep, RecognisesWorkersOfTheKeyByNameArgumentOrDevelopmentTool) {
    struct Case {
        ProcessInfo process;
        bool worker;
    };
    const Case cases[] = {
        {running(1, "ostrel", {"ostrel", "--ostrel", "zelk", "--broker-instance", "default"}), true},
        {running(1, "ostrel", {"ostrel", "--broker-instance", "default", "--ostrel", "zelk"}), true},
        {running(1, "sh", {"/bin/sh", "/opt/vk/bin/workers/ostrel", "--ostrel", "zelk", "--broker-instance", "default"}),
         true},
        {running(1, "cargo", {"cargo", "run", "--", "--ostrel", "zelk", "--broker-instance", "default"}), true},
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
    EXPECT_TRUE(process_name_matches_worker("cargo.exe"));
    EXPECT_FALSE(process_name_matches_worker("ostrel.exe"));
}

TEST(WorkerSweep, KillsOnlyThisUsersStaleWorkersAndStopsAtARefusedKill) {
    const std::vector<std::string> zelk{"ostrel", "--ostrel", "zelk", "--broker-instance", "default"};
    FakeProcessTable table;
    table.processes = {running(table.own, "ostrel", zelk),  running(11, "ostrel", zelk),
                       running(12, "ostrel", zelk, 0),      running(13, "ostrel", zelk),
                       running(14, "bash", {"bash", "-l"}), {15, 1, "ostrel", zelk}};
    ASSERT_TRUE(sweep_stale_workers(table, "zelk", "default", 13));
    // Not this program, not the recycled worker, not another user's or one of unknown user.
    EXPECT_EQ(table.killed, std::vector<pid_t>{11});

    table.killed.clear();
    table.processes.push_back(running(16, "ostrel", zelk));
    table.processes.push_back(running(17, "ostrel", zelk));
    table.refuse_kill = {16};
    auto refused = sweep_stale_workers(table, "zelk", "default", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error_code, "BW0005");
    EXPECT_EQ(refused.error().error_msg, "Failed to terminate stale singleton broker worker");
    EXPECT_FALSE(refused.error().error_key);
    // Those killed before stay killed; those after are not looked at.
    EXPECT_EQ(table.killed, (std::vector<pid_t>{11, 13}));
}

// The real process table, showing only the decoys of one test: workers of other runs on
// this machine stay out of reach.
class DecoyTable final : public vozira_kelvo::infra::nats_manager::ProcessTable {
public:
    std::vector<pid_t> decoys;
    pid_t own_pid() const override { return real.own_pid(); }
    uid_t own_uid() const override { return real.own_uid(); }
    std::vector<ProcessInfo> snapshot() const override {
        auto all = real.snapshot();
        std::erase_if(all, [&](const ProcessInfo& p) { return std::ranges::find(decoys, p.pid) == decoys.end(); });
        return all;
    }
    bool is_running(pid_t pid) const override { return real.is_running(pid); }
    vozira_shared::Result<std::monostate, std::string> kill(pid_t pid) override { return real.kill(pid); }

private:
    ProcProcessTable real;
};

// A shell loop whose command line reads `prefix` then `/bin/sh -c <loop> <argv0> <args>`.
process::Child decoy(std::vector<std::string> prefix, std::string argv0, std::vector<std::string> args) {
    std::vector<std::string> command = std::move(prefix);
    for (auto part : {std::string("/bin/sh"), std::string("-c"), std::string("while :; do sleep 1; done"), argv0})
        command.push_back(part);
    command.insert(command.end(), args.begin(), args.end());
    process::SpawnRequest request{.program = command.front(),
                                  .arguments = {command.begin() + 1, command.end()},
                                  .environment = process::current_environment()};
    auto child = process::spawn(request);
    if (!child) throw std::runtime_error(child.error());
    return *child;
}

TEST(WorkerSweep, RealDecoysOnlyThisUsersWorkersOfTheKeyAreKilled) {
    const std::vector<std::string> zelk{"--ostrel", "zelk", "--broker-instance", "default"};
    const std::vector<std::string> as_nobody{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const auto stale = decoy({}, "/opt/vk/bin/workers/ostrel", zelk);
    const auto other_name = decoy({}, "/opt/other/tool", zelk);
    const auto other_instance = decoy({}, "ostrel", {"--ostrel", "zelk", "--broker-instance", "second"});
    const auto other_user = decoy(as_nobody, "ostrel", zelk);
    DecoyTable table;
    table.decoys = {stale.pid(), other_name.pid(), other_instance.pid(), other_user.pid()};
    // setpriv replaces itself with the shell; wait until every decoy shows its final command.
    ASSERT_TRUE(vk_test::eventually([&] { return table.snapshot().size() == 4 &&
                                               std::ranges::all_of(table.snapshot(), [](const ProcessInfo& p) {
                                                   return p.command.size() > 2 && p.command[0] == "/bin/sh";
                                               }); },
                                    std::chrono::seconds(5)));

    ASSERT_TRUE(sweep_stale_workers(table, "zelk", "default", std::nullopt));
    EXPECT_NE(stale.wait(), -1);
    EXPECT_TRUE(table.is_running(other_name.pid()));
    EXPECT_TRUE(table.is_running(other_instance.pid()));
    EXPECT_TRUE(table.is_running(other_user.pid()));
    for (const auto& left : {other_name, other_instance, other_user}) {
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
