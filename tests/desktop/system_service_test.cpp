// The system monitor's figures from made-up snapshots, and one real snapshot of /proc.

#include <gtest/gtest.h>

#include "desktop/services/application_services/system_service.hpp"
#include "shared/json/codec.hpp"

namespace {

namespace json = vozira_shared::json;
using vozira_kelvo::infra::system_info::ProcSystemInfo;
using vozira_kelvo::infra::system_info::SystemInfo;
using vozira_kelvo::infra::system_info::SystemSnapshot;
using vozira_kelvo::services::application_services::Stats;
using vozira_kelvo::services::application_services::SystemService;

// Stands in for the machine: a test fills in the CPU percentage, used bytes, total bytes and a
// process list of pid, CPU and bytes, and the service computes from those alone.
struct FakeSystem : SystemInfo {
    SystemSnapshot figures;
    pid_t pid = 4242;
    SystemSnapshot snapshot() const override { return figures; }
    pid_t own_pid() const override { return pid; }
};

TEST(SystemService, ReportsTheMachineInMiBWithThePercentageOfTheReportedAmounts) {
    FakeSystem system;
    // 1.5 MiB and 1.99 MiB are both 1 MiB: the percentage follows the MiB amounts.
    system.figures = {12.5f, (3 << 20) / 2, (2 << 20) - 1, {}};
    // Dividing the raw bytes would give about 75 percent here; 1 MiB over 1 MiB gives the expected
    // 100.
    auto stats = SystemService(system).get_system_stats();
    ASSERT_TRUE(stats);
    EXPECT_EQ(*stats, (Stats{12.5f, 100.0f, 1, 1}));
    EXPECT_EQ(json::write_text(*stats), R"({"cpu":12.5,"memory_percent":100.0,"memory_used":1,"memory_total":1})");
}

TEST(SystemService, ATotalBelowOneMiBGivesNoPercentageRatherThanADivisionByZero) {
    FakeSystem system;
    // The total is one byte short of 1 MiB and so becomes 0 MiB. The entry for pid 4242 lets the
    // second call find its process and reach the percentage.
    system.figures = {3.0f, 100, (1 << 20) - 1, {{4242, 1.5f, 512}}};
    EXPECT_EQ(SystemService(system).get_system_stats()->memory_percent, 0.0f);
    EXPECT_EQ(SystemService(system).get_app_stats()->memory_percent, 0.0f);
}

TEST(SystemService, ReportsTheProgramsOwnProcessAgainstTheMachinesMemory) {
    FakeSystem system;
    // The process holds 2 of 8 GiB, hence 2048 MiB and 25 percent. The machine's own 50 percent
    // CPU and 6 GiB used must not appear in the result.
    system.figures = {50.0f, 6ull << 30, 8ull << 30, {{1, 9.0f, 1 << 20}, {4242, 2.5f, 2ull << 30}}};
    auto stats = SystemService(system).get_app_stats();
    ASSERT_TRUE(stats);
    EXPECT_EQ(*stats, (Stats{2.5f, 25.0f, 2048, 8192}));
}

TEST(SystemService, AMissingOwnProcessIsSY0002NamingThePid) {
    FakeSystem system;
    // Only pid 1 is listed, so the lookup of 4242 has to fail.
    system.figures = {1.0f, 1 << 20, 2 << 20, {{1, 0.5f, 4096}}};
    auto stats = SystemService(system).get_app_stats();
    ASSERT_FALSE(stats);
    EXPECT_EQ(stats.error().error_code, "SY0002");
    ASSERT_EQ(stats.error().error_fields.size(), 1u);
    EXPECT_EQ(stats.error().error_fields[0].key, "pid");
    EXPECT_EQ(stats.error().error_fields[0].value, "4242");
}

TEST(ProcSystemInfo, FindsThisProcessAndTheMachinesMemory) {
    ProcSystemInfo info;
    auto app = SystemService(info).get_app_stats();
    ASSERT_TRUE(app) << app.error().display_text();
    // Amounts are whole MiB, so this needs at least 1 MiB in use by the test process.
    EXPECT_GT(app->memory_used, 0u);
    EXPECT_GT(app->memory_total, app->memory_used);
    auto machine = SystemService(info).get_system_stats();
    ASSERT_TRUE(machine);
    EXPECT_GT(machine->memory_total, 0u);
    EXPECT_GE(machine->cpu, 0.0f);
    EXPECT_LE(machine->cpu, 100.0f);
}

}  // namespace
