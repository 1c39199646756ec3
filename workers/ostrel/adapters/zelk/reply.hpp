#pragma once
// How every Zelk request handler answers: one enveloped acknowledgement on the request's
// reply subject; when it cannot be sent, the handler fails with its context text.

#include <string>
#include <string_view>

#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters::zelk {

template <class T>
service::HandlerResult send_ack(const service::NatsClient& client, std::string_view reply_subject,
                                service::NatsAck<T> ack, vozira_shared::error::ErrorCode failure_code,
                                std::string_view context) {
    auto sent = service::respond_ack_envelope(client, reply_subject, std::move(ack), failure_code);
    if (!sent) return service::HandlerFailure{std::string(context) + ": " + sent.error().display_text()};
    return std::monostate{};
}

template <class T>
service::NatsAck<T> ok_ack(T data) {
    return service::NatsAck<T>{true, std::move(data), std::nullopt};
}

template <class T>
service::NatsAck<T> error_ack(service::ApiError error) {
    return service::NatsAck<T>{false, std::nullopt, std::move(error)};
}

}  // namespace ostrel::adapters::zelk
