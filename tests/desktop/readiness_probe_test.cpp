/*
 * Checks how the wait for a started NATS server ends: ready, timed out, or failed because the
 * process ended or could not be polled. The wait is given a real HTTP monitor on a loopback port,
 * a scripted child process, and a pause that only counts, so a full timeout passes without
 * sleeping. Each case then compares the result with the number of requests, pauses and kills. The
 * last case covers the plain port check against a listener that is open and then closed.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "desktop/infra/nats_manager/nats_probe.hpp"

namespace {

using namespace vozira_kelvo::infra::nats_manager;

// A tiny HTTP server on a free loopback port: answers every request with `reply` and closes.
class FakeMonitor {
public:
    // The port is left at 0 so that the system picks a free one, and getsockname reads back which
    // it was. The thread starts only once the socket listens, so a probe may connect as soon as
    // the constructor returns.
    explicit FakeMonitor(std::string reply) : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("fake monitor cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: shutdown wakes the accept that the thread is blocked in, join waits for
    // the thread to leave, and only then is the descriptor closed, so the thread never uses a
    // number that may have been given out again.
    ~FakeMonitor() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    int requests() const { return requests_; }
    const std::string& last_request() const { return last_request_; }

private:
    void serve() {
        for (;;) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[256];
            // Reads up to the blank line that ends the headers, which may come in several pieces.
            // A client that closes early ends the loop too, and is still counted as a request.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            // Recorded before the reply goes out, so once a probe has its reply the test finds the
            // request already counted.
            last_request_ = request;
            ++requests_;
            // Without MSG_NOSIGNAL a client that has already closed would end the test process
            // with SIGPIPE.
            [[maybe_unused]] auto sent = ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    std::string reply_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> requests_{0};
    std::string last_request_;
    std::thread thread_;
};

// A started server that runs, or ends after a number of polls.
struct FakeChild final : NatsStartupChild {
    int polls_until_exit = -1;  // -1: runs for ever
    bool poll_fails = false;
    int kills = 0;

    // Gives an error when polling fails, a status text once the child has ended, and an empty
    // value while it runs. With polls_until_exit at 3, three polls say running and the fourth
    // reports the exit; from -1 the count moves away from zero.
    Result<std::optional<std::string>, std::string> try_wait_status_text() override {
        if (poll_fails) return std::string("No child processes");
        if (polls_until_exit-- == 0) return std::optional<std::string>("exit status: 1");
        return std::optional<std::string>();
    }
    void kill_and_wait() override { ++kills; }
};

// The pause returns at once and adds one to the caller's counter, which must therefore outlive the
// wait. The clock is the real one.
NatsWaits waits_on(std::uint16_t monitor_port, int* pauses, bool client_port_open = true) {
    return NatsWaits{[client_port_open] { return client_port_open; }, monitor_port,
                     [pauses](std::chrono::milliseconds) { ++*pauses; }, [] { return std::chrono::steady_clock::now(); }};
}

const std::string name = "vozira-kelvo-42-1700000000123";

TEST(ReadinessProbe, AcceptsThisRunsNameWrittenWithWhiteSpace) {
    // The name is found in compact JSON, with ASCII white space and line breaks around the colon,
    // and with the Unicode spaces U+3000 and U+00A0 there.
    for (std::string body : {"{\"server_name\":\"" + name + "\"}",
                             "{\n  \"server_name\" \t:\r\n  \"" + name + "\",\n  \"port\": 4222\n}",
                             "{\"server_name\"\u3000:\u00a0\"" + name + "\"}"}) {
        FakeMonitor monitor("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + body);
        FakeChild child;
        int pauses = 0;
        EXPECT_TRUE(wait_for_nats_ready_with(child, name, waits_on(monitor.port(), &pauses))) << body;
        // The first attempt succeeds, so no pause is made.
        EXPECT_EQ(pauses, 0);
        EXPECT_EQ(monitor.last_request(), "GET /varz HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    }
}

TEST(ReadinessProbe, AnotherServersNameNeverCountsAndTimesOutWithKill) {
    // This name begins like ours but is shorter, so a comparison of beginnings alone would wrongly
    // accept it.
    FakeMonitor monitor("HTTP/1.0 200 OK\r\n\r\n{\"server_name\": \"vozira-kelvo-42-17000000001\"}");
    FakeChild child;
    int pauses = 0;
    auto result = wait_for_nats_ready_with(child, name, waits_on(monitor.port(), &pauses));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error_code, "NT0003");
    EXPECT_EQ(result.error().error_key, "NT0003.startupTimeout");
    EXPECT_EQ(result.error().error_msg, "Failed to connect to embedded NATS server: nats-server did not become ready on port 4222");
    // Fifty attempts, each with one request and one pause, the last included; after them the child
    // is killed once.
    EXPECT_EQ(monitor.requests(), 50);
    EXPECT_EQ(pauses, 50);
    EXPECT_EQ(child.kills, 1);
}

TEST(ReadinessProbe, ReplyThatIsNotUtf8FailsTheAttempt) {
    // The name matches, so the byte 0xFF, which UTF-8 never contains, is the only reason to fail.
    FakeMonitor monitor("HTTP/1.0 200 OK\r\n\r\n{\"server_name\":\"" + name + "\",\"x\":\"\xff\"}");
    FakeChild child;
    int pauses = 0;
    EXPECT_FALSE(wait_for_nats_ready_with(child, name, waits_on(monitor.port(), &pauses)));
}

TEST(ReadinessProbe, ClosedClientPortFailsEveryAttempt) {
    FakeMonitor monitor("HTTP/1.0 200 OK\r\n\r\n{\"server_name\":\"" + name + "\"}");
    FakeChild child;
    int pauses = 0;
    EXPECT_FALSE(wait_for_nats_ready_with(child, name, waits_on(monitor.port(), &pauses, false)));
    // The client port is tried first: while it is closed the monitor is not asked, even though its
    // reply would match.
    EXPECT_EQ(monitor.requests(), 0);
}

TEST(ReadinessProbe, EarlyExitAndFailedPollAreStartupFailures) {
    FakeChild exits;
    // Three polls find the child running and each is followed by a failed attempt and a pause; the
    // fourth reports the exit. That gives three pauses, and no kill because the child is already
    // gone.
    exits.polls_until_exit = 3;
    int pauses = 0;
    auto early = wait_for_nats_ready_with(exits, name, waits_on(1, &pauses, false));
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().error_key, "NT0002.startupFailed");
    EXPECT_EQ(early.error().error_msg, "Failed to start embedded NATS server: nats-server exited early with exit status: 1");
    EXPECT_EQ(exits.kills, 0);
    EXPECT_EQ(pauses, 3);

    FakeChild unpollable;
    unpollable.poll_fails = true;
    auto failed = wait_for_nats_ready_with(unpollable, name, waits_on(1, &pauses));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error_msg, "Failed to start embedded NATS server: No child processes");
    // A failed poll does not tell whether the child still runs, so it is killed before the error
    // is returned.
    EXPECT_EQ(unpollable.kills, 1);
}

TEST(PortProbe, AcceptingAndClosedPorts) {
    std::uint16_t closed = 0;
    {
        // The inner scope closes the listener and leaves a port number that was open a moment ago.
        // The reply is empty because only the connection counts.
        FakeMonitor monitor("");
        EXPECT_TRUE(is_port_accepting(monitor.port()));
        closed = monitor.port();
    }
    EXPECT_FALSE(is_port_accepting(closed));
    // The fatal start-up line shows the message as it is: no placeholder may remain.
    EXPECT_EQ(nats_port_unavailable_error().error_msg,
              "Failed to start embedded NATS server: port 4222 is in use by another program");
}

}  // namespace
