#pragma once
// The worker's two ends of every request: the subscriber that hands each request on one
// subject to the adapter's handler in a task of its own, and the reply helper that
// answers with an enveloped acknowledgement.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "shared/error/error_handler.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/envelope/envelope.hpp"
#include "shared/nats/nats_client/client.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::service {

using vozira_shared::error::ApiError;
using vozira_shared::nats::NatsAck;
using vozira_shared::nats::NatsClient;
using vozira_shared::nats::NatsEnvelope;
using vozira_shared::nats::NatsMessage;
using vozira_shared::nats::NatsSubscription;

// Why a handler could not deal with a request, for the log.
struct HandlerFailure {
    std::string text;
};

using HandlerResult = Result<std::monostate, HandlerFailure>;

// An adapter's request handler: answers through respond_ack_envelope itself.
using MessageHandler = std::function<boost::asio::awaitable<HandlerResult>(NatsClient client, NatsMessage message)>;

// The subscription could not be made.
struct SubscribeFailure {
    std::string text;
};

// Subscribes `subject` and starts one detached task per request that calls `handler`; a
// handler's failure is logged with the subject. Returns once the subscription's messages
// have ended (its connection closed for good); the tasks already started run on.
boost::asio::awaitable<Result<std::monostate, SubscribeFailure>> run_subscriber(NatsClient client, std::string subject,
                                                                              MessageHandler handler);

// Sends `text` on `reply_subject` at once; a refusal is an ApiError of `failure_code`, logged.
Result<std::monostate, ApiError> publish_reply(const NatsClient& client, std::string_view reply_subject,
                                               std::string_view text, vozira_shared::error::ErrorCode failure_code);

// Wraps the acknowledgement in a fresh envelope (new id, current time, version "1") and
// publishes it as compact JSON on `reply_subject`. A failure to publish is an ApiError of
// `failure_code` (the caller's choice), logged once.
// Answers a request on a subject the worker subscribed but has no handler for with a
// "BW0003" error acknowledgement naming the subject, so that its caller fails at once
// rather than waiting out its time-out; logged as unhandled either way.
HandlerResult answer_unhandled_subject(const NatsClient& client, const NatsMessage& message);

template <class T>
Result<std::monostate, ApiError> respond_ack_envelope(const NatsClient& client, std::string_view reply_subject,
                                                      NatsAck<T> ack, vozira_shared::error::ErrorCode failure_code) {
    auto envelope = NatsEnvelope<NatsAck<T>>::create(std::move(ack));
    return publish_reply(client, reply_subject, vozira_shared::json::write_text(envelope), failure_code);
}

}  // namespace ostrel::service
