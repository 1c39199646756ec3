#pragma once
// How every request handler answers: one enveloped acknowledgement on the request's reply
// subject; when it cannot be sent, the handler fails with its context text.

#include <string>
#include <string_view>

#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::service {

template <class T>
HandlerResult send_ack(const NatsClient& client, std::string_view reply_subject, NatsAck<T> ack,
                       vozira_shared::error::ErrorCode failure_code, std::string_view context) {
    auto sent = respond_ack_envelope(client, reply_subject, std::move(ack), failure_code);
    if (!sent) return HandlerFailure{std::string(context) + ": " + sent.error().display_text()};
    return std::monostate{};
}

template <class T>
NatsAck<T> ok_ack(T data) {
    return NatsAck<T>{true, std::move(data), std::nullopt};
}

template <class T>
NatsAck<T> error_ack(ApiError error) {
    return NatsAck<T>{false, std::nullopt, std::move(error)};
}

}  // namespace ostrel::service
