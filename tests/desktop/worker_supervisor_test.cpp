// The worker supervisor against a stand-in worker: a script named "ostrel" that records its
// command line, environment and working folder beside itself, then exits with the code in
// its folder's "exit" file or stays up.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/services/broker_services/broker_worker_supervisor.hpp"
#include "desktop/services/broker_services/ws_telemetry.hpp"
#include "tests/desktop/fake_process_table.hpp"
#include "tests/desktop/page_channel_fakes.hpp"
#include "tests/desktop/temp_folder.hpp"
#include "tests/support/eventually.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vozira_kelvo::services::broker_services;
using vozira_kelvo::infra::config::ModeConfig;
using vozira_kelvo::services::config_services::GeneralConfigService;
using vozira_kelvo::state::ModeState;

// "env" is written last, under another name, and then renamed, so once it exists it is complete
// and so are "launches", "argv" and "cwd". Tests wait for it for that reason. "launches" gains a
// line with each start, while the other files are overwritten and describe the latest one.
constexpr std::string_view stand_in = R"sh(#!/bin/sh
here=$(dirname "$0")
echo launched >> "$here/launches"
printf '%s\n' "$@" > "$here/argv"
pwd > "$here/cwd"
env > "$here/env.part" && mv "$here/env.part" "$here/env"
[ -f "$here/exit" ] && exit "$(cat "$here/exit")"
while :; do sleep 1; done
)sh";

