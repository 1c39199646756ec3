#include "workers/ostrel/service/request_service.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>

#include <exception>

#include "shared/utils/logging.hpp"

namespace ostrel::service {

namespace {

namespace asio = boost::asio;
using vozira_shared::utils::log;
using vozira_shared::utils::LogLevel;

constexpr std::string_view log_target = "ostrel::service";

asio::awaitable<void> handle_one(NatsClient client, std::string subject, NatsMessage message,
                                 std::shared_ptr<const MessageHandler> handler) {
    auto result = co_await (*handler)(std::move(client), std::move(message));
    if (!result) {
        log(LogLevel::warn, log_target, "Failed to process request on subject " + subject,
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
    auto shared_handler = std::make_shared<const MessageHandler>(std::move(handler));
    for (;;) {
        auto message = co_await subscription->next();
        if (!message) break;  // the subscription's messages have ended
        // A task that throws ends alone, without a reply; the subscriber goes on.
        asio::co_spawn(executor, handle_one(client, subject, std::move(message).value(), shared_handler),
                       [](std::exception_ptr) {});
    }
    co_return std::monostate{};
}

Result<std::monostate, ApiError> publish_reply(const NatsClient& client, std::string_view reply_subject,
                                               std::string_view text, vozira_shared::error::ErrorCode failure_code) {
    return vozira_shared::error::api(client.send_reply(reply_subject, text), failure_code);
}

}  // namespace ostrel::service
