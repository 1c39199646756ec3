#include "workers/ostrel/service/request_service.hpp"

#include <boost/asio/this_coro.hpp>

#include <memory>

#include "shared/utils/logging.hpp"

namespace ostrel::service {

namespace {

namespace asio = boost::asio;
using vozira_shared::utils::log;
using vozira_shared::utils::LogLevel;

constexpr std::string_view log_target = "ostrel::service";

// What every request task of one subscriber shares.
struct Subscriber {
    std::string subject;
    MessageHandler handler;
};

asio::awaitable<void> handle(std::shared_ptr<const Subscriber> subscriber, NatsClient client, NatsMessage message) {
    auto result = co_await subscriber->handler(std::move(client), std::move(message));
    if (!result) {
        log(LogLevel::warn, log_target, "Failed to process request on subject " + subscriber->subject,
            {{"error", result.error().text}});
    }
}

}  // namespace

asio::awaitable<Result<std::monostate, SubscribeFailure>> run_subscriber(NatsClient client, std::string subject,
                                                                       MessageHandler handler) {
    // A wait of its own: GCC 12 releases the lambda's captures twice when a wait shares
    // their full expression.
    auto executor = co_await asio::this_coro::executor;
    auto subscriber = std::make_shared<const Subscriber>(Subscriber{subject, std::move(handler)});
    auto requests = client.take_requests(subject, std::move(executor),
                                         [subscriber](NatsClient client, NatsMessage message) {
                                             return handle(subscriber, std::move(client), std::move(message));
                                         });
    if (!requests) co_return SubscribeFailure{requests.error().description};
    log(LogLevel::info, log_target, "Subscribing to subject", {{"subject", subject}});
    co_await requests->ended();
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
