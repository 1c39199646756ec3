/*
 * Exercises the retry loop and the connection manager against a server that the tests stop and
 * start at chosen moments. Attempts are spaced by a pause function passed in from outside; most
 * tests pass a recorder, so a series of waits can be compared exactly and costs no time. A manager
 * is either connected up front, which can fail, or created disconnected, so that its first use
 * runs the attempts. The later tests follow a client already handed out through an outage, a
 * reconnection limit and a direct close, and then check sign-in with a user key.
 */
#include <gtest/gtest.h>

#include <future>

#include "shared/nats/nats_client/connection_manager.hpp"
#include "shared/nats/nats_client/nkey.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/nats_server.hpp"

namespace {

using namespace std::chrono_literals;
using vozira_shared::Result;
using vozira_shared::error::ApiError;
using vozira_shared::nats::ConnectionSettings;
using vozira_shared::nats::NatsClient;
using vozira_shared::nats::NatsConnectionManager;
using vozira_shared::nats::PauseMillis;
using vozira_shared::nats::retry_with_backoff;
using vk_test::round_trip;

// Records the pauses instead of sleeping.
struct PauseLog {
    // Guards the push in pause(); the tests read pauses without it, once the call under test has
    // returned.
    std::mutex mutex;
    std::vector<std::uint64_t> pauses;
    // The returned function points back at this log, so the log must outlive whatever holds the
    // function; the tests declare it before the manager for that reason.
    vozira_shared::nats::Pause pause() {
        return [this](PauseMillis p) {
            std::lock_guard lock(mutex);
            pauses.push_back(p.count());
        };
    }
};

ConnectionSettings settings_with(vozira_shared::nats::Pause pause) {
    return {.client = vk_test::fast_options(), .pause = std::move(pause)};
}

// Pause n is n * 120, up to 7 * 120 = 840. Eight attempts give seven pauses, because none follows
// the last attempt.
const std::vector<std::uint64_t> full_series{120, 240, 360, 480, 600, 720, 840};

TEST(RetryWithBackoff, PausesGrowByTheBaseAndStopAtTheFirstSuccessOrTheLimit) {
    struct Case {
        std::uint64_t limit, base;
        int succeed_at;  // 0: never
        std::vector<std::uint64_t> pauses;
        int attempts;
    };
    // For the overflow case: the base most / 2 + 1 is 2^63, so doubling it for the second pause
    // would wrap to 0. The expected pause is the largest value instead.
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // A limit of 0 still makes one attempt, and a success at attempt 3 leaves only the two pauses
    // before it.
    const Case cases[] = {
        {8, 120, 0, full_series, 8},
        {8, 120, 1, {}, 1},
        {8, 120, 3, {120, 240}, 3},
        {0, 120, 0, {}, 1},
        {3, most / 2 + 1, 0, {most / 2 + 1, most}, 3},
    };
    for (const auto& c : cases) {
        PauseLog log;
        int attempts = 0;
        auto result = retry_with_backoff(
            c.limit, c.base,
            [&]() -> Result<int, ApiError> {
                ++attempts;
                // The count is at least 1 here, so a succeed_at of 0 never matches.
                if (attempts == c.succeed_at) return attempts;
                // The attempt's number goes into the error, so the check below can tell that the
                // error returned is the last one and not the first.
                return ApiError::from_code("NT0003").with_var("detail", "attempt " + std::to_string(attempts));
            },
            log.pause());
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(log.pauses, c.pauses);
        if (c.succeed_at) {
            EXPECT_TRUE(result.ok());
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().error_fields.at(0).value, "attempt " + std::to_string(c.attempts));
        }
    }
}

TEST(ConnectionManager, ConnectsAtOnceToAReachableServer) {
    vk_test::NatsServer server;
    PauseLog log;
    auto manager = NatsConnectionManager::connect(server.url(), settings_with(log.pause()));
    ASSERT_TRUE(manager.ok()) << manager.error();
    EXPECT_TRUE(log.pauses.empty());
    auto a = (*manager)->ensure_client();
    auto b = (*manager)->ensure_client();
    ASSERT_TRUE(a.ok() && b.ok());
    // Equal clients show that the second call was given the kept client and did not connect again.
    EXPECT_EQ(*a, *b);
    EXPECT_TRUE(round_trip(*a));
}

