// A request's reply is handed over by the client library's delivery thread while the
// requester may already be finishing: the requester's runtime (and the services its reply
// channel lives in) can be gone a moment after the reply arrived. The sanitizer build shows
// any release of the channel that happens on the delivery thread after that moment.

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>
#include <stdexcept>
#include <thread>

#include "shared/utils/first_of.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/nats_server.hpp"

namespace {

const std::string subject = "vk.test.lifetime";

// Answers every request at once, from the library's own delivery thread.
void answer_at_once(natsConnection* nc, natsSubscription*, natsMsg* msg, void*) {
    natsConnection_Publish(nc, natsMsg_GetReply(msg), "ok", 2);
    natsConnection_Flush(nc);
    natsMsg_Destroy(msg);
}

// A client that answers every request on `subject` at once, from the library's own delivery thread.
class AtOnceResponder {
public:
    explicit AtOnceResponder(const std::string& url) : client_(vk_test::connect_or_die(url)) {
        if (natsConnection_Subscribe(&answering_, client_.native(), subject.c_str(), &answer_at_once, nullptr) !=
                NATS_OK ||
            !client_.flush(std::chrono::seconds(5)))
            throw std::runtime_error("the responder could not subscribe");
    }
    ~AtOnceResponder() { natsSubscription_Destroy(answering_); }
    AtOnceResponder(const AtOnceResponder&) = delete;
    AtOnceResponder& operator=(const AtOnceResponder&) = delete;

private:
    vozira_shared::nats::NatsClient client_;
    natsSubscription* answering_ = nullptr;
};

TEST(RequestLifetime, ARequesterWhoseRuntimeEndsAtOnceAfterTheReplyLeavesNothingBehind) {
    vk_test::NatsServer server;
    AtOnceResponder responder(server.url());
    auto client = vk_test::connect_or_die(server.url());
    for (int i = 0; i < 300; ++i) {
        // Each request runs on a runtime of its own, destroyed the moment the reply is taken.
        auto reply = vk_test::run_task(client.request(subject, "ping"));
        ASSERT_TRUE(reply.ok()) << reply.error().description;
        EXPECT_EQ(reply->data(), "ok");
    }
}

// A runtime that can be shut down while what lives in it still stands, as a program's
// runtime is at its end: a plain io_context shuts down only in its destructor.
class EndingRuntime : public boost::asio::io_context {
public:
    using boost::asio::io_context::shutdown;
};

std::uint64_t messages_in(const vozira_shared::nats::NatsClient& client) {
    natsStatistics* stats = nullptr;
    natsStatistics_Create(&stats);
    natsConnection_GetStats(client.native(), stats);
    std::uint64_t in = 0;
    natsStatistics_GetCounts(stats, &in, nullptr, nullptr, nullptr, nullptr);
    natsStatistics_Destroy(stats);
    return in;
}

// The shutdown abandons the read that was waiting on the subscription's channel; messages
// that still arrive must not be handed to it (the delivery thread crashed here).
TEST(RequestLifetime, MessagesArrivingAfterTheReadersRuntimeShutDownAreLeftUnread) {
    vk_test::NatsServer server;
    auto publisher = vk_test::connect_or_die(server.url());
    auto client = vk_test::connect_or_die(server.url());
    EndingRuntime runtime;
    auto subscription = client.subscribe(subject, runtime.get_executor());
    ASSERT_TRUE(subscription);
    ASSERT_TRUE(client.flush(std::chrono::seconds(5)));
    auto read = [](vozira_shared::nats::NatsSubscription& subscription) -> boost::asio::awaitable<void> {
        (void)co_await subscription.next();
    };
    boost::asio::co_spawn(runtime, read(*subscription), boost::asio::detached);
    runtime.poll();
    runtime.shutdown();

    constexpr int late = 20;
    for (int i = 0; i < late; ++i) ASSERT_TRUE(publisher.publish(subject, "late"));
    ASSERT_TRUE(publisher.flush(std::chrono::seconds(5)));
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         messages_in(client) < late && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(messages_in(client), std::uint64_t{late});
    // The client's delivery thread hands them on a moment after they arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(subscription->dropped(), 0u);
}

// A request that a time limit gives up on just as its reply arrives, on a pool of threads:
// the reply's hand-over and the time limit end on two threads at the same moment, and the
// sanitizer build shows any state that one of them frees while the other still uses it.
TEST(RequestLifetime, ARequestGivenUpOnAsItsReplyArrivesOnAPoolLeavesNothingBehind) {
    vk_test::NatsServer server;
    AtOnceResponder responder(server.url());
    auto client = vk_test::connect_or_die(server.url());
    // Limits from nothing to a few round trips, so that some races end in each way.
    auto races = [&](int first) -> boost::asio::awaitable<void> {
        boost::asio::steady_timer limit(co_await boost::asio::this_coro::executor);
        for (int i = first; i < first + 250; ++i) {
            limit.expires_after(std::chrono::microseconds(i * 7 % 4000));
            (void)co_await vozira_shared::utils::first_of(client.request(subject, "ping"),
                                                          limit.async_wait(boost::asio::use_awaitable));
        }
    };
    boost::asio::thread_pool pool(4);
    std::atomic<int> ended = 0;
    for (int loop = 0; loop < 8; ++loop)
        boost::asio::co_spawn(pool, races(loop * 125), [&](std::exception_ptr error) { ended += !error; });
    pool.join();
    EXPECT_EQ(ended, 8);
}

}  // namespace
