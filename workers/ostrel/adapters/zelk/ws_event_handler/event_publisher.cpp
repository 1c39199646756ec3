/*
 * Publishes events in the background so that callers never wait for the sending. publish() puts a
 * topic and payload on an unbounded channel, and one coroutine, started by the constructor, takes
 * the jobs in order, hands them to the road and flushes once per gathered run. A caller gets no
 * result: a failed send only becomes a warning worded by its topic. The two error helpers at the
 * end write an ApiError as JSON and go through the same queue.
 */
#include "workers/ostrel/adapters/zelk/ws_event_handler/event_publisher.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>

#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace asio = boost::asio;
constexpr vozira_shared::utils::Logger publish_log{"ostrel::adapters::zelk::publish"};

void report_failure(const PublishTopic& topic, std::string_view error) {
    if (topic.context.empty()) {
        publish_log.warn(topic.failure_message, {{"error", error}});
    } else {
        publish_log.warn(topic.failure_message, {{"error", error}, {"context", topic.context}});
    }
}

}  // namespace

PublishRoad nats_publish(vozira_shared::nats::NatsClient client) {
    return {[client](std::string_view subject, std::string_view payload) { return client.publish(subject, payload); }};
}

EventPublisher::EventPublisher(PublishRoad road, asio::any_io_executor executor)
    : queue_(start(std::move(road), std::move(executor))) {}

// The topic is shared and const, so many queued jobs can point to one subject instead of carrying
// their own copy.
Topic EventPublisher::topic(std::string subject, std::string_view failure_message, std::string_view context) {
    return std::make_shared<const PublishTopic>(PublishTopic{std::move(subject), failure_message, context});
}

void EventPublisher::publish(const Topic& topic, std::string payload) const {
    queue_.send(Job{topic, std::move(payload)});
}

runtime::UnboundedSender<EventPublisher::Job> EventPublisher::start(PublishRoad road, asio::any_io_executor executor) {
    auto [sender, receiver] = runtime::make_unbounded_channel<Job>(executor);
    // The road and the receiver are parameters rather than captures: a coroutine keeps its
    // parameters in its own frame, while captures would die with this lambda when start() returns.
    auto publish_all = [](PublishRoad road, runtime::UnboundedReceiver<Job> jobs) -> asio::awaitable<void> {
        auto send = [&road](const Job& job) {
            auto sent = road.publish(job.topic->subject, job.payload);
            if (!sent) report_failure(*job.topic, sent.error().description);
        };
        asio::steady_timer pause(co_await asio::this_coro::executor);
        while (auto first = co_await jobs.receive()) {
            // While events keep coming, take what gathered since the last send rather than
            // being woken for each: waking this task costs the sender more than the event.
            // Once nothing gathered, wait to be woken again.
            std::deque<Job> batch;
            batch.push_back(std::move(*first));
            do {
                std::size_t gathered = 0;
                // Sends until nothing more has gathered, then flushes once. If one event woke the
                // task and four came during its sending, gathered is 5 and send_now() runs once
                // for the five.
                do {
                    for (const auto& job : batch) send(job);
                    gathered += batch.size();
                } while (!(batch = jobs.take_all()).empty());
                road.send_now();
                // Only a busy run pauses, which lets the next events gather into a larger batch.
                // as_tuple returns the timer's error as a value, so a cancelled wait does not
                // throw out of the loop.
                if (gathered >= pausing_gathering) {
                    pause.expires_after(gathering_pause);
                    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
                }
            } while (!(batch = jobs.take_all()).empty());
        }
    };
    // Nobody awaits the task; it ends by itself when receive() yields no job.
    asio::co_spawn(executor, publish_all(std::move(road), std::move(receiver)), asio::detached);
    return sender;
}

}  // namespace ostrel::adapters::zelk

namespace ostrel::adapters::zelk {

void publish_ws_error(const EventPublisher& events, std::string error_subject,
                      const vozira_shared::error::ApiError& error, std::string_view context) {
    events.publish(EventPublisher::topic(std::move(error_subject), "failed to publish ZELK WS error event", context),
                   vozira_shared::json::write_text(error));
}

std::function<void(vozira_shared::error::ApiError)> build_router_error_handler(EventPublisher events,
                                                                               std::string error_subject) {
    // Built once and shared by later calls of the handler, whereas publish_ws_error makes a topic
    // per call.
    auto topic = EventPublisher::topic(std::move(error_subject), "failed to publish ZELK WS router error event");
    return [events = std::move(events), topic](vozira_shared::error::ApiError error) {
        events.publish(topic, vozira_shared::json::write_text(error));
    };
}

}  // namespace ostrel::adapters::zelk
