#pragma once
// Shared pieces of the NATS integration tests: running an awaitable to its end, taking a
// message within a time, fast client options, and an in-process fake worker that answers
// requests on one subject.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shared/nats/nats_client/client.hpp"

namespace vk_test {

// Runs `task` on `io`, putting its result into `slot`; a failure leaves io.run() by exception.
template <class T>
void spawn_into(boost::asio::io_context& io, boost::asio::awaitable<T> task, std::optional<T>& slot) {
    auto store = [](boost::asio::awaitable<T> task, std::optional<T>& slot) -> boost::asio::awaitable<void> {
        slot.emplace(co_await std::move(task));
    };
    boost::asio::co_spawn(io, store(std::move(task), slot), [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
    });
}

template <class T>
T run_task(boost::asio::awaitable<T> task) {
    boost::asio::io_context io;
    std::optional<T> out;
    spawn_into(io, std::move(task), out);
    io.run();
    return std::move(*out);
}

// A task without a result, as one run_task can wait for.
inline boost::asio::awaitable<bool> finished(boost::asio::awaitable<void> task) {
    co_await std::move(task);
    co_return true;
}

// Short time-outs and pauses, so that tests of reconnection and time-outs stay fast.
inline vozira_shared::nats::ClientOptions fast_options() {
    vozira_shared::nats::ClientOptions options;
    options.request_timeout = std::chrono::seconds(10);
    options.reconnect_wait = std::chrono::milliseconds(10);
    options.reconnect_jitter = std::chrono::milliseconds(0);
    return options;
}

inline vozira_shared::nats::NatsClient connect_or_die(const std::string& url,
                                                      const vozira_shared::nats::ClientOptions& options = fast_options()) {
    auto client = vozira_shared::nats::NatsClient::connect(url, options);
    if (!client) throw std::runtime_error(client.error().description);
    return std::move(client).value();
}

// Runs `task` on `io` until it is done (`io` may have run before).
template <class T>
T run_on(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
    std::optional<T> out;
    spawn_into(io, std::move(task), out);
    io.restart();
    io.run();
    return std::move(*out);
}

// The next message of `sub` (read on `io`) within `wait`; nothing when none came.
inline std::optional<vozira_shared::nats::NatsMessage> next_within(boost::asio::io_context& io,
                                                                   vozira_shared::nats::NatsSubscription& sub,
                                                                   std::chrono::milliseconds wait) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto take = [](vozira_shared::nats::NatsSubscription& sub, boost::asio::steady_timer timer)
        -> boost::asio::awaitable<std::optional<vozira_shared::nats::NatsMessage>> {
        auto outcome = co_await (sub.next() || timer.async_wait(boost::asio::use_awaitable));
        if (outcome.index() == 1 || !std::get<0>(outcome)) co_return std::nullopt;
        co_return std::move(std::get<0>(outcome)).value();
    };
    return run_on(io, take(sub, boost::asio::steady_timer(io, wait)));
}

// The reply to `body` on `subject`, asked again until some responder answers (a worker
// subscribes a moment after it starts); nothing after 15 s.
inline std::optional<std::string> ask_until_answered(const vozira_shared::nats::NatsClient& client,
                                                     const std::string& subject, const std::string& body = "") {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
         std::chrono::steady_clock::now() < deadline;) {
        auto reply = run_task(client.request(subject, body));
        if (reply) return std::string(reply->data());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// A message goes through the server and back on this client.
inline bool round_trip(const vozira_shared::nats::NatsClient& client) {
    using namespace std::chrono_literals;
    boost::asio::io_context io;
    auto sub = client.subscribe("vk.test.echo", io.get_executor());
    if (!sub || !client.publish("vk.test.echo", "ping") || !client.flush(2s)) return false;
    auto msg = next_within(io, *sub, 2s);
    return msg && msg->data() == "ping";
}

// Answers every request on `subject` with what `answer` makes of its body (nothing: no
// answer), one at a time on a thread of its own, and keeps the bodies it received.
class FakeWorker {
public:
    using Answer = std::function<std::optional<std::string>(std::string_view body)>;

    FakeWorker(const std::string& url, const std::string& subject, Answer answer,
               const vozira_shared::nats::ClientOptions& options = fast_options())
        : client_(connect_or_die(url, options)), answer_(std::move(answer)) {
        auto responder = client_.serve(subject, io_.get_executor(), [this](const vozira_shared::nats::NatsMessage& request)
                                                                        -> boost::asio::awaitable<std::optional<std::string>> {
            co_return take(request.data());
        });
        if (!responder) throw std::runtime_error(responder.error().description);
        responder_.emplace(std::move(responder).value());
        client_.flush(std::chrono::seconds(5));
        thread_ = std::thread([this] { io_.run(); });
    }
    ~FakeWorker() {
        responder_.reset();
        work_.reset();
        thread_.join();
    }

    std::vector<std::string> bodies() {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

private:
    std::optional<std::string> take(std::string_view body) {
        {
            std::lock_guard lock(mutex_);
            bodies_.emplace_back(body);
        }
        return answer_(body);
    }

    vozira_shared::nats::NatsClient client_;
    Answer answer_;
    std::mutex mutex_;
    std::vector<std::string> bodies_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(io_);
    std::optional<vozira_shared::nats::NatsResponder> responder_;
    std::thread thread_;
};

}  // namespace vk_test
