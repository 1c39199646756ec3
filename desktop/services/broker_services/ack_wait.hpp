#pragma once
// The bounded wait for a worker that may still be starting: the same request with
// acknowledgement, sent afresh up to a number of attempts, each limited in time, with a
// pause between them. Used for a worker's readiness probe and its endpoint push.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>
#include <variant>

#include "shared/error/error_handler.hpp"
#include "shared/json/value.hpp"
#include "shared/nats/nats_client/client.hpp"
#include "shared/nats/nats_client/connection_manager.hpp"

namespace vozira_kelvo::services::broker_services {

struct AckWaitParams {
    vozira_shared::error::ErrorCode send_code;     // a request that cannot be sent, nobody listening included
    vozira_shared::error::ErrorCode reply_code;    // a reply that cannot be read
    vozira_shared::error::ErrorCode failure_code;  // an attempt out of time, and the final failure
    std::string failure_message;  // the final failure's
    int attempts = 10;
    std::chrono::milliseconds attempt_limit{500};
    std::chrono::milliseconds pause{250};
};

// The values of the Zelk worker's readiness probe and endpoint push.
AckWaitParams zelk_ack_wait();

// Attempts until one is acknowledged; the last attempt's error is logged and replaced by
// the failure code and message. `body` is the request record's JSON text.
boost::asio::awaitable<vozira_shared::Result<vozira_shared::json::JsonValue, vozira_shared::error::ApiError>>
wait_for_request_reply(const vozira_shared::nats::NatsClient& client, std::string subject, std::string body,
                       AckWaitParams params);
// The same when only the acknowledgement counts, not its data.
boost::asio::awaitable<vozira_shared::Result<std::monostate, vozira_shared::error::ApiError>> wait_for_request_ack(
    const vozira_shared::nats::NatsClient& client, std::string subject, std::string body, AckWaitParams params);

// The same with the shared client; without one, its error at once and no attempt.
boost::asio::awaitable<vozira_shared::Result<vozira_shared::json::JsonValue, vozira_shared::error::ApiError>>
wait_for_subject_reply(vozira_shared::nats::NatsConnectionManager& manager, std::string subject, std::string body,
                       AckWaitParams params);
boost::asio::awaitable<vozira_shared::Result<std::monostate, vozira_shared::error::ApiError>> wait_for_subject_ack(
    vozira_shared::nats::NatsConnectionManager& manager, std::string subject, std::string body, AckWaitParams params);

}  // namespace vozira_kelvo::services::broker_services
