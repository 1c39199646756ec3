#include "workers/ostrel/adapters/event_publisher.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <limits>

#include "shared/utils/logging.hpp"

namespace ostrel::adapters {

namespace {

namespace asio = boost::asio;
constexpr vozira_shared::utils::Logger publish_log{"ostrel::adapters::publish"};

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

// The road, and who writes on it: one writer at a time, the publishing task or a thread
// handing over a prompt event, so that no event overtakes one handed over before it.
class EventPublisher::Outlet {
public:
    explicit Outlet(PublishRoad road) : road_(std::move(road)) {}

    // Notes an event handed over at `at`; whether it came at least burst_gap after the last.
    bool apart_from_the_last(EventPublisher::Clock::time_point at) {
        const auto last = last_handed_.exchange(at.time_since_epoch().count(), std::memory_order_relaxed);
        return last == never || at.time_since_epoch() - EventPublisher::Clock::duration(last) >= burst_gap;
    }

    // Writes the job at once when nobody is writing and nothing waits in `queue`; false
    // (nothing written) otherwise.
    bool write_if_idle(const Job& job, const runtime::UnboundedSender<Job>& queue) {
        std::unique_lock writing(writer_, std::try_to_lock);
        if (!writing || !queue.empty()) return false;
        write(job);
        road_.send_now();
        return true;
    }

    // Writes everything queued, up to the moment the queue is found empty; how many.
    std::size_t write_queued(runtime::UnboundedReceiver<Job>& jobs) {
        std::lock_guard writing(writer_);
        std::size_t written = 0;
        for (auto batch = jobs.take_all(); !batch.empty(); batch = jobs.take_all()) {
            for (const auto& job : batch) write(job);
            written += batch.size();
        }
        if (written > 0) road_.send_now();
        return written;
    }

private:
    void write(const Job& job) {
        auto sent = road_.publish(job.topic->subject, job.payload);
        if (sent) return;
        report_failure(*job.topic, sent.error().description);
        if (job.on_failure) job.on_failure();
    }

    PublishRoad road_;
    std::mutex writer_;
    static constexpr auto never = std::numeric_limits<EventPublisher::Clock::rep>::min();
    std::atomic<EventPublisher::Clock::rep> last_handed_{never};
};

EventPublisher::EventPublisher(PublishRoad road, asio::any_io_executor executor, std::function<Clock::time_point()> now)
    : outlet_(std::make_shared<Outlet>(std::move(road))), queue_(start(outlet_, std::move(executor))),
      now_(std::move(now)) {}

Topic EventPublisher::topic(std::string subject, std::string_view failure_message, std::string_view context) {
    return std::make_shared<const PublishTopic>(PublishTopic{std::move(subject), failure_message, context});
}

Topic EventPublisher::prompt_topic(std::string subject, std::string_view failure_message) {
    return std::make_shared<const PublishTopic>(PublishTopic{std::move(subject), failure_message, {}, true});
}

void EventPublisher::publish(const Topic& topic, std::string payload, std::function<void()> on_failure) const {
    Job job{topic, std::move(payload), std::move(on_failure)};
    const bool apart = outlet_->apart_from_the_last(now_());
    if ((topic->prompt || apart) && outlet_->write_if_idle(job, queue_)) return;
    queue_.send(std::move(job));
}

runtime::UnboundedSender<EventPublisher::Job> EventPublisher::start(std::shared_ptr<Outlet> outlet,
                                                                    asio::any_io_executor executor) {
    auto [sender, receiver] = runtime::make_unbounded_channel<Job>(executor);
    auto publish_all = [](std::shared_ptr<Outlet> outlet, runtime::UnboundedReceiver<Job> jobs) -> asio::awaitable<void> {
        asio::steady_timer pause(co_await asio::this_coro::executor);
        // While events keep coming, take what gathered since the last write rather than
        // being woken for each: waking this task costs the sender more than the event.
        // Once nothing gathered, wait to be woken again.
        for (;;) {
            co_await jobs.wait();
            if (jobs.finished()) co_return;
            if (outlet->write_queued(jobs) >= pausing_gathering) {
                pause.expires_after(gathering_pause);
                co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            }
        }
    };
    asio::co_spawn(executor, publish_all(std::move(outlet), std::move(receiver)), asio::detached);
    return sender;
}

}  // namespace ostrel::adapters
