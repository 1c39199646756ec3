#pragma once
// A broker session's one road to NATS, shared by both adapters: every event the session
// publishes (status, ping statistics, errors, prices, depth, orders, fills, positions)
// reaches NATS in the order it was handed over (a newer tick is never overtaken by an
// older one). Events are queued here and published by one task, so the WebSocket reader
// does not wait for NATS under a burst of ticks. Two kinds of event are written by the handing thread itself when nothing waits
// to be published, since waking the task would cost more than the write: those of a prompt
// topic (an order, a fill, a position: the trader waits on each), and those that come a
// while after the event before them (the ticks of a stream that comes tick by tick).
//
//   EventPublisher events(nats_publish(client), pool_executor);
//   auto prices = events.topic(subjects.market_data_price_events(), "failed to publish ZELK market data tick");
//   events.publish(prices, std::move(payload));

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "shared/nats/nats_client/client.hpp"
#include "workers/ostrel/result.hpp"
#include "workers/ostrel/runtime/unbounded_channel.hpp"

namespace ostrel::adapters {

// Where one kind of event goes, and the warning logged when its publish fails.
struct PublishTopic {
    std::string subject;
    std::string_view failure_message;  // a literal
    std::string_view context = {};     // a literal; logged with a failure when not empty
    bool prompt = false;               // written by the handing thread when nothing waits
};
using Topic = std::shared_ptr<const PublishTopic>;

// Puts one payload on a subject (a plain NATS publish, in the program).
using Publish = std::function<Result<std::monostate, vozira_shared::nats::ClientFailure>(std::string_view subject,
                                                                                          std::string_view payload)>;

// Puts what the publishes before it left buffered on the wire at once, for a road that
// buffers; the worker's NATS client writes each event with its publish and needs none.
using SendNow = std::function<void()>;

struct PublishRoad {
    Publish publish;
    SendNow send_now = [] {};
};

PublishRoad nats_publish(vozira_shared::nats::NatsClient client);

// Each gathering of events is sent on as soon as it is published. Only when events come
// so fast that a gathering reaches `pausing_gathering` does the publishing task pause to
// let more gather, so that its waking costs the sender little per event; no event waits
// longer than a pause.
inline constexpr std::chrono::microseconds gathering_pause{200};
inline constexpr std::size_t pausing_gathering = 16;

// Events handed over closer together than this come in a burst, read back to back: they
// gather in the task, which writes them while the reader goes on reading. An event that
// comes later than this after the one before it finds the road idle and goes at once.
inline constexpr std::chrono::microseconds burst_gap{20};

class EventPublisher {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the publishing task on `executor`; it ends once every copy of this publisher
    // is gone and what they queued is published. `now` tells when each event is handed over.
    EventPublisher(PublishRoad road, boost::asio::any_io_executor executor,
                   std::function<Clock::time_point()> now = Clock::now);

    static Topic topic(std::string subject, std::string_view failure_message, std::string_view context = {});
    // A topic whose events leave on the handing thread whenever nothing waits before them.
    static Topic prompt_topic(std::string subject, std::string_view failure_message);

    // Queues the payload, or writes it at once (a prompt topic's, or one apart from the
    // event before it, when nothing waits); never waits for the publishing task. A failed
    // publish is logged with the topic's warning, and `on_failure` runs (on the thread that
    // wrote it) for a sender that must not take the event as delivered.
    void publish(const Topic& topic, std::string payload, std::function<void()> on_failure = {}) const;

private:
    struct Job {
        Topic topic;
        std::string payload;
        std::function<void()> on_failure;
    };
    class Outlet;

    std::shared_ptr<Outlet> outlet_;
    runtime::UnboundedSender<Job> queue_;
    std::function<Clock::time_point()> now_;

    static runtime::UnboundedSender<Job> start(std::shared_ptr<Outlet> outlet, boost::asio::any_io_executor executor);
};

}  // namespace ostrel::adapters
