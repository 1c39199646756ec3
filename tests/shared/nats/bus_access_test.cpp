// How a client joins the run's bus: it proves itself with the run's user key without the
// secret ever leaving it, and it talks only to the server this run started, proved by the
// run's certificate, so neither the server's monitor nor a program squatting on the port
// learns anything.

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
#include "shared/nats/nats_client/server_certificate.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/bus_squatter.hpp"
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

// What a client of the run's bus holds for `server`, with the short test time-outs.
vozira_shared::nats::ClientOptions options_for(const vk_test::NatsServer& server, const UserNkey& key) {
    return server.access(key.seed, vk_test::fast_options());
}

// A certificate of the same form as the run's, made by someone else.
vozira_shared::nats::ServerCertificate impostors_certificate() {
    return vozira_shared::nats::new_server_certificate().value();
}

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
    auto first = vk_test::connect_or_die(server.url(), options_for(server, key));
    auto second = vk_test::connect_or_die(server.url(), options_for(server, key));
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
    auto without_key = options_for(server, key);
    without_key.nkey_seed.reset();
    EXPECT_FALSE(NatsClient::connect(server.url(), without_key));
    EXPECT_FALSE(NatsClient::connect(server.url(), options_for(server, vozira_shared::nats::new_user_nkey())));
    auto client = NatsClient::connect(server.url(), options_for(server, key));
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
                if (!NatsClient::connect(server.url(), options_for(server, key))) ++refused;
        });
    for (auto& client : clients) client.join();
    EXPECT_EQ(refused, 0);
}

TEST(BusIdentity, OnlyTheServerOfThisRunIsJoined) {
    const auto key = vozira_shared::nats::new_user_nkey();
    vk_test::NatsServer server({.user_nkey = key.public_key, .server_name = "vk-run-1"});
    EXPECT_TRUE(vozira_shared::nats::server_greeting_names("127.0.0.1", server.port(), "vk-run-1"));
    EXPECT_FALSE(vozira_shared::nats::server_greeting_names("127.0.0.1", server.port(), "vk-run-2"));

    auto options = options_for(server, key);
    options.server_name = "vk-run-2";
    auto other = NatsClient::connect(server.url(), options);
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().description.find("not this run's bus server"), std::string::npos) << other.error().description;

    // The right name and key, but another run's certificate: the server cannot prove it is
    // the one trusted, and nothing is sent.
    options = options_for(server, key);
    options.server_certificate = impostors_certificate().certificate;
    EXPECT_FALSE(NatsClient::connect(server.url(), options));
}

// A program that took the port and greets under another name, without TLS, receives not
// one byte.
TEST(BusIdentity, ASquatterUnderAnotherNameReceivesNothing) {
    const auto key = vozira_shared::nats::new_user_nkey();
    vk_test::NatsServer server({.user_nkey = key.public_key, .server_name = "vk-real"});
    vk_test::BusSquatter squatter(0, vk_test::plain_greeting("impostor"));
    EXPECT_FALSE(NatsClient::connect(squatter.url(), options_for(server, key)));
    EXPECT_GE(squatter.connections(), 1);
    EXPECT_EQ(squatter.received(), "");
}

// One that copies the real server's greeting (its name, its nonce, its demand for TLS)
// and answers the handshake with a certificate of the same form: the client refuses the
// certificate, so no CONNECT, no signature and no public key ever reach it.
TEST(BusIdentity, ASquatterThatCopiesTheGreetingGetsNoConnect) {
    const auto key = vozira_shared::nats::new_user_nkey();
    vk_test::NatsServer server({.user_nkey = key.public_key, .server_name = "vk-real"});
    vk_test::BusSquatter squatter(0, vk_test::greeting_of(server.port()), impostors_certificate());
    auto refused = NatsClient::connect(squatter.url(), options_for(server, key));
    ASSERT_FALSE(refused);
    EXPECT_GE(squatter.connections(), 1);
    EXPECT_EQ(squatter.received().find("CONNECT"), std::string::npos) << squatter.received();
    EXPECT_EQ(squatter.received().find(key.public_key), std::string::npos);
}

// The bus server dies and a squatter that copied its greeting takes the port: the
// client's reconnections reach it again and again and never send it a CONNECT; once the
// real server is back, the client carries on with it.
TEST(BusIdentity, ReconnectionsNeverHandCredentialsToASquatter) {
    const auto key = vozira_shared::nats::new_user_nkey();
    vk_test::NatsServer server({.user_nkey = key.public_key, .server_name = "vk-real"});
    auto client = vk_test::connect_or_die(server.url(), options_for(server, key));
    ASSERT_TRUE(vk_test::round_trip(client));
    const auto greeting = vk_test::greeting_of(server.port());

    server.stop();
    {
        vk_test::BusSquatter squatter(server.port(), greeting, impostors_certificate());
        ASSERT_TRUE(eventually([&] { return squatter.connections() >= 6; }));
        EXPECT_EQ(squatter.received(), "");
    }
    server.start();
    EXPECT_TRUE(eventually([&] { return vk_test::round_trip(client); }));
}

}  // namespace