TEST(ConnectionManager, GivesUpAfterEightAttemptsWithTheLastError) {
    vk_test::NatsServer server;
    // Leaves a URL at which no server answers any more.
    server.stop();
    PauseLog log;
    auto manager = NatsConnectionManager::connect(server.url(), settings_with(log.pause()));
    ASSERT_FALSE(manager.ok());
    EXPECT_EQ(manager.error().error_code, "NT0003");
    EXPECT_EQ(manager.error().error_key, "NT0003");
    EXPECT_EQ(log.pauses, full_series);
}

TEST(ConnectionManager, DisconnectedManagerConnectsOnFirstUseOnceTheServerIsUp) {
    boost::asio::io_context io;
    vk_test::NatsServer server;
    server.stop();
    PauseLog log;
    auto manager = NatsConnectionManager::new_disconnected(server.url(), settings_with(log.pause()));
    auto down = manager->ensure_client();
    ASSERT_FALSE(down.ok());
    EXPECT_EQ(down.error().error_code, "NT0003");
    auto no_sub = manager->subscribe("vk.test.x", io.get_executor());
    ASSERT_FALSE(no_sub.ok());
    EXPECT_EQ(no_sub.error().error_code, "NT0003");
    // The first use ran the whole series; a subscription tries once and leaves the retrying
    // to its listener.
    EXPECT_EQ(log.pauses, full_series);

    // The manager still holds the URL it was created with, so this relies on the server coming
    // back on the same port.
    server.start();
    auto up = manager->ensure_client();
    ASSERT_TRUE(up.ok()) << up.error();
    EXPECT_EQ(*manager->ensure_client(), *up);
    EXPECT_TRUE(manager->subscribe("vk.test.x", io.get_executor()).ok());
}

TEST(ConnectionManager, ConcurrentFirstCallsEachConnectAndOneClientStays) {
    vk_test::NatsServer server;
    server.stop();
    // Both callers fail their first attempt and wait in their pause until the server is
    // back, so both series are surely running at the same time.
    std::atomic<int> pausing = 0;
    std::promise<void> server_up;
    // Shared, because both callers wait on it; once set it stays ready, so any later pause returns
    // at once.
    std::shared_future<void> up = server_up.get_future().share();
    auto manager = NatsConnectionManager::new_disconnected(server.url(), settings_with([&](PauseMillis) {
                                                              ++pausing;
                                                              up.wait();
                                                          }));
    // The async policy is needed: a deferred call would not run before get(), and the loop below
    // would wait for ever for two pauses.
    auto first = std::async(std::launch::async, [&] { return manager->ensure_client(); });
    auto second = std::async(std::launch::async, [&] { return manager->ensure_client(); });
    while (pausing < 2) std::this_thread::sleep_for(1ms);
    // The server must be up before the callers are released. Their pauses no longer hold them back
    // after that, so they could use up all their attempts against a stopped server.
    server.start();
    server_up.set_value();
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a.ok() && b.ok());
    // Neither caller takes over the other's connection, and the one that is not kept must still
    // work for whoever received it.
    EXPECT_FALSE(*a == *b);
    EXPECT_TRUE(round_trip(*a));
    EXPECT_TRUE(round_trip(*b));
    auto cached = manager->ensure_client();
    ASSERT_TRUE(cached.ok());
    // Which of the two is kept depends on timing, so either is accepted.
    EXPECT_TRUE(*cached == *a || *cached == *b);
}

