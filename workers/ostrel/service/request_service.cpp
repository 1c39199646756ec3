#include "workers/ostrel/service/request_service.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>

#include "shared/utils/clock.hpp"
#include "shared/utils/logging.hpp"

namespace ostrel::service {

namespace {

namespace asio = boost::asio;
using vozira_shared::utils::log;
using vozira_shared::utils::LogLevel;

constexpr std::string_view log_target = "ostrel::service";

// One subscriber's message tasks and what they share. Each task takes the next message,
// starts the task that waits for the one after, and then handles its own message where it
// is: a task started per message would hand every request over to another thread first,
// about a tenth of a loopback round trip. The subscriber still never waits for a handler,
// and only one task at a time waits for a message, so messages are taken in arrival order.
struct Relay {
    Relay(NatsSubscription subscription, NatsClient client, std::string subject, MessageHandler handler,
          asio::any_io_executor executor)
        : subscription(std::move(subscription)), client(std::move(client)), subject(std::move(subject)),
          handler(std::move(handler)), ended(std::move(executor), 1) {}

    NatsSubscription subscription;
    const NatsClient client;
    const std::string subject;
    const MessageHandler handler;
    // Gets one signal once the subscription's messages have ended.
    asio::experimental::concurrent_channel<void(boost::system::error_code)> ended;
};

asio::awaitable<void> take_and_handle(std::shared_ptr<Relay> relay);

// A request taken after its requester gave up on it (the worker was stopped, or the request
// waited behind others): the requester has already reported its outcome as unknown, so it is
// not carried out (an order never reaches the broker) and gets no answer. A request without
// a deadline is always carried out.
bool overdue(const NatsMessage& request, const std::string& subject) {
    const auto deadline = request.deadline_ms();
    const auto now = vozira_shared::utils::now_millis();
    if (!deadline || now <= *deadline) return false;
    log(LogLevel::warn, log_target, "Dropped a request taken after its deadline; not carried out",
        {{"subject", subject}, {"late_ms", std::to_string(now - *deadline)}});
    return true;
}

// A task that throws ends alone, without a reply; the subscriber goes on.
void start_message_task(const asio::any_io_executor& executor, std::shared_ptr<Relay> relay) {
    asio::co_spawn(executor, take_and_handle(std::move(relay)), [](std::exception_ptr) {});
}

asio::awaitable<void> take_and_handle(std::shared_ptr<Relay> relay) {
    auto message = co_await relay->subscription.next();
    if (!message) {
        relay->ended.try_send(boost::system::error_code{});
        co_return;
    }
    start_message_task(co_await asio::this_coro::executor, relay);
    if (overdue(*message, relay->subject)) co_return;
    auto result = co_await relay->handler(relay->client, std::move(message).value());
    if (!result) {
        log(LogLevel::warn, log_target, "Failed to process request on subject " + relay->subject,
            {{"error", result.error().text}});
    }
}

}  // namespace

asio::awaitable<Result<std::monostate, SubscribeFailure>> run_subscriber(NatsClient client, std::string subject,
                                                                       MessageHandler handler) {
    auto executor = co_await asio::this_coro::executor;
    auto subscription = client.subscribe(subject, executor);
    if (!subscription) co_return SubscribeFailure{subscription.error().description};
    log(LogLevel::info, log_target, "Subscribing to subject", {{"subject", subject}});
    auto relay = std::make_shared<Relay>(std::move(subscription).value(), std::move(client), std::move(subject),
                                         std::move(handler), executor);
    start_message_task(executor, relay);
    co_await relay->ended.async_receive(asio::as_tuple(asio::use_awaitable));
    co_return std::monostate{};
}

HandlerResult answer_unhandled_subject(const NatsClient& client, const NatsMessage& message) {
    std::string subject(message.subject());
    log(LogLevel::warn, log_target, "unhandled message received on subject: " + subject);
    if (message.reply().empty()) return std::monostate{};
    auto error = ApiError::from_code("BW0003").with_var("subject", subject);
    NatsAck<vozira_shared::nats::Empty> refusal{false, std::nullopt, std::move(error)};
    auto sent = respond_ack_envelope(client, message.reply(), std::move(refusal), "BW0003");
    if (!sent) return HandlerFailure{"failed to answer an unhandled subject: " + sent.error().display_text()};
    return std::monostate{};
}

Result<std::monostate, ApiError> publish_reply(const NatsClient& client, std::string_view reply_subject,
                                               std::string_view text, vozira_shared::error::ErrorCode failure_code) {
    return vozira_shared::error::api(client.send_reply(reply_subject, text), failure_code);
}

}  // namespace ostrel::service
