// How a client joins the run's bus: it proves itself with the run's user key without the
// secret ever leaving it, and it signs only for the server this run started, so neither
// the server's monitor nor a program squatting on the port learns anything reusable.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "shared/nats/nats_client/credentials.hpp"
#include "shared/nats/nats_client/nkey.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/nats_server.hpp"

namespace {

using namespace std::chrono_literals;
using vozira_shared::nats::NatsClient;
using vozira_shared::nats::UserNkey;

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s) {
    return vk_test::eventually(condition, limit);
}

vozira_shared::nats::ClientOptions options_for(const UserNkey& key, std::string server_name) {
    auto options = vk_test::fast_options();
    options.nkey_seed = key.seed;
    options.server_name = std::move(server_name);
    return options;
}

int listen_on(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0)
        throw std::runtime_error("cannot listen on port " + std::to_string(port));
    return fd;
}

// A program that took the bus's port: it greets every connection the way a NATS server
// does, under a name of its choosing, and keeps every byte a client sends it.
class Squatter {
public:
    Squatter(std::uint16_t port, std::string server_name) : listener_(listen_on(port)) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        greeting_ = "INFO {\"server_id\":\"NSQUAT\",\"server_name\":\"" + server_name +
                    "\",\"version\":\"2.9.10\",\"proto\":1,\"headers\":true,\"max_payload\":1048576,"
                    "\"auth_required\":true,\"nonce\":\"c3F1YXR0ZXItbm9uY2U\"}\r\n";
        thread_ = std::thread([this] { serve(); });
    }
    ~Squatter() {
        stop_ = true;
        thread_.join();
        for (auto& t : handlers_) t.join();
        ::close(listener_);
    }

    std::uint16_t port() const { return port_; }
    int connections() const { return connections_; }
    std::string received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++connections_;
            handlers_.emplace_back([this, client] {
                (void)!::send(client, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
                take_what_arrives(client);
                ::close(client);
            });
        }
    }

    // Keeps what the client sends until it hangs up or stays silent; a CONNECT is refused.
    void take_what_arrives(int client) {
        char buffer[4096];
        for (;;) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 300) != 1) return;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            std::lock_guard lock(mutex_);
            received_.append(buffer, static_cast<std::size_t>(n));
            if (received_.find("CONNECT") != std::string::npos) {
                const std::string refusal = "-ERR 'Authorization Violation'\r\n";
                (void)!::send(client, refusal.data(), refusal.size(), MSG_NOSIGNAL);
                return;
            }
        }
    }

    int listener_;
    std::uint16_t port_ = 0;
    std::string greeting_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> connections_ = 0;
    std::mutex mutex_;
    std::string received_;
    std::vector<std::thread> handlers_;  // one per connection, so that none waits for another
    std::thread thread_;
};

std::string url_of(std::uint16_t port) { return "nats://127.0.0.1:" + std::to_string(port); }

