/*
 * Exercises how a NATS client receives: subscriptions read by the message or by the batch, and
 * responders answering requests. Messages go from a second connection through the server to the
 * subscribing one, and from there to coroutines on an io_context that the test runs itself. A test
 * flushes the subscribing client before another connection sends, because the server passes on
 * only what arrives after it knows the subscription. The Serving fixture adds an io_context with
 * its own thread, so that handlers run while the test thread is busy waiting for replies.
 */
#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <filesystem>

#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/nats_server.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using vozira_shared::Result;
using vozira_shared::nats::ClientFailure;
using vozira_shared::nats::FailureKind;
using vozira_shared::nats::NatsClient;
using vozira_shared::nats::NatsMessage;

// Linux shows one entry per thread of the process under /proc/self/task, so counting the entries
// counts the threads alive now.
std::size_t thread_count() {
    auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Each test gets its own server and two connections to it. The server is declared first, so it is
// up before the clients connect and outlives them. Nothing on `io` makes progress until the test
// runs it.
class Inbound : public ::testing::Test {
protected:
    vk_test::NatsServer server;
    NatsClient client = vk_test::connect_or_die(server.url());
    NatsClient publisher = vk_test::connect_or_die(server.url());
    asio::io_context io;
};

TEST_F(Inbound, SubscriptionsDeliverEverythingUnderLoadWithoutAThreadEach) {
    constexpr int subjects = 20, per_subject = 5'000;
    // This subscription itself is not used: threads that start once, with the first subscription,
    // must already be in the count taken next.
    ASSERT_TRUE(client.subscribe("vk.load.warm-up", io.get_executor()));  // the shared delivery starts
    const std::size_t threads_before = thread_count();
    std::vector<vozira_shared::nats::NatsSubscription> subs;
    for (int s = 0; s < subjects; ++s)
        subs.push_back(client.subscribe("vk.load." + std::to_string(s), io.get_executor()).value());
    // The server has to know all twenty subscriptions before the first message comes. A missed
    // number is not sent again, and its reader would wait for 5,000 messages until the limit.
    ASSERT_TRUE(client.flush(5s));
    EXPECT_EQ(thread_count(), threads_before);

    // Every subscription is read on this one thread, and each checks its own order.
    std::vector<int> received(subjects, 0);
    // Plain integers are enough: the readers run only inside io.run() on this thread, and the
    // sending thread touches none of these.
    int out_of_order = 0, finished = 0;
    asio::steady_timer limit(io, 20s);
    // Cancelling the timer also calls this handler, but with an error, so io.stop() runs only when
    // the 20 seconds have really passed. The checks after io.run() then fail instead of the test
    // hanging.
    limit.async_wait([&](boost::system::error_code ec) {
        if (!ec) io.stop();
    });
    // co_spawn gets the lambda itself rather than the result of calling it, so the closure with
    // its own copy of `s` lives as long as the coroutine.
    for (int s = 0; s < subjects; ++s)
        asio::co_spawn(
            io,
            [&, s]() -> asio::awaitable<void> {
                while (received[s] < per_subject) {
                    auto msg = co_await subs[s].next();
                    if (!msg) break;
                    // The count so far is also the number expected next. If message 7 were lost,
                    // "8" would meet a count of 7, and every later message of that subject would
                    // be counted as out of order too.
                    if (msg->data() != std::to_string(received[s])) ++out_of_order;
                    ++received[s];
                }
                // The last reader cancels the timer; otherwise io.run() would go on until the 20
                // seconds were over. A reader that stopped at a failure counts as finished as
                // well.
                if (++finished == subjects) limit.cancel();
            },
            asio::detached);
    // Sending needs a thread of its own because this one is about to read in io.run(). The
    // subjects take turns, so all twenty subscriptions fill at the same time, with 100,000
    // messages in total.
    std::thread sending([&] {
        for (int i = 0; i < per_subject; ++i)
            for (int s = 0; s < subjects; ++s) publisher.publish("vk.load." + std::to_string(s), std::to_string(i));
        publisher.flush(5s);
    });
    io.run();
    sending.join();
    EXPECT_EQ(received, std::vector<int>(subjects, per_subject));
    EXPECT_EQ(out_of_order, 0);
    for (const auto& sub : subs) EXPECT_EQ(sub.dropped(), 0u);
}

TEST_F(Inbound, AFullSubscriptionDropsAndCountsWhatItCannotHold) {
    // The last argument limits how many messages may wait in the subscription, here 10.
    auto sub = client.subscribe("vk.full", io.get_executor(), 10);
    ASSERT_TRUE(sub);
    ASSERT_TRUE(client.flush(5s));
    for (int i = 0; i < 1'000; ++i) publisher.publish("vk.full", std::to_string(i));
    ASSERT_TRUE(publisher.flush(5s));
    // Nobody runs `io` yet, so no message is taken out: 10 of the 1,000 stay and 990 are dropped.
    // The messages arrive on another connection than the one flushed, so the count is polled, for
    // about five seconds at most.
    for (int i = 0; i < 500 && sub->dropped() < 990; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(sub->dropped(), 990u);
    // The messages kept are the oldest, 0 to 9; those that came once it was full are the ones
    // lost.
    for (int i = 0; i < 10; ++i) {
        auto msg = vk_test::next_within(io, *sub, 1s);
        ASSERT_TRUE(msg) << i;
        EXPECT_EQ(msg->data(), std::to_string(i));
    }
    EXPECT_FALSE(vk_test::next_within(io, *sub, 50ms));
}

// The sizes of the batches `sub` gave until `count` messages came, each message checked
// against its number; stops early at a failure or after five seconds without a batch.
std::vector<std::size_t> batch_sizes(asio::io_context& io, vozira_shared::nats::NatsSubscription& sub, int count,
                                     std::size_t most, int& out_of_order) {
    using namespace asio::experimental::awaitable_operators;
    std::vector<std::size_t> sizes;
    std::vector<NatsMessage> batch;
    // `taken` is both the number of messages so far and the number expected next. It starts at 0
    // in each call, so the sender has to number from 0 for each call too.
    for (int taken = 0; taken < count;) {
        // The coroutine takes all it needs as parameters, which live in its own frame. The timer
        // is new for each batch, so the five seconds start again every time.
        auto filled = vk_test::run_on(io, [](auto& sub, auto& batch, std::size_t most, asio::steady_timer limit)
                                              -> asio::awaitable<bool> {
            // The operator waits for whichever side ends first and cancels the other. Index 0
            // means that the batch ended first, which may still be with a failure, hence the
            // second check.
            auto outcome = co_await (sub.next_batch(batch, most) || limit.async_wait(asio::use_awaitable));
            co_return outcome.index() == 0 && std::get<0>(outcome).ok();
        }(sub, batch, most, asio::steady_timer(io, 5s)));
        if (!filled) break;
        sizes.push_back(batch.size());
        for (const auto& message : batch)
            if (message.data() != std::to_string(taken++)) ++out_of_order;
    }
    return sizes;
}

TEST_F(Inbound, BatchesTakeWhatWaitsInOrderUpToTheirSizeAndEndWithTheSubscription) {
    auto sub = client.subscribe("vk.batch", io.get_executor());
    ASSERT_TRUE(sub);
    ASSERT_TRUE(client.flush(5s));
    for (int i = 0; i < 150; ++i) publisher.publish("vk.batch", std::to_string(i));
    ASSERT_TRUE(publisher.flush(5s));
    // The publisher's flush shows only that the server has the messages, not that they have
    // reached the other connection. With some still on their way, the batches below could come out
    // in other sizes.
    std::this_thread::sleep_for(200ms);  // all of them wait in the subscription
    int out_of_order = 0;
    // 150 messages at 64 a batch make 64 + 64 + 22: the last batch returns with what is there
    // instead of waiting to be filled.
    EXPECT_EQ(batch_sizes(io, *sub, 150, 64, out_of_order), (std::vector<std::size_t>{64, 64, 22}));
    EXPECT_EQ(out_of_order, 0);

    // With none waiting, a batch waits for the next message.
    std::thread later([&] {
        std::this_thread::sleep_for(50ms);
        // The number is 0 again because the next call of batch_sizes counts from the start.
        publisher.publish("vk.batch", "0");
        publisher.flush(5s);
    });
    EXPECT_EQ(batch_sizes(io, *sub, 1, 64, out_of_order), std::vector<std::size_t>{1});
    later.join();

    // Reading after the close must end at once with `closed` and leave the batch empty; run_on has
    // no time limit here, so a read that kept waiting would hang the test.
    sub->close();
    std::vector<NatsMessage> batch;
    auto ended = vk_test::run_on(io, sub->next_batch(batch, 64));
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.error().kind, FailureKind::closed);
    EXPECT_TRUE(batch.empty());
}

// What the next message of `sub` comes to, waiting at most five seconds.
std::optional<Result<NatsMessage, ClientFailure>> next_outcome(asio::io_context& io,
                                                               vozira_shared::nats::NatsSubscription& sub) {
    using namespace asio::experimental::awaitable_operators;
    // Three endings stay apart: a message, a failure told to the reader, and an empty optional
    // when the time ran out. next_within would give an empty optional for the last two alike.
    return vk_test::run_on(io, [](auto& sub, asio::steady_timer limit)
                                   -> asio::awaitable<std::optional<Result<NatsMessage, ClientFailure>>> {
        auto outcome = co_await (sub.next() || limit.async_wait(asio::use_awaitable));
        if (outcome.index() == 1) co_return std::nullopt;
        co_return std::move(std::get<0>(outcome));
    }(sub, asio::steady_timer(io, 5s)));
}

TEST_F(Inbound, AWaitingReaderLearnsThatTheSubscriptionEnded) {
    struct Case {
        std::string name;
        std::function<void(NatsClient&, vozira_shared::nats::NatsSubscription&)> end;
    };
    // The second case closes the connection through the C library's own handle, so the end reaches
    // the subscription from below and not through a call on it.
    const Case cases[] = {
        {"closed by its owner", [](auto&, auto& sub) { sub.close(); }},
        {"connection closed for good", [](auto& client, auto&) { natsConnection_Close(client.native()); }},
    };
    for (const auto& c : cases) {
        // Each case has its own connection, since the second one leaves its connection closed for
        // good.
        auto own = vk_test::connect_or_die(server.url());
        auto sub = own.subscribe("vk.end", io.get_executor());
        ASSERT_TRUE(sub) << c.name;
        std::thread ending([&] {
            // The pause lets the reader start waiting first, so that the end has to wake it.
            std::this_thread::sleep_for(50ms);
            c.end(own, *sub);
        });
        auto outcome = next_outcome(io, *sub);
        // The join comes before the first ASSERT: a failing ASSERT returns from the test, and
        // destroying a thread not yet joined would terminate the whole program.
        ending.join();
        ASSERT_TRUE(outcome) << c.name << ": the reader was left waiting";
        ASSERT_FALSE(outcome->ok()) << c.name;
        EXPECT_EQ(outcome->error().kind, FailureKind::closed) << c.name;
    }
}

TEST_F(Inbound, EventsOfAClientSendingThemAtOnceLeaveWithTheirPublish) {
    // Otherwise the client library holds events back about a millisecond for company.
    auto options = vk_test::fast_options();
    options.events_at_once = true;
    auto prompt = vk_test::connect_or_die(server.url(), options);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(prompt.publish("vk.now", std::to_string(i)));
        // This is the number of bytes still held in the client's buffer. It must be 0 right after
        // publish, with no flush in between.
        EXPECT_EQ(natsConnection_Buffered(prompt.native()), 0) << "event " << i;
    }
}

// Serves on a thread of its own; requests are sent from the test's thread.
class Serving : public Inbound {
protected:
    // The work guard keeps run() from returning while no request is there. The thread is declared
    // last because it uses serving_io as soon as it starts.
    asio::io_context serving_io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(serving_io);
    std::thread serving{[this] { serving_io.run(); }};

    ~Serving() override {
        // The guard has to go before the join, or run() would never return. Responders local to a
        // test body are gone by then, and the connections of the base class are still there.
        work.reset();
        serving.join();
    }
};

TEST_F(Serving, AnswersSeveralRequestsAtOnceEachWithItsOwnReply) {
    constexpr int requests = 8;
    int in_flight = 0;  // touched only on the serving thread
    // Each answer waits until all requests are being handled together: requests handled
    // one after the other would never get there and run into the time limit.
    auto responder = client.serve("vk.svc", serving_io.get_executor(),
                                  [&](const NatsMessage& request) -> asio::awaitable<std::optional<std::string>> {
                                      ++in_flight;
                                      asio::steady_timer tick(co_await asio::this_coro::executor);
                                      // The count is never lowered, so a handler that wakes late
                                      // still sees all 8. The 3,000 ticks of at least 1 ms end the
                                      // wait if the requests do not come together; the reply then
                                      // shows a smaller number.
                                      for (int i = 0; i < 3'000 && in_flight < requests; ++i) {
                                          tick.expires_after(1ms);
                                          co_await tick.async_wait(asio::use_awaitable);
                                      }
                                      co_return std::to_string(in_flight) + " " + std::string(request.data());
                                  });
    ASSERT_TRUE(responder);
    ASSERT_TRUE(client.flush(5s));

    std::vector<std::optional<Result<NatsMessage, ClientFailure>>> replies(requests);
    // Each coroutine keeps a reference to its element of `replies`, so the vector has its full
    // size from the start and must not grow before io.run() returns.
    for (int i = 0; i < requests; ++i) vk_test::spawn_into(io, publisher.request("vk.svc", std::to_string(i)), replies[i]);
    io.run();
    for (int i = 0; i < requests; ++i) {
        ASSERT_TRUE(replies[i] && replies[i]->ok()) << i;
        // Request 5, for example, must get "8 5": all eight were in progress, and the text is its
        // own.
        EXPECT_EQ((*replies[i])->data(), std::to_string(requests) + " " + std::to_string(i));
    }
}

TEST_F(Serving, ATimedOutRequestIsToldApartFromOneThatFoundNoResponder) {
    auto options = vk_test::fast_options();
    options.request_timeout = 200ms;
    auto asking = vk_test::connect_or_die(server.url(), options);
    auto silent = client.serve("vk.silent", serving_io.get_executor(),
                               [](const NatsMessage&) -> asio::awaitable<std::optional<std::string>> {
                                   // An empty optional sends no reply. The subject still has a
                                   // subscriber, so the server reports nothing and only the 200 ms
                                   // limit ends the request.
                                   co_return std::nullopt;
                               });
    ASSERT_TRUE(silent);
    ASSERT_TRUE(client.flush(5s));

    auto timed_out = vk_test::run_task(asking.request("vk.silent", "order"));
    ASSERT_FALSE(timed_out.ok());
    EXPECT_EQ(timed_out.error().kind, FailureKind::timed_out);
    EXPECT_EQ(timed_out.error().description, "request timed out");

    // With no subscriber on the subject, the server itself tells the client so, and the request
    // need not wait for its limit.
    auto undelivered = vk_test::run_task(asking.request("vk.nobody", "order"));
    ASSERT_FALSE(undelivered.ok());
    EXPECT_EQ(undelivered.error().kind, FailureKind::no_responders);
    EXPECT_EQ(undelivered.error().description, "no responders");
}

// Requests waiting together each keep their own time limit: the first one's time-out
// ends neither an answered request sent after it nor one sent later that is answered only
// once the first has timed out.
TEST_F(Serving, EachWaitingRequestEndsAtItsOwnTimeLimit) {
    auto options = vk_test::fast_options();
    options.request_timeout = 1s;
    auto asking = vk_test::connect_or_die(server.url(), options);
    // Set on the test's thread and read on the serving thread, hence atomic.
    std::atomic<bool> first_ended = false;
    auto responder = client.serve("vk.late", serving_io.get_executor(),
                                  [&](const NatsMessage& request) -> asio::awaitable<std::optional<std::string>> {
                                      if (request.data() == "first") co_return std::nullopt;
                                      asio::steady_timer tick(co_await asio::this_coro::executor);
                                      while (request.data() == "after the first" && !first_ended) {
                                          tick.expires_after(1ms);
                                          co_await tick.async_wait(asio::use_awaitable);
                                      }
                                      co_return std::string(request.data());
                                  });
    ASSERT_TRUE(responder);
    ASSERT_TRUE(client.flush(5s));

    std::optional<Result<NatsMessage, ClientFailure>> first, at_once, after_first;
    // A coroutine made from a lambda reaches its captures through the closure. Both closures are
    // named variables so that they still exist when io.run() resumes the coroutines.
    auto ask_first = [&]() -> asio::awaitable<Result<NatsMessage, ClientFailure>> {
        auto reply = co_await asking.request("vk.late", "first");
        first_ended = true;
        co_return reply;
    };
    // Half a time limit later: the last request's limit ends well after the first's.
    auto ask_after_a_while = [&]() -> asio::awaitable<Result<NatsMessage, ClientFailure>> {
        // The first request ends at about 1 s. This one is sent at about 0.5 s and may wait until
        // about 1.5 s, which leaves half a second for the answer released by `first_ended`.
        asio::steady_timer gap(co_await asio::this_coro::executor, 500ms);
        co_await gap.async_wait(asio::use_awaitable);
        co_return co_await asking.request("vk.late", "after the first");
    };
    vk_test::spawn_into(io, ask_first(), first);
    vk_test::spawn_into(io, asking.request("vk.late", "at once"), at_once);
    vk_test::spawn_into(io, ask_after_a_while(), after_first);
    io.run();

    ASSERT_TRUE(first && at_once && after_first);
    ASSERT_FALSE(first->ok());
    EXPECT_EQ(first->error().kind, FailureKind::timed_out);
    ASSERT_TRUE(at_once->ok()) << at_once->error().description;
    EXPECT_EQ((*at_once)->data(), "at once");
    ASSERT_TRUE(after_first->ok()) << after_first->error().description;
    EXPECT_EQ((*after_first)->data(), "after the first");
}

TEST_F(Serving, StopsAnsweringWhenTheResponderIsGone) {
    auto options = vk_test::fast_options();
    options.request_timeout = 2s;
    auto asking = vk_test::connect_or_die(server.url(), options);
    {
        // The responder lives only in this block; its end is what the second half of the test is
        // about.
        auto responder = client.serve("vk.gone", serving_io.get_executor(),
                                      [](const NatsMessage&) -> asio::awaitable<std::optional<std::string>> {
                                          co_return "here";
                                      });
        ASSERT_TRUE(responder);
        ASSERT_TRUE(client.flush(5s));
        auto answered = vk_test::run_task(asking.request("vk.gone", "?"));
        ASSERT_TRUE(answered.ok()) << answered.error().description;
        EXPECT_EQ(answered->data(), "here");
    }
    // The server must have handled the end of the subscription before the next request, which
    // comes over another connection. Otherwise it could still count a responder, and the request
    // would time out instead.
    ASSERT_TRUE(client.flush(5s));
    auto unanswered = vk_test::run_task(asking.request("vk.gone", "?"));
    ASSERT_FALSE(unanswered.ok());
    EXPECT_EQ(unanswered.error().kind, FailureKind::no_responders);
}

}  // namespace
