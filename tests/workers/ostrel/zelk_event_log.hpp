#pragma once
// Every event a worker published under its subject prefix (a Zelk worker's unless told),
// recorded from NATS for a test to wait on, and the connection statuses a session reports.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "shared/nats/nats_client/client.hpp"
#include "tests/support/eventually.hpp"

namespace vk_test {

inline const std::string worker_prefix = "broker.zelk.default.";

// Every event the worker published under its prefix (requests are not listened to, so a
// request that no worker takes yet fails at once), by subject suffix.
class EventLog {
public:
    EventLog(const vozira_shared::nats::NatsClient& client, boost::asio::any_io_executor executor,
             std::string prefix = worker_prefix)
        : prefix_(std::move(prefix)), subscription_(client.subscribe(prefix_ + "*.*.evt", executor).value()) {
        boost::asio::co_spawn(executor, collect(), boost::asio::detached);
    }
    ~EventLog() { subscription_.close(); }

    std::vector<std::string> of(std::string_view suffix) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        for (const auto& [subject, payload] : events_) {
            if (subject == suffix) found.push_back(payload);
        }
        return found;
    }
    // Waits until the events of `suffix` end with `tail` (one after the other, in order).
    bool ends_with(std::string_view suffix, const std::vector<std::string>& tail,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return eventually(
            [&] {
                auto all = of(suffix);
                return all.size() >= tail.size() && std::equal(tail.begin(), tail.end(), all.end() - tail.size());
            },
            limit);
    }

    // Waits until `payload` has come on `suffix` `count` times.
    bool seen(std::string_view suffix, const std::string& payload, std::size_t count,
              std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return eventually([&] { return static_cast<std::size_t>(std::ranges::count(of(suffix), payload)) >= count; },
                          limit);
    }

private:
    boost::asio::awaitable<void> collect() {
        for (;;) {
            auto message = co_await subscription_.next();
            if (!message) co_return;
            std::lock_guard lock(mutex_);
            events_.emplace_back(std::string(message->subject().substr(prefix_.size())), std::string(message->data()));
        }
    }

    const std::string prefix_;
    vozira_shared::nats::NatsSubscription subscription_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
};

// How many heartbeats the back-end answered: the ping statistics without a missed pong.
// (On a loaded machine a pong may come after the next heartbeat: a miss is no fault.)
inline std::size_t answered_heartbeats(EventLog& events) {
    return static_cast<std::size_t>(std::ranges::count_if(events.of("sys.ping.evt"), [](const std::string& stats) {
        return stats.find(R"("missed_pongs":0)") != std::string::npos;
    }));
}

inline const std::string connecting = R"({"status":"connecting"})";
inline const std::string connected = R"({"status":"connected"})";
inline const std::string reconnecting = R"({"status":"reconnecting"})";

}  // namespace vk_test
