/*
 * Runs message handlers behind a real NATS server and checks what requesters get back. The fixture
 * keeps two connections, one that serves and one that asks, and a pool of four threads on which
 * the handlers run. Each test first calls serve, which probes the subject until the subscription
 * is active, and only then sends its own requests. Handlers therefore see probe messages too, and
 * those that count or record messages have to tell them apart by their body.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shared/nats/envelope/envelope.hpp"
#include "shared/utils/clock.hpp"
#include "tests/shared/nats/nats_test_support.hpp"
#include "tests/support/nats_server.hpp"
#include "workers/ostrel/service/request_service.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace ostrel::service;
using vozira_shared::nats::Empty;

// The pool is declared last and so destroyed first: its destructor stops and joins the threads
// while the clients and the server still exist.
class RequestService : public ::testing::Test {
protected:
    vk_test::NatsServer server;
    NatsClient worker = vk_test::connect_or_die(server.url());
    NatsClient desktop = vk_test::connect_or_die(server.url());
    asio::thread_pool pool{4};

    // Serves `subject` with `handler` on the pool until the test ends, returning once
    // requests reach it: the subscription is made on the pool, and a request sent before it
    // is active finds no responder. The handler sees these probes, whose body is "probe".
    void serve(std::string subject, MessageHandler handler) {
        // The lambda captures nothing and takes its arguments by value, so they live in the
        // coroutine's frame and stay valid after serve has returned.
        auto subscriber = [](NatsClient client, std::string subject, MessageHandler handler) -> asio::awaitable<void> {
            co_await run_subscriber(std::move(client), std::move(subject), std::move(handler));
        };
        asio::co_spawn(pool, subscriber(worker, subject, std::move(handler)), asio::detached);
        // Pauses 10 ms between probes and stops after 200 of them, about two seconds plus the time
        // the requests take.
        for (int i = 0; i < 200 && !answered(subject); ++i) std::this_thread::sleep_for(10ms);
    }
    // Only a "no responders" failure means the subscription is not there yet; another failure,
    // such as a handler that doesn't reply, still counts as reached.
    bool answered(const std::string& subject) {
        auto reply = vk_test::run_task(desktop.request(subject, "probe"));
        return reply.ok() || reply.error().kind != vozira_shared::nats::FailureKind::no_responders;
    }
};

MessageHandler acknowledging_handler() {
    return [](NatsClient client, NatsMessage message) -> asio::awaitable<HandlerResult> {
        auto sent = respond_ack_envelope(client, message.reply(), NatsAck<Empty>{true, Empty{}, std::nullopt}, "MD0002");
        if (!sent) co_return HandlerFailure{sent.error().display_text()};
        co_return std::monostate{};
    };
}

TEST_F(RequestService, TenSimultaneousRequestsAreHandledTogether) {
    // Every handler waits until all ten have started: requests held back behind one
    // another would never all start, and their requesters would time out.
    auto started = std::make_shared<std::atomic<int>>(0);
    // The counter is shared by pointer because the handler stays on the pool until the fixture is
    // destroyed, after the test's own locals are gone.
    serve("vk.together", [started](NatsClient client, NatsMessage message)
                             -> asio::awaitable<HandlerResult> {
        // A probe is answered at once and not counted; otherwise it would wait for ten requests
        // that are sent only after serve returns.
        if (message.data() == "probe") {
            respond_ack_envelope(client, message.reply(), NatsAck<Empty>{true, Empty{}, std::nullopt}, "MD0002");
            co_return std::monostate{};
        }
        ++*started;
        asio::steady_timer pause(co_await asio::this_coro::executor);
        // Waits at most 1000 times 5 ms, about five seconds. Awaiting the timer gives the thread
        // back, which is how four threads can have ten handlers under way.
        for (int i = 0; i < 1000 && *started < 10; ++i) {
            pause.expires_after(5ms);
            co_await pause.async_wait(asio::use_awaitable);
        }
        if (*started < 10) co_return HandlerFailure{"the other requests never arrived"};
        respond_ack_envelope(client, message.reply(), NatsAck<Empty>{true, Empty{}, std::nullopt}, "MD0002");
        co_return std::monostate{};
    });
    std::vector<std::future<bool>> replies;
    // std::launch::async gives each request its own thread. Deferred tasks would run one by one
    // inside get(), and the first would wait for nine others not yet sent.
    for (int i = 0; i < 10; ++i)
        replies.push_back(std::async(std::launch::async, [this] {
            return vk_test::run_task(desktop.request("vk.together", "null")).ok();
        }));
    for (auto& reply : replies) EXPECT_TRUE(reply.get());
}

TEST_F(RequestService, RepliesAreEnvelopedAcknowledgementsOfTheirOwn) {
    serve("vk.probe", acknowledging_handler());
    serve("vk.refuse", [](NatsClient client, NatsMessage message) -> asio::awaitable<HandlerResult> {
        auto error = vozira_shared::error::ApiError::from_code("MD0001").with_var("detail", "no");
        respond_ack_envelope(client, message.reply(), NatsAck<Empty>{false, std::nullopt, error}, "MD0002");
        co_return std::monostate{};
    });
    auto ok = vk_test::run_task(desktop.request("vk.probe", "null"));
    auto again = vk_test::run_task(desktop.request("vk.probe", "null"));
    auto refused = vk_test::run_task(desktop.request("vk.refuse", "null"));
    ASSERT_TRUE(ok && again && refused);
    // Only the fixed start and end are compared, since the time stamp and request id between them
    // vary. The payload closes right after `"data":null`, so an absent error is left out of the
    // text, as is the absent data of the refusal below.
    EXPECT_TRUE(std::string(ok->data()).starts_with(R"({"payload":{"ok":true,"data":null},"timestamp":")"));
    EXPECT_TRUE(std::string(ok->data()).ends_with(R"(","version":"1"})"));
    using Reply = vozira_shared::nats::NatsEnvelope<NatsAck<Empty>>;
    auto first = vozira_shared::json::read_text<Reply>(ok->data()).value();
    auto second = vozira_shared::json::read_text<Reply>(again->data()).value();
    EXPECT_NE(first.request_id, second.request_id);
    EXPECT_TRUE(std::string(refused->data()).starts_with(R"({"payload":{"ok":false,"error":{"errorCode":"MD0001")"))
        << refused->data();
}

// A request carries its requester's deadline; one taken after it is neither carried out nor
// answered, and one from a requester that gives none is served as ever.
TEST_F(RequestService, ARequestTakenAfterItsDeadlineIsDroppedUnanswered) {
    // Written by handlers on pool threads and read by the test's thread, so both sides take the
    // mutex.
    struct Seen {
        std::mutex mutex;
        std::vector<std::string> bodies;
        std::optional<std::uint64_t> probe_deadline;
    };
    auto seen = std::make_shared<Seen>();
    serve("vk.deadline", [seen](NatsClient client, NatsMessage message) -> asio::awaitable<HandlerResult> {
        {
            std::lock_guard lock(seen->mutex);
            if (message.data() == "probe") seen->probe_deadline = message.deadline_ms();
            else seen->bodies.emplace_back(message.data());
        }
        respond_ack_envelope(client, message.reply(), NatsAck<Empty>{true, Empty{}, std::nullopt}, "MD0002");
        co_return std::monostate{};
    });
    const auto now = vozira_shared::utils::now_millis();
    {
        std::lock_guard lock(seen->mutex);
        ASSERT_TRUE(seen->probe_deadline) << "the client's requests carry their deadline";
        // The probe was sent before `now` was taken, so its deadline, the sending time plus the
        // time-out, can't exceed `now` plus a time-out of 120,000 ms.
        EXPECT_GT(*seen->probe_deadline, now);
        EXPECT_LE(*seen->probe_deadline, now + 120'000) << "the request time-out from its sending";
    }
    // Subscribed before anything is sent, because core NATS doesn't keep a message for a later
    // subscriber.
    auto replies = desktop.subscribe("vk.deadline.replies", pool.get_executor());
    ASSERT_TRUE(replies);
    // Builds the message by hand, since desktop.request would add a deadline of its own. The reply
    // subject is fixed, so all answers arrive on the one subscription.
    auto send = [&](std::string body, std::optional<std::string> deadline) {
        natsMsg* raw = nullptr;
        ASSERT_EQ(natsMsg_Create(&raw, "vk.deadline", "vk.deadline.replies", body.data(), static_cast<int>(body.size())),
                  NATS_OK);
        NatsMessage message(raw);
        if (deadline) {
            ASSERT_EQ(natsMsgHeader_Set(raw, vozira_shared::nats::deadline_header.data(), deadline->c_str()), NATS_OK);
        }
        ASSERT_EQ(natsConnection_PublishMsg(desktop.native(), raw), NATS_OK);
    };
    // Sent first on the same connection, so it reaches the worker ahead of the three that are
    // served.
    send("late", std::to_string(now - 1'000));
    send("no deadline", std::nullopt);
    send("unreadable deadline", "soon");
    send("timely", std::to_string(now + 60'000));
    ASSERT_TRUE(desktop.flush(5s));
    // Polls for up to about five seconds, releasing the lock before each sleep so that handlers
    // can add their bodies.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(seen->mutex);
            if (seen->bodies.size() >= 3) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(vk_test::run_task(replies->next())) << "an answer for each request served";
    std::lock_guard lock(seen->mutex);
    // Handlers may run at the same time and record in a different order than the sending, so the
    // bodies are sorted before comparing.
    std::ranges::sort(seen->bodies);
    EXPECT_EQ(seen->bodies, (std::vector<std::string>{"no deadline", "timely", "unreadable deadline"}))
        << "the late request never reached its handler";
}

}  // namespace