// The whole reply to one HTTP/1.0 request for `target` on 127.0.0.1:`port`.
std::string http_get(std::uint16_t port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[8192];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

TEST(BusKey, KeysHaveTheServersTextFormAndTheSeedGivesThePublicKey) {
    const auto a = vozira_shared::nats::new_user_nkey(), b = vozira_shared::nats::new_user_nkey();
    EXPECT_EQ(a.public_key.size(), 56u);
    EXPECT_TRUE(a.public_key.starts_with("U"));
    EXPECT_EQ(a.seed.size(), 58u);
    EXPECT_TRUE(a.seed.starts_with("SU"));
    EXPECT_NE(a.seed, b.seed);
    EXPECT_EQ(vozira_shared::nats::user_public_key(a.seed), a.public_key);
    EXPECT_EQ(vozira_shared::nats::sign_with_seed(a.seed, "nonce")->size(), 64u);

    // A changed character fails the check sum; a public key is no seed.
    auto spoiled = a.seed;
    spoiled[20] = spoiled[20] == 'A' ? 'B' : 'A';
    for (const auto& bad : {spoiled, a.public_key, std::string("SU"), std::string()})
        EXPECT_EQ(vozira_shared::nats::user_public_key(bad), std::nullopt) << bad;
}

// Every monitoring page, in its plain and its JSONP form, with every view of the clients
// it offers, while clients are connected and subscribed: no page shows the secret.
TEST(BusKey, NoMonitoringPageShowsTheSecret) {
    const auto key = vozira_shared::nats::new_user_nkey();
    vk_test::NatsServer server({.user_nkey = key.public_key, .server_name = "vk-monitor", .monitor = true});
    auto first = vk_test::connect_or_die(server.url(), options_for(key, "vk-monitor"));
    auto second = vk_test::connect_or_die(server.url(), options_for(key, "vk-monitor"));
    ASSERT_TRUE(vk_test::round_trip(first));
    boost::asio::io_context io;
    auto sub = second.subscribe("vk.watch.>", io.get_executor());
    ASSERT_TRUE(sub);
    ASSERT_TRUE(second.flush(2s));

    const std::vector<std::string> pages{
        "/varz",          "/connz",       "/connz?auth=true", "/connz?auth=true&subs=detail&state=all",
        "/routez",        "/routez?subs=1", "/subsz",         "/subsz?subs=1",
        "/accountz",      "/accountz?acc=$G", "/accstatz",    "/jsz",
        "/jsz?accounts=true", "/healthz",  "/gatewayz",       "/leafz",
    };
    for (const auto& page : pages) {
        for (const auto& target : {page, page + (page.find('?') == std::string::npos ? "?" : "&") + "callback=cb"}) {
            const auto reply = http_get(server.monitor_port(), target);
            EXPECT_NE(reply.find("200 OK"), std::string::npos) << target << "\n" << reply;
            EXPECT_EQ(reply.find(key.seed), std::string::npos) << target;
        }
    }
    // The clients' view names them by the public key alone.
    EXPECT_NE(http_get(server.monitor_port(), "/connz?auth=true").find(key.public_key), std::string::npos);
}

TEST(BusKey, ClientsWithoutTheKeyOrWithAnotherAreRefused) {
    const auto key = vozira_shared::nats::new_user_nkey();
    vk_test::NatsServer server({.user_nkey = key.public_key, .server_name = "vk-keyed"});
    EXPECT_FALSE(NatsClient::connect(server.url(), vk_test::fast_options()));
    EXPECT_FALSE(NatsClient::connect(server.url(), options_for(vozira_shared::nats::new_user_nkey(), "vk-keyed")));
    auto client = NatsClient::connect(server.url(), options_for(key, "vk-keyed"));
    ASSERT_TRUE(client) << client.error().description;
    EXPECT_TRUE(vk_test::round_trip(*client));
}

// The desktop and its workers sign in at the same moment at start-up: every one of many
// simultaneous sign-ins with the right key is let in.
TEST(BusKey, SimultaneousSignInsAreAllLetIn) {
    const auto key = vozira_shared::nats::new_user_nkey();
    vk_test::NatsServer server({.user_nkey = key.public_key, .server_name = "vk-crowd"});
    std::atomic<int> refused = 0;
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t)
        clients.emplace_back([&] {
            for (int round = 0; round < 40; ++round)
                if (!NatsClient::connect(server.url(), options_for(key, "vk-crowd"))) ++refused;
        });
    for (auto& client : clients) client.join();
    EXPECT_EQ(refused, 0);
}

TEST(BusIdentity, OnlyTheServerOfThisRunIsJoined) {
    const auto key = vozira_shared::nats::new_user_nkey();
    vk_test::NatsServer server({.user_nkey = key.public_key, .server_name = "vk-run-1"});
    EXPECT_TRUE(vozira_shared::nats::server_greeting_names("127.0.0.1", server.port(), "vk-run-1"));
    EXPECT_FALSE(vozira_shared::nats::server_greeting_names("127.0.0.1", server.port(), "vk-run-2"));

    auto other = NatsClient::connect(server.url(), options_for(key, "vk-run-2"));
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().description.find("not this run's bus server"), std::string::npos) << other.error().description;
}

// A program that took the port and greets under another name receives not one byte.
TEST(BusIdentity, ASquatterUnderAnotherNameReceivesNothing) {
    const auto key = vozira_shared::nats::new_user_nkey();
    Squatter squatter(0, "impostor");
    EXPECT_FALSE(NatsClient::connect(url_of(squatter.port()), options_for(key, "vk-real")));
    EXPECT_GE(squatter.connections(), 1);
    EXPECT_EQ(squatter.received(), "");
}

// One that copied the name gets a signature over its own nonce and the public key: neither
// opens the real bus, and the secret never arrives.
TEST(BusIdentity, ASquatterWithACopiedNameGetsNothingReusable) {
    const auto key = vozira_shared::nats::new_user_nkey();
    Squatter squatter(0, "vk-real");
    EXPECT_FALSE(NatsClient::connect(url_of(squatter.port()), options_for(key, "vk-real")));
    const auto received = squatter.received();
    EXPECT_NE(received.find("CONNECT {"), std::string::npos) << received;
    EXPECT_NE(received.find(key.public_key), std::string::npos);
    EXPECT_EQ(received.find(key.seed), std::string::npos);
    EXPECT_EQ(received.find(key.seed.substr(2, 20)), std::string::npos);
}

// The bus server dies and another program takes its port: the client's reconnections
// reach it again and again, and never send it anything; once the real server is back, the
// client carries on with it.
TEST(BusIdentity, ReconnectionsNeverHandCredentialsToASquatter) {
    const auto key = vozira_shared::nats::new_user_nkey();
    vk_test::NatsServer server({.user_nkey = key.public_key, .server_name = "vk-real"});
    auto client = vk_test::connect_or_die(server.url(), options_for(key, "vk-real"));
    ASSERT_TRUE(vk_test::round_trip(client));

    server.stop();
    {
        Squatter squatter(server.port(), "impostor");
        ASSERT_TRUE(eventually([&] { return squatter.connections() >= 6; }));
        EXPECT_EQ(squatter.received(), "");
    }
    server.start();
    EXPECT_TRUE(eventually([&] { return vk_test::round_trip(client); }));
}

}  // namespace
