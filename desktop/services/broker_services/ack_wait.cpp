/*
 * Asks a worker over NATS for a reply until one arrives or the attempts run out. One loop does the
 * work: each round races a fresh request against a timer, returns the first successful reply, and
 * otherwise logs the error, pauses and tries again. The other waits wrap that loop: they fetch the
 * shared client first, drop the reply's data, or both. Errors of single attempts reach only the
 * log, while the caller gets one fixed failure.
 */
#include "desktop/services/broker_services/ack_wait.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "desktop/services/broker_services/broker_worker_log.hpp"
#include "shared/nats/request/request.hpp"
#include "shared/utils/first_of.hpp"

namespace vozira_kelvo::services::broker_services {

namespace asio = boost::asio;
using vozira_shared::Result;
using vozira_shared::error::ApiError;
using vozira_shared::json::JsonValue;

namespace {

// One request, abandoned when the limit passes first.
asio::awaitable<Result<JsonValue, ApiError>> attempt(const vozira_shared::nats::NatsClient& client,
                                                     const std::string& subject, const std::string& body,
                                                     const AckWaitParams& params) {
    // The limit starts running here, before the request is sent, so the time spent sending counts
    // towards it.
    asio::steady_timer limit(co_await asio::this_coro::executor, params.attempt_limit);
    auto outcome = co_await vozira_shared::utils::first_of(
        vozira_shared::nats::request_ack_body<JsonValue>(client, subject, body, params.send_code, params.reply_code),
        limit.async_wait(asio::use_awaitable));
    // Index 1 is the timer, the second operation handed to first_of; index 0 holds the request's
    // own result, which may itself be an error and is passed on as it is.
    if (outcome.index() == 1)
        co_return ApiError::from_code(params.failure_code).with_msg("Timed out waiting for ostrel readiness ack");
    co_return std::move(std::get<0>(outcome));
}

// Keeps the error and drops the reply's data, so both ack variants report failures exactly as the
// reply variants do.
Result<std::monostate, ApiError> acknowledged(Result<JsonValue, ApiError> reply) {
    if (!reply) return std::move(reply).error();
    return std::monostate{};
}

}  // namespace

// Attempts, limit and pause stay at the struct's defaults, so a worker that never answers costs at
// most about 10 x 500 ms plus 9 x 250 ms, or 7.25 s.
AckWaitParams zelk_ack_wait() {
    return {.send_code = "MD0001",
            .reply_code = "MD0002",
            .failure_code = "ZELK0002",
            .failure_message = "Ostrel service is not ready yet. Please retry."};
}

asio::awaitable<Result<JsonValue, ApiError>> wait_for_request_reply(const vozira_shared::nats::NatsClient& client,
                                                                   std::string subject, std::string body,
                                                                   AckWaitParams params) {
    const auto attempts = std::to_string(params.attempts);
    // With attempts at 0 the loop is skipped and the failure below is returned with nothing sent
    // or logged.
    for (int number = 1; number <= params.attempts; ++number) {
        // attempt takes its arguments by reference; awaiting it right here keeps them alive in
        // this coroutine's frame.
        auto reply = co_await attempt(client, subject, body, params);
        if (reply) {
            if (number >= 2) worker_log.info("✅ Ostrel became ready after " + std::to_string(number) + " attempts.");
            co_return reply;
        }
        // Tested before the pause, so the caller does not wait once more after the last attempt.
        if (number == params.attempts) {
            worker_log.error("❌ Ostrel was not ready after " + attempts +
                             " attempts: " + reply.error().display_text());
            break;
        }
        worker_log.warn("⏳ Ostrel not ready yet (attempt " + std::to_string(number) + "/" + attempts +
                        "): " + reply.error().display_text());
        asio::steady_timer pause(co_await asio::this_coro::executor, params.pause);
        co_await pause.async_wait(asio::use_awaitable);
    }
    co_return ApiError::from_code(params.failure_code).with_msg(params.failure_message);
}

asio::awaitable<Result<std::monostate, ApiError>> wait_for_request_ack(const vozira_shared::nats::NatsClient& client,
                                                                       std::string subject, std::string body,
                                                                       AckWaitParams params) {
    auto reply = co_await wait_for_request_reply(client, std::move(subject), std::move(body), std::move(params));
    co_return acknowledged(std::move(reply));
}

asio::awaitable<Result<JsonValue, ApiError>> wait_for_subject_reply(vozira_shared::nats::NatsConnectionManager& manager,
                                                                   std::string subject, std::string body,
                                                                   AckWaitParams params) {
    auto client = manager.ensure_client();
    if (!client) co_return std::move(client).error();
    // Awaited here rather than handed on, because the loop holds only a reference to the client
    // owned by this frame.
    co_return co_await wait_for_request_reply(*client, std::move(subject), std::move(body), std::move(params));
}

asio::awaitable<Result<std::monostate, ApiError>> wait_for_subject_ack(vozira_shared::nats::NatsConnectionManager& manager,
                                                                       std::string subject, std::string body,
                                                                       AckWaitParams params) {
    auto reply = co_await wait_for_subject_reply(manager, std::move(subject), std::move(body), std::move(params));
    co_return acknowledged(std::move(reply));
}

}  // namespace vozira_kelvo::services::broker_services
