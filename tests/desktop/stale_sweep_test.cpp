/*
 * Checks the sweep that ends leftover NATS servers before a new one starts, using a made-up
 * process table and clock so that no real process or time is involved. Each test fills the table,
 * runs the sweep with one config path and compares the pids killed, the error and the number of
 * pauses. The sweep first picks servers by name and config path, spares those whose parent is a
 * running desktop app, kills the rest, and then waits for them to exit and for the port to close.
 */
#include <gtest/gtest.h>

#include "desktop/infra/nats_manager/stale_sweep.hpp"
#include "tests/desktop/fake_process_table.hpp"

namespace {

using namespace vozira_kelvo::infra::nats_manager;
using vk_test::FakeProcessTable;

constexpr std::string_view config = "/home/u/.local/share/com.vozira.kelvo.zelk/nats.conf";

// Waits on a made-up clock that each pause moves on; the client port closes after
// `port_open_checks` checks.
struct FakeWaits {
    int port_open_checks = 0;
    int pauses = 0;
    std::chrono::steady_clock::time_point clock{};

    // The callbacks hold a pointer to this object, so it has to outlive the sweep. The port check
    // compares before it counts down: with 5 it says open five times and closed on the sixth.
    NatsWaits waits() {
        return NatsWaits{[this] { return port_open_checks-- > 0; }, 0,
                         [this](std::chrono::milliseconds d) {
                             ++pauses;
                             clock += d;
                         },
                         [this] { return clock; }};
    }
};

ProcessInfo desktop(pid_t pid, pid_t parent = 1) { return {pid, parent, "vozira-kelvo", {"/opt/vk/vozira-kelvo"}}; }
ProcessInfo server(pid_t pid, std::optional<pid_t> parent, std::string config_arg = std::string(config)) {
    return {pid, parent, "nats-server", {"/opt/vk/bin/nats-server", "-c", std::move(config_arg)}};
}

TEST(StaleSweep, RecognisesNatsServers) {
    struct Case {
        ProcessInfo process;
        bool server;
    };
    // A process counts by its name or by the file name of its first argument, without regard to
    // case, quotes or backslashes. The short form nats-serv is accepted as a name but not as a
    // path, and a longer name such as nats-server-helper is refused.
    const Case cases[] = {
        {{1, {}, "nats-server", {}}, true},
        {{1, {}, "NATS-SERVER.EXE", {}}, true},
        {{1, {}, "nats-serv", {}}, true},
        {{1, {}, "other", {"\"C:\\Apps\\NATS-SERVER.EXE\"", "-c", "x"}}, true},
        {{1, {}, "other", {"/usr/bin/nats-server"}}, true},
        {{1, {}, "other", {"/usr/bin/nats-serv"}}, false},
        {{1, {}, "nats", {"/usr/bin/nats-server-helper"}}, false},
        {{1, {}, "bash", {}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_nats_server_process(c.process), c.server) << c.process.name;
}

TEST(StaleSweep, ConfigPathMatchesInComparisonForm) {
    // Both sides are compared after quotes are removed, backslashes turned into slashes and
    // letters lowered.
    EXPECT_EQ(normalize_for_match("\"C:\\Data\\Nats.Conf\""), "c:/data/nats.conf");
    for (std::string arg : std::vector<std::string>{std::string(config), "\"/HOME/U/.local/share/com.vozira.kelvo.zelk/NATS.conf\"",
                            "\\home\\u\\.local\\share\\com.vozira.kelvo.zelk\\nats.conf"})
        EXPECT_TRUE(is_started_with_config(server(5, 1, arg), config)) << arg;
    EXPECT_FALSE(is_started_with_config(server(5, 1, "/other/nats.conf"), config));
    // The path has to follow -c: neither the path as the only argument nor one after --config is a
    // match.
    EXPECT_FALSE(is_started_with_config({5, 1, "nats-server", {std::string(config)}}, config));
    EXPECT_FALSE(is_started_with_config({5, 1, "nats-server", {"nats-server", "--config", std::string(config)}}, config));
}

TEST(StaleSweep, KillsOrphansIncludingThoseOfASubReaperAndLeavesOthersAlone) {
    FakeProcessTable table;
    table.processes = {
        desktop(100),
        {300, 1, "systemd", {"/lib/systemd/systemd", "--user"}},  // a sub-reaper, alive and not pid 1
        server(201, 1),                                          // orphan of pid 1
        server(202, 300),                                        // orphan re-parented to the sub-reaper
        server(203, std::nullopt),                               // no parent at all
        server(204, 1, "/elsewhere/nats.conf"),                  // someone else's server
        {205, 1, "nats-server", {"nats-server"}},               // a single argument
    };
    FakeWaits fake;
    ASSERT_TRUE(cleanup_stale_embedded_nats_processes(table, config, fake.waits()));
    // Server 202 has a living parent, yet it is killed because that parent is not a desktop app.
    // Having pid 1 as parent is therefore not the test for an orphan.
    EXPECT_EQ(table.killed, (std::vector<pid_t>{201, 202, 203}));
}

TEST(StaleSweep, ServerOfAnotherRunningInstanceStopsTheStartAndIsNotTouched) {
    FakeProcessTable table;
    // Server 401 hangs under a second desktop app, 400, so it is in use. The orphan 201 comes
    // earlier and is killed before the sweep stops.
    table.processes = {desktop(100), server(201, 1), desktop(400), server(401, 400)};
    FakeWaits fake;
    auto result = cleanup_stale_embedded_nats_processes(table, config, fake.waits());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error_key, "NT0002.portUnavailable");
    EXPECT_EQ(result.error().error_fields.at(0).value, "4222");
    EXPECT_EQ(table.killed, (std::vector<pid_t>{201}));  // kills made before stand
}

TEST(StaleSweep, OwnServerNameIsNeverSwept) {
    FakeProcessTable table;
    // In shape this is the same as an orphan such as 201, but pid 100 is spared, so the sweep does
    // not end its own process.
    table.processes = {{100, 1, "nats-server", {"nats-server", "-c", std::string(config)}}};
    FakeWaits fake;
    ASSERT_TRUE(cleanup_stale_embedded_nats_processes(table, config, fake.waits()));
    EXPECT_TRUE(table.killed.empty());
}

TEST(StaleSweep, KillFailuresAndTimeouts) {
    // Both blocks share this object. The exact count of 20 at the end therefore also shows that a
    // refused kill returns at once, without a pause.
    FakeWaits fake;
    {
        FakeProcessTable table;
        table.processes = {desktop(100), server(201, 1)};
        table.refuse_kill = {201};
        auto result = cleanup_stale_embedded_nats_processes(table, config, fake.waits());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().error_key, "NT0002.startupFailed");
        EXPECT_EQ(result.error().error_msg, "Failed to start embedded NATS server: failed to terminate stale nats-server pid 201");
    }
    {
        FakeProcessTable table;
        table.processes = {desktop(100), server(201, 1), server(202, 1)};
        // Only 202 survives, but the message names both 201 and 202: it lists the pids waited for,
        // not those still alive.
        table.survive_kill = {202};
        auto result = cleanup_stale_embedded_nats_processes(table, config, fake.waits());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().error_msg,
                  "Failed to start embedded NATS server: timed out waiting for stale nats-server pid(s) 201,202 to exit");
        EXPECT_EQ(fake.pauses, 20);
    }
}

TEST(StaleSweep, WaitsForThePortToCloseWithinTwoSeconds) {
    FakeProcessTable table;
    table.processes = {desktop(100), server(201, 1)};
    FakeWaits closes_soon{.port_open_checks = 5};
    EXPECT_TRUE(cleanup_stale_embedded_nats_processes(table, config, closes_soon.waits()));
    // Five checks find the port open and each is followed by a pause; the sixth finds it closed.
    EXPECT_EQ(closes_soon.pauses, 5);

    // Far more open checks than 20 pauses can use up, so the time limit ends the wait and not the
    // counter.
    FakeWaits stays_open{.port_open_checks = 1000};
    auto result = cleanup_stale_embedded_nats_processes(table, config, stays_open.waits());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error_key, "NT0002.portUnavailable");
    EXPECT_EQ(stays_open.pauses, 20);  // 2 s in pauses of 100 ms
}

}  // namespace
