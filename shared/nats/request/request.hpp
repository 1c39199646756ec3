#pragma once
// The desktop program's one way of asking a worker: send a request record, await the one
// reply, and return the acknowledgement's data, or an ApiError with one of two codes the
// caller names (`request_code` for sending and receiving, `decode_code` for reading).
//
//   auto client = manager.ensure_client();                    // caller's step
//   auto subject = subjects.product_list();                   // caller's step
//   auto products = co_await request_ack<std::vector<Product>>(*client, subject, query, "MD0001", "MD0004");
//
// The wait is bounded by the client's request time-out only; a caller that needs less puts
// its own limit around the call (`request_ack(...) || timer.async_wait(...)`): an abandoned
// call yields nothing, logs nothing, and its late reply is never read.
//
// The ApiError does not say whether the worker may have carried a failed request out. A
// caller that must know (a change whose outcome decides what it keeps) uses
// request_ack_outcome, whose failure says so.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/this_coro.hpp>
#include <string>
#include <string_view>

#include "shared/error/error_handler.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/envelope/envelope.hpp"
#include "shared/nats/nats_client/client.hpp"

namespace vozira_shared::nats {

// The result an acknowledgement stands for: its data; for a success without data, the
// reply type read from null ("adapter returned empty ack payload" when it cannot be); the
// worker's own error, unchanged; "adapter returned malformed ack" for a failure without one.
template <class Reply>
Result<Reply, error::ApiError> decide_ack(NatsAck<Reply> ack, error::ErrorCode decode_code) {
    if (ack.ok) {
        if (ack.data) return std::move(*ack.data);
        if (auto empty = json::read_text<Reply>("null")) return std::move(empty).value();
        return error::ApiError::from_code(decode_code).with_msg("adapter returned empty ack payload");
    }
    if (ack.error) return std::move(*ack.error);
    return error::ApiError::from_code(decode_code).with_msg("adapter returned malformed ack");
}

// Reads a reply body as an envelope around an acknowledgement, else as a bare one; when both
// fail, the envelope reading's failure becomes `decode_code` (logged once). The envelope is
// tried first because the workers answer with one: read as a bare acknowledgement first,
// every answer was read twice.
template <class Reply>
Result<NatsAck<Reply>, error::ApiError> read_ack(std::string_view body, error::ErrorCode decode_code) {
    auto enveloped = json::read_text<NatsEnvelope<NatsAck<Reply>>>(body);
    if (enveloped) return std::move(enveloped->payload);
    if (auto bare = json::read_text<NatsAck<Reply>>(body)) return std::move(bare).value();
    return error::into_api_error(decode_code, enveloped.error());
}

// A failed request, and whether the worker may have carried it out all the same: it may
// when no answer came in time or the connection failed after the request left, when the
// answer could not be read, and when it said ok without the result; it did not when nobody
// listened on the subject or the worker refused.
struct AckFailure {
    error::ApiError error;
    bool outcome_unknown = false;
    // Among the unknown outcomes, a request that left and got no answer at all: the client's
    // time-out, which is also how a connection lost after the request was sent ends (a
    // request that could not leave fails with another kind).
    bool unanswered = false;
};

namespace detail {

template <class Reply>
boost::asio::awaitable<Result<Reply, AckFailure>> await_ack_outcome(NatsClient client, std::string subject,
                                                                    std::string body, error::ErrorCode request_code,
                                                                    error::ErrorCode decode_code) {
    auto reply = co_await client.request(std::move(subject), std::move(body));
    if (!reply)
        co_return AckFailure{error::into_api_error(request_code, reply.error()),
                             reply.error().kind != FailureKind::no_responders,
                             reply.error().kind == FailureKind::timed_out};
    auto ack = read_ack<Reply>(reply->data(), decode_code);
    // Releasing a message wakes the client library's collector thread, 12-22 us of this
    // thread's time: the reply goes once the task has finished its step, after its answer.
    // (The executor is awaited in a statement of its own: g++ 12 mishandles a co_await that
    // shares its expression with a lambda's captures.)
    auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::defer(executor, [released = std::move(reply).value()] {});
    if (!ack) co_return AckFailure{std::move(ack).error(), true};
    const bool carried_out = ack->ok;
    auto result = decide_ack(std::move(ack).value(), decode_code);
    if (!result) co_return AckFailure{std::move(result).error(), carried_out};
    co_return std::move(result).value();
}

template <class Reply>
boost::asio::awaitable<Result<Reply, error::ApiError>> await_ack(NatsClient client, std::string subject,
                                                                 std::string body, error::ErrorCode request_code,
                                                                 error::ErrorCode decode_code) {
    auto outcome = co_await await_ack_outcome<Reply>(std::move(client), std::move(subject), std::move(body),
                                                     request_code, decode_code);
    if (!outcome) co_return std::move(outcome).error().error;
    co_return std::move(outcome).value();
}

}  // namespace detail

// The same for a body already written: for a caller that sends one record several times.
template <class Reply>
boost::asio::awaitable<Result<Reply, error::ApiError>> request_ack_body(const NatsClient& client, std::string subject,
                                                                        std::string body, error::ErrorCode request_code,
                                                                        error::ErrorCode decode_code) {
    return detail::await_ack<Reply>(client, std::move(subject), std::move(body), request_code, decode_code);
}

// The request record is written at once, so only the returned task needs to be kept (the
// codes refer to their texts, which the catalogue's literals outlive); the body is the
// record's compact JSON, and null for Empty.
template <class Reply, class Request>
boost::asio::awaitable<Result<Reply, error::ApiError>> request_ack(const NatsClient& client, std::string subject,
                                                                   const Request& request,
                                                                   error::ErrorCode request_code,
                                                                   error::ErrorCode decode_code) {
    return request_ack_body<Reply>(client, std::move(subject), json::write_text(request), request_code, decode_code);
}

// request_ack for a caller that must know whether the worker may have acted on a failure.
template <class Reply, class Request>
boost::asio::awaitable<Result<Reply, AckFailure>> request_ack_outcome(const NatsClient& client, std::string subject,
                                                                      const Request& request,
                                                                      error::ErrorCode request_code,
                                                                      error::ErrorCode decode_code) {
    return detail::await_ack_outcome<Reply>(client, std::move(subject), json::write_text(request), request_code,
                                            decode_code);
}

}  // namespace vozira_shared::nats
