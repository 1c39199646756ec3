// The one process spawner, against real programs: what the child gets (environment,
// signals, streams), how failures to start are reported, and that children die with the
// process that started them.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shared/process/spawn.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/nats_server.hpp"

namespace {

using namespace std::chrono_literals;
namespace process = vozira_shared::process;

// What `request` writes to its standard output, once it has ended.
std::string output_of(process::SpawnRequest request) {
    int pipe_fds[2];
    EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    request.output = process::StreamRoute::to(pipe_fds[1]);
    auto child = process::spawn(request);
    ::close(pipe_fds[1]);
    EXPECT_TRUE(child) << child.error();
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    if (child) {
        EXPECT_EQ(process::status_text(child->wait()), "exit status: 0");
    }
    return text;
}

TEST(Spawn, TheChildGetsExactlyTheEnvironmentGiven) {
    ::setenv("VK_SPAWN_TEST_PARENT_ONLY", "secret", 1);
    EXPECT_EQ(output_of({.program = "/usr/bin/env", .environment = {"A=1", "B=two words"}}), "A=1\nB=two words\n");
    const auto inherited = process::current_environment({"VK_SPAWN_TEST_PARENT_ONLY"});
    EXPECT_EQ(output_of({.program = "/usr/bin/env", .environment = inherited}).find("VK_SPAWN_TEST_PARENT_ONLY"),
              std::string::npos);
    ::unsetenv("VK_SPAWN_TEST_PARENT_ONLY");
}

// Signals this process ignores or blocks (the desktop program ignores SIGPIPE) are back to
// their defaults in the child.
TEST(Spawn, TheChildStartsWithDefaultSignalHandling) {
    auto before = ::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &old);
    const auto status = output_of({.program = "/bin/grep", .arguments = {"-E", "^Sig(Ign|Blk)", "/proc/self/status"}});
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::signal(SIGPIPE, before);
    EXPECT_EQ(status, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

// A file of `mode` holding text that is no program.
std::string text_file(const std::string& name, mode_t mode) {
    const auto path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream(path) << "not a program\n";
    ::chmod(path.c_str(), mode);
    return path;
}

TEST(Spawn, FailuresToStartAreReportedWithTheSystemsText) {
    struct Case {
        std::string program;
        std::string text;
    };
    const auto plain = text_file("vk-spawn-plain-" + std::to_string(::getpid()), 0644);
    const auto junk = text_file("vk-spawn-junk-" + std::to_string(::getpid()), 0755);
    for (const auto& c : std::vector<Case>{{"/nonexistent/program", "No such file or directory"},
                                           {"/tmp", "Permission denied"},
                                           {plain, "Permission denied"},
                                           {junk, "Exec format error"}}) {
        auto child = process::spawn({.program = c.program});
        ASSERT_FALSE(child) << c.program;
        EXPECT_EQ(child.error(), c.text) << c.program;
    }
    std::filesystem::remove(plain);
    std::filesystem::remove(junk);
}

TEST(Spawn, KillAndWaitReportTheEnd) {
    auto child = process::spawn({.program = "/bin/sleep", .arguments = {"30"}});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(*child->try_wait(), std::nullopt);
    ASSERT_TRUE(child->kill());
    EXPECT_EQ(process::status_text(child->wait()), "signal: 9");
}

bool port_accepting(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

// A test that crashes takes its NATS server with it: a process that started one through the
// test support is killed, and the server's port closes soon after.
TEST(Spawn, TestServersDieWithTheTestThatStartedThem) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        vk_test::NatsServer server;
        const std::uint16_t port = server.port();
        (void)!::write(report[1], &port, sizeof port);
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    std::uint16_t port = 0;
    ASSERT_EQ(::read(report[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    ::close(report[0]);
    EXPECT_TRUE(port_accepting(port));

    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    bool closed = false;
    for (auto end = std::chrono::steady_clock::now() + 10s; !closed && std::chrono::steady_clock::now() < end;) {
        closed = !port_accepting(port);
        if (!closed) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(closed) << "the server on port " << port << " outlived its test";
}

}  // namespace