TEST(ConnectionManager, SameClientWorksAgainAfterALongServerOutage) {
    vk_test::NatsServer server;
    PauseLog log;
    auto manager = NatsConnectionManager::connect(server.url(), settings_with(log.pause()));
    ASSERT_TRUE(manager.ok());
    auto client = (*manager)->ensure_client();
    ASSERT_TRUE(client.ok());

    server.stop();
    // Far more reconnection attempts than a bounded client would make (10 ms apart).
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(*(*manager)->ensure_client(), *client);  // a lost connection is handed out as it is
    server.start();

    bool back = false;
    // At most 100 tries with a limit of 100 ms each, so the wait is bounded at about 10 s.
    for (int i = 0; i < 100 && !back; ++i) back = client->flush(100ms).ok();
    ASSERT_TRUE(back);
    EXPECT_FALSE(client->closed());
    EXPECT_TRUE(round_trip(*client));
    EXPECT_EQ(*(*manager)->ensure_client(), *client);
    // The manager's own retry series never ran: the client found the server again by itself.
    EXPECT_TRUE(log.pauses.empty());
}

TEST(ConnectionManager, AClientWithAReconnectionLimitClosesForGoodAndEndsItsSubscriptions) {
    vk_test::NatsServer server;
    auto options = vk_test::fast_options();
    options.reconnect_attempts = 3;
    auto client = vk_test::connect_or_die(server.url(), options);
    boost::asio::io_context io;
    auto subscription = client.subscribe("vk.gone", io.get_executor());
    ASSERT_TRUE(subscription.ok());

    server.stop();
    ASSERT_TRUE(vk_test::eventually([&] { return client.closed(); }, 5s));
    // The subscription was made before the close, and its reader must get an error rather than
    // wait for a message that cannot come.
    auto next = vk_test::run_on(io, subscription->next());
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().kind, vozira_shared::nats::FailureKind::closed);
}

TEST(ConnectionManager, AClosedClientCountsAsMissing) {
    vk_test::NatsServer server;
    auto manager = NatsConnectionManager::connect(server.url(), settings_with(vozira_shared::nats::sleep_pause));
    ASSERT_TRUE(manager.ok());
    auto dead = (*manager)->ensure_client();
    ASSERT_TRUE(dead.ok());
    // Closes the connection underneath the manager, which is not told and has to notice at the
    // next ensure_client.
    natsConnection_Close(dead->native());
    ASSERT_TRUE(dead->closed());

    auto fresh = (*manager)->ensure_client();
    ASSERT_TRUE(fresh.ok());
    // Unlike a connection that is merely lost, which is handed out again as it is, a closed one is
    // replaced.
    EXPECT_FALSE(*fresh == *dead);
    EXPECT_TRUE(round_trip(*fresh));
}

TEST(ConnectionManager, ServerWithAUserKeyRefusesClientsWithoutIt) {
    const auto key = vozira_shared::nats::new_user_nkey();
    vk_test::NatsServer server({.user_nkey = key.public_key});

    auto without = NatsClient::connect(server.url(), vk_test::fast_options());
    ASSERT_FALSE(without.ok());
    auto refused = vozira_shared::nats::build_client(server.url(), vk_test::fast_options());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().error_code, "NT0003");

    auto wrong_options = vk_test::fast_options();
    wrong_options.nkey_seed = vozira_shared::nats::new_user_nkey().seed;
    auto wrong = vozira_shared::nats::build_client(server.url(), wrong_options);
    ASSERT_FALSE(wrong.ok());
    // The refusal is logged, so its text must not carry the seed that was tried.
    EXPECT_EQ(wrong.error().log_text().find(*wrong_options.nkey_seed), std::string::npos) << wrong.error().log_text();

    ::setenv(std::string(vozira_shared::nats::token_variable).c_str(), key.seed.c_str(), 1);
    // Read while the variable is set; it is removed straight afterwards so that later tests in
    // this process do not pick up the key.
    auto from_env = vozira_shared::nats::ClientOptions::from_environment();
    ::unsetenv(std::string(vozira_shared::nats::token_variable).c_str());
    EXPECT_EQ(from_env.nkey_seed, key.seed);
    auto with = vozira_shared::nats::build_client(server.url(), from_env);
    ASSERT_TRUE(with.ok()) << with.error();
    EXPECT_TRUE(round_trip(*with));
}

}  // namespace
