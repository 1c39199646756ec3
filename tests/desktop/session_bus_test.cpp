#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/shell/session_bus.hpp"
#include "temp_folder.hpp"

namespace {

using vozira_kelvo::shell::no_session_bus;
using vozira_kelvo::shell::settle_session_bus_address;

const std::string variable(vozira_kelvo::shell::session_bus_variable);

void bind_socket(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
}

// Each case runs in a fresh process of its own: the library caches the user's runtime
// folder, and the address is read from the environment. The child reports what it found
// and removes its own folder, as it ends without unwinding.
[[noreturn]] void settle_and_report(const vk_test::TempFolder& folder) {
    settle_session_bus_address();
    std::fprintf(stderr, "address=%s\n", g_getenv(variable.c_str()));
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    std::fprintf(stderr, "connected=%s\n", connection ? "yes" : "no");
    std::filesystem::remove_all(folder.path());
    std::_Exit(0);
}

class SessionBusTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    vk_test::TempFolder folder;
};

TEST_F(SessionBusTest, AnAddressAlreadySetIsKept) {
    EXPECT_EXIT(
        {
            ::setenv(variable.c_str(), "disabled:kept", 1);
            settle_and_report(folder);
        },
        testing::ExitedWithCode(0), "address=disabled:kept\nconnected=no");
}

TEST_F(SessionBusTest, TheBusInTheRuntimeFolderIsRecorded) {
    const auto runtime = folder.path() / "runtime";
    std::filesystem::create_directories(runtime);
    EXPECT_EXIT(
        {
            bind_socket(runtime / "bus");
            ::unsetenv(variable.c_str());
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            settle_and_report(folder);
        },
        // The child runs in a folder of its own: the path is matched by its shape.
        testing::ExitedWithCode(0), "address=unix:path=/.*/runtime/bus\n");
}

// No bus and no launcher: the outcome is recorded, and later attempts fail at once
// instead of each trying the launcher again.
TEST_F(SessionBusTest, NoBusIsRecordedAndLaterConnectionsFailAtOnce) {
    const auto runtime = folder.path() / "runtime";
    const auto empty_path = folder.path() / "bin";
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(empty_path);
    EXPECT_EXIT(
        {
            ::unsetenv(variable.c_str());
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ::setenv("PATH", empty_path.c_str(), 1);
            settle_and_report(folder);
        },
        testing::ExitedWithCode(0), "address=" + std::string(no_session_bus) + "\nconnected=no");
}

}  // namespace