// A file that cannot be opened gives an empty string, so lines_of returns no lines for it and a
// test that counts launches sees 0.
std::string read_file(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::istringstream in(read_file(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

vozira_kelvo::app::AppPaths program_paths(fs::path executable, fs::path resource_dir,
                                          std::optional<fs::path> data_dir = std::nullopt) {
    vozira_kelvo::app::AppPaths paths;
    paths.executable = std::move(executable);
    paths.resource_dir = std::move(resource_dir);
    paths.app_data_dir = std::move(data_dir);
    return paths;
}

// Whether the process is gone for good: ended and reaped, so no zombie is left.
bool reaped(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

class WorkerSupervisorTest : public ::testing::Test {
protected:
    vk_test::TempFolder root;
    ModeState modes;
    vozira_kelvo::app::AppPaths paths =
        program_paths(root.path() / "app" / "vozira-kelvo", root.path() / "res", root.path() / "data");
    GeneralConfigService config{modes, paths};
    vk_test::FakeProcessTable table;

    // The mode is "zelk" unless a test changes it, because ensure_ostrel_zelk launches nothing in
    // another mode.
    void SetUp() override { use_mode("zelk"); }

    void use_mode(const std::string& id) {
        ModeConfig mode;
        mode.mode_id = id;
        mode.mode_type = id;
        modes.set_mode(mode);
    }

    // Takes a folder relative to the temporary root and returns the full one. The owner's execute
    // permission is needed, as a launch fails without it.
    fs::path install_worker(const fs::path& folder) {
        const auto file = root.write(folder / "ostrel", stand_in);
        fs::permissions(file, fs::perms::owner_all);
        return file.parent_path();
    }

    // The log path lies in a "logs" folder that is not created here, so the launch test can check
    // the permissions the folder ends up with.
    WorkerLaunchSettings settings() {
        WorkerLaunchSettings launch{.nats_url = "nats://127.0.0.1:4222", .paths = paths};
        launch.nats.nkey_seed = "SUAEXAMPLESEED";
        launch.nats.server_name = "vk-test-server";
        launch.device_data_log = root.path() / "logs" / "zelk-device-data.log";
        return launch;
    }

    pid_t pid_of(const fs::path& folder) {
        // The script's own process: its "launches" file appears once it runs.
        EXPECT_TRUE(vk_test::eventually([&] { return fs::exists(folder / "env"); }, std::chrono::seconds(5)));
        // The kernel runs a script through its interpreter, so the script's path is an argument of
        // /bin/sh and not the first word; the search therefore covers the whole command line.
        for (const auto& process : vozira_kelvo::infra::nats_manager::ProcProcessTable().snapshot())
            if (std::ranges::find(process.command, (folder / "ostrel").string()) != process.command.end())
                return process.pid;
        // 0 means that no such process was found. Callers must check for it before passing the pid
        // to kill().
        return 0;
    }
};

TEST(WorkerCandidates, ResourceFolderFirstThenBesideTheProgramAndTheCurrentFolderOnlyForDevelopment) {
    const auto paths = program_paths("/opt/vk/vozira-kelvo", "/usr/share/vk");
    // The order matters, as the first match wins: two bases with six folders each give 12
    // candidates, and the development flag adds six more for 18.
    const std::vector<std::string> folders{"bin/workers/",  "resources/bin/workers/", "workers/",
                                           "bin/",          "resources/bin/",         "desktop/resources/bin/"};
    std::vector<fs::path> expected;
    // All six folders of the resource folder come before any beside the program, whose base is the
    // executable's parent, /opt/vk.
    for (const auto* base : {"/usr/share/vk", "/opt/vk"})
        for (const auto& folder : folders) expected.push_back(fs::path(base) / folder / "ostrel");
    EXPECT_EQ(worker_candidates(paths, false), expected);
    // These paths are relative and so depend on the current folder. They come last, and only when
    // the second argument is true.
    for (const auto& folder : folders) expected.push_back(fs::path(folder) / "ostrel");
    EXPECT_EQ(worker_candidates(paths, true), expected);
}

TEST(WorkerKey, IsAPlainJoin) {
    EXPECT_EQ(worker_key("zelk", "default"), "zelk-default");
    EXPECT_EQ(worker_key("cqg", "cqg-main-2"), "cqg-cqg-main-2");
    // Both pairs give "a-b-c". A key therefore cannot be split back into its parts, and two
    // different pairs can share one.
    EXPECT_EQ(worker_key("a-b", "c"), worker_key("a", "b-c"));
}

TEST_F(WorkerSupervisorTest, LaunchesWithTheKeysArgumentsTheBusAccessInTheEnvironmentOnlyAndAPrivateFolder) {
    const auto folder = install_worker("res/bin/workers");
    BrokerWorkerSupervisor workers(config, table, settings());
    ASSERT_TRUE(workers.ensure_ostrel_zelk());
    const pid_t pid = pid_of(folder);
    ASSERT_NE(pid, 0);

    // Compared as a whole, so nothing beyond these four arguments, the bus access included, can
    // appear on the command line, where other processes could read it.
    EXPECT_EQ(lines_of(folder / "argv"), (std::vector<std::string>{"--ostrel", "zelk", "--broker-instance", "default"}));
    const auto env = lines_of(folder / "env");
    // Counted and not merely searched for, so that a variable this program inherited under the
    // same name is replaced and not passed twice.
    for (const auto* entry : {"VOZIRA_NATS_URL=nats://127.0.0.1:4222", "VOZIRA_LOG=info",
                              "VOZIRA_NATS_TOKEN=SUAEXAMPLESEED", "VOZIRA_NATS_SERVER_NAME=vk-test-server"})
        EXPECT_EQ(std::ranges::count(env, std::string(entry)), 1) << entry;
    EXPECT_EQ(std::ranges::count(env, "VOZIRA_ZELK_DEVICE_DATA_LOG=" + (root.path() / "logs/zelk-device-data.log").string()),
              1);
    struct stat logs {};
    ASSERT_EQ(::stat((root.path() / "logs").c_str(), &logs), 0);
    // The mask keeps only the permission bits, since st_mode also holds the file type.
    EXPECT_EQ(logs.st_mode & 0777, 0700u) << "the logs folder is the user's own";
    // Marked with the profile it belongs to, for the sweep of a later run.
    EXPECT_EQ(std::ranges::count(env, "VOZIRA_WORKER_PROFILE=" + (root.path() / "data").string()), 1);
    // It works in a folder of its own, not in the one this program was started from.
    const auto own_folder = root.path() / "data" / "workers" / "zelk-default";
    EXPECT_EQ(lines_of(folder / "cwd"), std::vector<std::string>{own_folder.string()});
    EXPECT_EQ(fs::status(own_folder).permissions() & fs::perms::all, fs::perms::owner_all);
    // The sweep of the Zelk key ran before the launch.
    EXPECT_TRUE(table.killed.empty());

    workers.stop_all();
    // Checked without waiting: stop_all returns only after the process has ended and been reaped.
    EXPECT_TRUE(reaped(pid));
}

TEST_F(WorkerSupervisorTest, AWorkerInTheResourceFolderWinsOverOneBesideTheProgram) {
    const auto beside = install_worker("app/bin");
    // First shows that the worker beside the program is found when it is the only one. Without
    // this, the second half could pass because that place was never searched.
    BrokerWorkerSupervisor only_beside(config, table, settings());
    ASSERT_TRUE(only_beside.ensure_ostrel_zelk());
    EXPECT_NE(pid_of(beside), 0);
    only_beside.stop_all();

    const auto resource = install_worker("res/workers");
    BrokerWorkerSupervisor both(config, table, settings());
    ASSERT_TRUE(both.ensure_ostrel_zelk());
    EXPECT_NE(pid_of(resource), 0);
    // Still the single launch of the first supervisor, so the second one did not start this copy
    // as well.
    EXPECT_EQ(lines_of(beside / "launches").size(), 1u);
}

TEST_F(WorkerSupervisorTest, ARunningWorkerIsReusedAndAnExitedOneExplainedThenRecycled) {
    const auto folder = install_worker("res/bin/workers");
    // Makes the script end with code 3 right after writing its files, like a worker that fails
    // during startup.
    root.write("res/bin/workers/exit", "3");
    BrokerWorkerSupervisor workers(config, table, settings());
    ASSERT_TRUE(workers.ensure_ostrel_zelk());
    // The launch itself succeeded and the exit comes later, so the failure has to be waited for.
    ASSERT_TRUE(vk_test::eventually([&] { return workers.worker_startup_failure_error("zelk-default").has_value(); },
                                    std::chrono::seconds(5)));
    const auto failure = *workers.worker_startup_failure_error("zelk-default");
    EXPECT_EQ(failure.error_code, "BW0001");
    EXPECT_EQ(failure.error_msg, "Ostrel worker zelk-default exited before it became ready: exit status: 3");
    EXPECT_EQ(failure.error_key, "BW0001.ostrelStartupFailed");

    fs::remove(folder / "exit");
    // The file left by the first run would end the wait in pid_of at once, before the second
    // process is up.
    fs::remove(folder / "env");
    ASSERT_TRUE(workers.ensure_ostrel_zelk());
    const pid_t second = pid_of(folder);
    ASSERT_TRUE(workers.ensure_ostrel_zelk());
    // One launch for the worker that exited and one for its replacement; the third ensure call
    // found that one running and added none.
    EXPECT_EQ(lines_of(folder / "launches").size(), 2u);
    // The relaunch cleared the failure of the exited worker, so a caller asking now is not told of
    // the old one.
    EXPECT_FALSE(workers.worker_startup_failure_error("zelk-default"));

    workers.stop_ostrel_vj("zelk", "default");
    EXPECT_TRUE(reaped(second));
    // A worker stopped on request counts as no startup failure, although its process has ended.
    EXPECT_FALSE(workers.worker_startup_failure_error("zelk-default"));
}

TEST_F(WorkerSupervisorTest, OverlappingEnsureCallsForOneKeyLaunchOneProcess) {
    const auto folder = install_worker("res/bin/workers");
    BrokerWorkerSupervisor workers(config, table, settings());
    std::vector<std::jthread> callers;
    for (int i = 0; i < 8; ++i) callers.emplace_back([&] { EXPECT_TRUE(workers.ensure_ostrel_zelk()); });
    // Destroying the jthreads joins them, so every ensure call has returned before the launches
    // are counted.
    callers.clear();
    // The callers' threads have ended; the worker, started by the supervisor's, runs on.
    const pid_t pid = pid_of(folder);
    EXPECT_NE(pid, 0);
    // Eight overlapping calls and one line: the check for a running worker and the launch must
    // happen as one step for each key.
    EXPECT_EQ(lines_of(folder / "launches").size(), 1u);
    workers.stop_all();
    EXPECT_TRUE(reaped(pid));
}

TEST_F(WorkerSupervisorTest, NothingIsLaunchedOutsideItsModeOrWithoutAnExecutable) {
    BrokerWorkerSupervisor workers(config, table, settings());
    // A missing executable is reported as success and leaves no startup failure, unlike a file
    // that is there but cannot be run.
    EXPECT_TRUE(workers.ensure_ostrel_zelk());  // no executable anywhere
    EXPECT_FALSE(workers.worker_startup_failure_error("zelk-default"));

    const auto folder = install_worker("res/bin/workers");
    EXPECT_TRUE(workers.ensure_ostrel_vj("cqg", "cqg-main"));  // mode zelk: only a warning
    // Now the modes are the other way round: the Zelk call must do nothing, even though an
    // executable is installed.
    use_mode("vj");
    EXPECT_TRUE(workers.ensure_ostrel_zelk());
    // The script writes this file as soon as it starts, so its absence shows that neither refused
    // call launched anything.
    EXPECT_FALSE(fs::exists(folder / "launches"));

    ASSERT_TRUE(workers.ensure_ostrel_vj("cqg", "cqg-main"));
    EXPECT_NE(pid_of(folder), 0);
    EXPECT_EQ(lines_of(folder / "argv"), (std::vector<std::string>{"--ostrel", "cqg", "--broker-instance", "cqg-main"}));
    // Stopping a key that was never launched does nothing and leaves no failure on the worker of
    // the same broker.
    workers.stop_ostrel_vj("cqg", "never-launched");
    EXPECT_FALSE(workers.worker_startup_failure_error("cqg-cqg-main"));
}

TEST_F(WorkerSupervisorTest, ALaunchThatCannotRunIsBW0001) {
    const auto file = root.write("res/bin/workers/ostrel", "not a program");
    // The file is found, but without execute permission, so the launch is tried and fails. That is
    // an error for the caller, where finding no file at all is not.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    BrokerWorkerSupervisor workers(config, table, settings());
    auto launched = workers.ensure_ostrel_zelk();
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().error_code, "BW0001");
    // Only the start is compared; the reason that follows is left open.
    EXPECT_TRUE(launched.error().error_msg.starts_with("Failed to launch broker worker zelk-default: "));
}

TEST_F(WorkerSupervisorTest, TeardownStopsAndReapsEveryWorker) {
    const auto folder = install_worker("res/bin/workers");
    pid_t pid = 0;
    {
        // The block ends without a call to stop_all, so it is the destructor that has to stop and
        // reap the worker.
        BrokerWorkerSupervisor workers(config, table, settings());
        ASSERT_TRUE(workers.ensure_ostrel_zelk());
        pid = pid_of(folder);
    }
    EXPECT_NE(pid, 0);
    EXPECT_TRUE(reaped(pid));
}

// The program's own wiring: a worker's end reaches the Zelk status and the pages.
class WorkerExitTest : public WorkerSupervisorTest {
protected:
    vk_test::RecordingEvents events;
    vozira_kelvo::app::AppHandle app{vozira_kelvo::app::AppPaths{}, nullptr, &events};
    // The supervisor calls the listener while the test's thread polls the reports, so both sides
    // take this lock.
    std::mutex reported_lock;
    std::vector<std::string> reported;

    void SetUp() override {
        // The base sets the mode first; the status state must then be registered before a test or
        // the exit handler asks the app for it.
        WorkerSupervisorTest::SetUp();
        app.state().manage(std::make_shared<vozira_kelvo::state::BrokerWsStatusState>());
    }

    // The key is recorded before the exit is handled, so once the status shows the loss, the
    // report is already there. The lock is released first and not held during the handling. The
    // listener captures the fixture, which outlives the supervisors local to each test.
    BrokerWorkerSupervisor::ExitListener listener() {
        return [this](const std::string& key) {
            {
                std::lock_guard lock(reported_lock);
                reported.push_back(key);
            }
            handle_worker_exit(app, key);
        };
    }

    std::vector<std::string> reports() {
        std::lock_guard lock(reported_lock);
        return reported;
    }
};

// Other programs' sweeps on this machine may kill a Zelk stand-in first; the outcome is the
// same, so the session is up before the launch and a vanished worker is not killed again.
TEST_F(WorkerExitTest, AKilledZelkWorkerIsReapedAndFailsItsSessionOnceThenTheNextEnsureRecyclesIt) {
    using vozira_kelvo::state::ConnectionReasonCode;
    using vozira_kelvo::state::ConnectionStatus;
    const auto folder = install_worker("res/bin/workers");
    BrokerWorkerSupervisor workers(config, table, settings(), listener());
    // The first of the two events counted below; the worker's end sends the second.
    handle_connection_status(app, {ConnectionStatus::connected, std::nullopt});
    ASSERT_TRUE(workers.ensure_ostrel_zelk());
    const pid_t pid = pid_of(folder);
    // kill() with pid 0 would signal the test's own process group, so a worker that was not found
    // is skipped.
    if (pid != 0) {
        ::kill(pid, SIGKILL);
    }

    // Noticed without any ensure call, and no zombie waits for one.
    auto& status = app.state().get<vozira_kelvo::state::BrokerWsStatusState>();
    const vozira_kelvo::state::WsStatusSnapshot lost{ConnectionStatus::failed, ConnectionReasonCode::peer_closed};
    ASSERT_TRUE(vk_test::eventually([&] { return status.snapshot() == lost; }, std::chrono::seconds(5)));
    if (pid != 0) {
        // No wait is needed here, because the process is reaped before its end is reported.
        EXPECT_TRUE(reaped(pid));
    }
    // Exactly one report for one end, even though the supervisor goes on watching.
    EXPECT_EQ(reports(), std::vector<std::string>{"zelk-default"});
    const auto sent = events.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1].payload.find("\"failed\""), std::string::npos) << sent[1].payload;
    EXPECT_NE(sent[1].payload.find("\"peer_closed\""), std::string::npos) << sent[1].payload;
    EXPECT_EQ(status.failure_count(), 1u);

    fs::remove(folder / "env");
    ASSERT_TRUE(workers.ensure_ostrel_zelk());
    // Waits for the second line in "launches" and not for a pid, which could already be gone if
    // something else killed the worker.
    EXPECT_TRUE(vk_test::eventually([&] { return lines_of(folder / "launches").size() == 2; }, std::chrono::seconds(5)));
    workers.stop_all();
}

TEST_F(WorkerExitTest, StoppedWorkersAreNotReportedAndOtherWorkersLeaveTheZelkStatusAlone) {
    using vozira_kelvo::state::ConnectionStatus;
    const auto folder = install_worker("res/bin/workers");
    BrokerWorkerSupervisor workers(config, table, settings(), listener());
    handle_connection_status(app, {ConnectionStatus::connected, std::nullopt});
    // Workers for "cqg" are launched only in this mode. The connected status set above stays as it
    // is.
    use_mode("vj");
    auto launch = [&](const char* instance) {
        // All launches share one script folder, so the old "env" has to go for pid_of to wait for
        // this launch.
        fs::remove(folder / "env");
        ASSERT_TRUE(workers.ensure_ostrel_vj("cqg", instance));
        ASSERT_NE(pid_of(folder), 0);
    };
    launch("stopped-alone");
    launch("stopped-with-all");
    // Covers both ways to stop a worker, by its own key and with all the others; neither may reach
    // the listener.
    workers.stop_ostrel_vj("cqg", "stopped-alone");
    workers.stop_all();

    launch("killed");
    const pid_t killed = pid_of(folder);
    ASSERT_NE(killed, 0);
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    // The stopped workers ended before this one started, and one watcher tells of them all.
    ASSERT_TRUE(vk_test::eventually([&] { return !reports().empty(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(reaped(killed));
    // Had the two requested stops been reported, their keys would stand before this one.
    EXPECT_EQ(reports(), std::vector<std::string>{"cqg-killed"});
    // The one event is the connected status sent at the start; the end of a "cqg" worker sends
    // none and leaves the Zelk status connected.
    EXPECT_EQ(events.sent().size(), 1u);
    EXPECT_EQ(app.state().get<vozira_kelvo::state::BrokerWsStatusState>().snapshot()->status,
              ConnectionStatus::connected);
}

}  // namespace
