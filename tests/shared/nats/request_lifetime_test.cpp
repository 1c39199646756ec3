// A request's reply is handed over by the client library's delivery thread while the
// requester may already be finishing: the requester's runtime (and the services its reply
// channel lives in) can be gone a moment after the reply arrived. The sanitizer build shows
// any release of the channel that happens on the delivery thread after that moment.

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>
#include <atomic>
#include <thread>

#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/nats_server.hpp"

namespace {

const std::string subject = "vk.test.lifetime";

// Echoes each request's body, sent at once, after a pause of as many hundreds of
// microseconds as its last digit says, on the library's own delivery thread.
void echo_after_a_pause(natsConnection* nc, natsSubscription*, natsMsg* msg, void*) {
    const std::string body(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
    std::this_thread::sleep_for(std::chrono::microseconds(100 * (body.back() - '0')));
    natsConnection_Publish(nc, natsMsg_GetReply(msg), body.data(), static_cast<int>(body.size()));
    natsConnection_Flush(nc);
    natsMsg_Destroy(msg);
}

TEST(RequestLifetime, ARequesterWhoseRuntimeEndsAtOnceAfterTheReplyLeavesNothingBehind) {
    vk_test::NatsServer server;
    auto responder = vk_test::connect_or_die(server.url());
    natsSubscription* answering = nullptr;
    ASSERT_EQ(natsConnection_Subscribe(&answering, responder.native(), subject.c_str(), &echo_after_a_pause, nullptr),
              NATS_OK);
    ASSERT_TRUE(responder.flush(std::chrono::seconds(5)));
    auto client = vk_test::connect_or_die(server.url());
    for (int i = 0; i < 300; ++i) {
        // Each request runs on a runtime of its own, destroyed the moment the reply is taken.
        auto reply = vk_test::run_task(client.request(subject, "0"));
        ASSERT_TRUE(reply.ok()) << reply.error().description;
        EXPECT_EQ(reply->data(), "0");
    }
    natsSubscription_Destroy(answering);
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

namespace asio = boost::asio;
using namespace std::chrono_literals;
using vozira_shared::Result;
using vozira_shared::nats::ClientFailure;
using vozira_shared::nats::NatsMessage;

// A runtime on a thread of its own until the object goes.
struct RuntimeThread {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::thread thread{[this] { io.run(); }};
    ~RuntimeThread() {
        work.reset();
        thread.join();
    }
};

// The request's task keeps what it needs: the one handle it was made from may go while the
// reply is on its way.
TEST(RequestLifetime, ARequestWhoseClientHandleGoesWhileItWaitsStillTakesItsReply) {
    vk_test::NatsServer server;
    auto responder = vk_test::connect_or_die(server.url());
    RuntimeThread serving;
    auto answering = responder.serve(subject, serving.io.get_executor(),
                                     [](const NatsMessage&) -> asio::awaitable<std::optional<std::string>> {
                                         asio::steady_timer pause(co_await asio::this_coro::executor, 50ms);
                                         co_await pause.async_wait(asio::use_awaitable);
                                         co_return "late";
                                     });
    ASSERT_TRUE(answering);
    ASSERT_TRUE(responder.flush(5s));
    asio::io_context io;
    std::optional<Result<NatsMessage, ClientFailure>> reply;
    {
        auto client = vk_test::connect_or_die(server.url());
        vk_test::spawn_into(io, client.request(subject, "ping"), reply);
        io.poll();
    }
    io.run();
    ASSERT_TRUE(reply && reply->ok()) << (reply ? reply->error().description : "no outcome");
    EXPECT_EQ((*reply)->data(), "late");
}

// Replies that arrive about when their requests time out: each request ends with its own
// reply or with its time-out, and a reply that comes too late reaches no later request.
TEST(RequestLifetime, ARequestTimingOutAsItsReplyArrivesEndsOneWayOrTheOther) {
    vk_test::NatsServer server;
    auto responder = vk_test::connect_or_die(server.url());
    natsSubscription* answering = nullptr;
    ASSERT_EQ(natsConnection_Subscribe(&answering, responder.native(), subject.c_str(), &echo_after_a_pause, nullptr),
              NATS_OK);
    ASSERT_TRUE(responder.flush(5s));
    auto options = vk_test::fast_options();
    options.request_timeout = 1ms;
    auto client = vk_test::connect_or_die(server.url(), options);
    int answered = 0, timed_out = 0;
    for (int i = 0; i < 300; ++i) {
        const auto body = std::to_string(i);
        auto reply = vk_test::run_task(client.request(subject, body));
        if (reply.ok()) {
            ++answered;
            EXPECT_EQ(reply->data(), body);
        } else {
            ++timed_out;
            EXPECT_EQ(reply.error().kind, vozira_shared::nats::FailureKind::timed_out) << reply.error().description;
        }
    }
    EXPECT_EQ(answered + timed_out, 300);
    natsSubscription_Destroy(answering);
}

// Requests keep coming while the runtime that serves them shuts down: each handler's first
// step runs on the client's thread and uses the runtime, so the shutdown waits for a step
// under way and no step starts after it (the sanitizer build shows any that does).
TEST(RequestLifetime, RequestsArrivingWhileTheServingRuntimeShutsDownStartNothingAfterIt) {
    vk_test::NatsServer server;
    auto client = vk_test::connect_or_die(server.url());
    auto asker = vk_test::connect_or_die(server.url());
    for (int round = 0; round < 10; ++round) {
        EndingRuntime runtime;
        std::atomic<int> started = 0;
        std::atomic<bool> shut_down = false, started_after = false;
        auto responder = client.serve(subject, runtime.get_executor(),
                                      [&](const NatsMessage&) -> asio::awaitable<std::optional<std::string>> {
                                          if (shut_down) started_after = true;
                                          ++started;
                                          asio::steady_timer pause(co_await asio::this_coro::executor, 1ms);
                                          std::this_thread::sleep_for(100us);
                                          co_await pause.async_wait(asio::use_awaitable);
                                          co_return "never";
                                      });
        ASSERT_TRUE(responder);
        ASSERT_TRUE(client.flush(5s));
        std::atomic<bool> asking = true;
        std::thread flood([&] {
            while (asking) natsConnection_PublishRequestString(asker.native(), subject.c_str(), "vk.nobody", "?");
        });
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             started < 5 && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(1ms);
        runtime.shutdown();
        shut_down = true;
        std::this_thread::sleep_for(20ms);
        asking = false;
        flood.join();
        EXPECT_GE(started, 5);
        EXPECT_FALSE(started_after) << "round " << round;
    }
}

}  // namespace
