/*
 * Starts one detached subscriber coroutine per subject in a runner's table, then waits for
 * whatever ends the worker first. The subscribers and the SIGINT wait report into one shared
 * channel; run_adapter takes a single event from it and turns that into success or a RunnerError.
 * The channel is held by shared pointer because subscribers can outlive the coroutine that made
 * it. It is the concurrent kind because some subscribers may run on the session executor, on
 * another thread than the receiver.
 */
#include "workers/ostrel/adapters/runner.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <csignal>
#include <exception>

#include "shared/utils/logging.hpp"

namespace ostrel::adapters {

namespace {

namespace asio = boost::asio;
using vozira_shared::nats::BrokerSubjects;
using vozira_shared::nats::SubjectBuilder;

// The first of these ends the runner.
struct RunnerEvent {
    enum class Kind { stream_ended, subscribe_failed, fault, interrupt };
    Kind kind;
    std::string text;
};

using Events = asio::experimental::concurrent_channel<void(boost::system::error_code, RunnerEvent)>;

// An exception_ptr can only be inspected by rethrowing it, so it must not be null here. A
// std::exception adds its what() text; other thrown values give the bare phrase.
std::string fault_text(const std::exception_ptr& fault) {
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return std::string("task panicked: ") + e.what();
    } catch (...) {
        return "task panicked";
    }
}

void start_subscriber(asio::any_io_executor executor, service::NatsClient client, std::string subject,
                      service::MessageHandler handler, std::shared_ptr<Events> events) {
    // co_spawn gets the lambda itself, not the awaitable it returns: the captures live in the
    // lambda object, which co_spawn keeps until the coroutine has finished.
    asio::co_spawn(
        executor,
        [client = std::move(client), subject = std::move(subject), handler = std::move(handler),
         events]() mutable -> asio::awaitable<void> {
            auto result = co_await service::run_subscriber(std::move(client), std::move(subject), std::move(handler));
            if (result) {
                events->try_send(boost::system::error_code{}, RunnerEvent{RunnerEvent::Kind::stream_ended, {}});
            } else {
                events->try_send(boost::system::error_code{},
                                 RunnerEvent{RunnerEvent::Kind::subscribe_failed, result.error().text});
            }
        },
        [events](std::exception_ptr fault) {
            // A null pointer means the coroutine returned normally and has already sent its event,
            // so a subscriber does not report twice.
            if (fault) events->try_send(boost::system::error_code{}, RunnerEvent{RunnerEvent::Kind::fault, fault_text(fault)});
        });
}

}  // namespace

asio::awaitable<Result<std::monostate, RunnerError>> run_adapter(service::NatsClient client,
                                                                const config::AppConfig& config,
                                                                const RunnerSpec& spec) {
    auto builder = SubjectBuilder::create("broker", config.ostrel, config.broker_instance);
    if (!builder) co_return RunnerError{RunnerError::Kind::subject, builder.error().display_text()};
    BrokerSubjects subjects(std::move(builder).value());
    // subjects lives in this coroutine's frame, while detached subscribers holding the handler can
    // outlast it, so a handler must copy what it needs and keep no reference.
    auto handler = spec.make_handler(subjects);

    auto executor = co_await asio::this_coro::executor;
    // Room for every event that can happen, so that no sender ever waits.
    auto events = std::make_shared<Events>(executor, spec.subjects.size() + 1);
    asio::signal_set interrupt(executor, SIGINT);
    interrupt.async_wait([events](boost::system::error_code, int) {
        // A failure to observe the signal counts as the signal.
        events->try_send(boost::system::error_code{}, RunnerEvent{RunnerEvent::Kind::interrupt, {}});
    });
    for (auto accessor : spec.subjects) {
        const bool on_session = std::ranges::find(spec.session_subjects, accessor) != spec.session_subjects.end();
        start_subscriber(on_session ? spec.session_executor : executor, client, (subjects.*accessor)(), handler, events);
    }

    // Only the first event decides the outcome; later ones stay in the channel unread.
    auto [ec, event] = co_await events->async_receive(asio::as_tuple(asio::use_awaitable));
    switch (event.kind) {
        case RunnerEvent::Kind::stream_ended: break;
        case RunnerEvent::Kind::subscribe_failed:
            co_return RunnerError{RunnerError::Kind::subscriber_failure, "Subscriber task failed"};
        case RunnerEvent::Kind::fault: co_return RunnerError{RunnerError::Kind::subscriber_fault, event.text};
        case RunnerEvent::Kind::interrupt:
            vozira_shared::utils::log(vozira_shared::utils::LogLevel::info, spec.log_target, spec.shutdown_line);
            break;
    }
    // The other subscribers run on, detached, until the process ends.
    co_return std::monostate{};
}

}  // namespace ostrel::adapters
