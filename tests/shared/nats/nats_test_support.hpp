#pragma once
// Shared pieces of the NATS integration tests: running an awaitable to its end, fast client
// options, and an in-process fake worker that answers requests on one subject.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <atomic>
#include <functional>
#include <mutex>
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

// A message goes through the server and back on this client.
inline bool round_trip(const vozira_shared::nats::NatsClient& client) {
    using namespace std::chrono_literals;
    auto sub = client.subscribe("vk.test.echo");
    if (!sub || !client.publish("vk.test.echo", "ping") || !client.flush(2s)) return false;
    auto msg = sub->next(2s);
    return msg && msg->data() == "ping";
}

// Answers every request on `subject` with what `answer` makes of its body (nothing: no
// answer), on a thread of its own, and keeps the bodies it received.
class FakeWorker {
public:
    using Answer = std::function<std::optional<std::string>(std::string_view body)>;

    FakeWorker(const std::string& url, const std::string& subject, Answer answer)
        : client_(connect_or_die(url)), answer_(std::move(answer)) {
        auto sub = client_.subscribe(subject);
        if (!sub) throw std::runtime_error(sub.error().description);
        client_.flush(std::chrono::seconds(5));
        thread_ = std::thread([this, sub = std::move(sub).value()]() mutable { serve(sub); });
    }
    ~FakeWorker() {
        stop_ = true;
        thread_.join();
    }

    std::vector<std::string> bodies() {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

private:
    void serve(vozira_shared::nats::NatsSubscription& sub) {
        while (!stop_) {
            auto msg = sub.next(std::chrono::milliseconds(20));
            if (!msg) continue;
            {
                std::lock_guard lock(mutex_);
                bodies_.emplace_back(msg->data());
            }
            if (auto reply = answer_(msg->data())) client_.publish(msg->reply(), *reply);
        }
    }

    vozira_shared::nats::NatsClient client_;
    Answer answer_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::vector<std::string> bodies_;
    std::thread thread_;
};

}  // namespace vk_test
