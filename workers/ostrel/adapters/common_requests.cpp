/*
 * Answers the requests that do not depend on which adapter is running. Each handler first looks at
 * whether the message names a reply subject, except the endpoints update, which changes the shared
 * endpoints state before it considers a reply. The probe and the update share one acknowledgement
 * without data, while the status query sends the session status held in the shared state. Failures
 * go back to the caller as a HandlerFailure with text.
 */
#include "workers/ostrel/adapters/common_requests.hpp"

#include <string>

#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/service/ack_reply.hpp"
#include "workers/ostrel/state/endpoints_state.hpp"
#include "workers/ostrel/state/ws_session_status.hpp"

namespace ostrel::adapters {

namespace {

using service::HandlerFailure;
using service::HandlerResult;
using vozira_shared::nats::Empty;
using vozira_shared::nats::NatsAck;
using vozira_shared::utils::log;
using vozira_shared::utils::LogLevel;

constexpr std::string_view log_target = "ostrel::adapters";

// Both callers check for an empty reply subject first, so this always has somewhere to send. A
// failed send becomes a HandlerFailure with the error's display text.
HandlerResult acknowledge(const service::NatsClient& client, std::string_view reply) {
    auto sent = service::respond_ack_envelope(client, reply, NatsAck<Empty>{true, Empty{}, std::nullopt},
                                              ack_failure_code);
    if (!sent) return HandlerFailure{sent.error().display_text()};
    return std::monostate{};
}

}  // namespace

HandlerResult answer_ready_probe(const service::NatsClient& client,
                                                         const service::NatsMessage& message,
                                                         std::string_view adapter_log_name) {
    if (message.reply().empty()) return std::monostate{};
    log(LogLevel::info, log_target, std::string(adapter_log_name) + " adapter ready probe received; responding with ack");
    return acknowledge(client, message.reply());
}

HandlerResult handle_endpoints_update(const service::NatsClient& client,
                                                              const service::NatsMessage& message) {
    using vozira_shared::nats::nats_payload::ostrel::BrokerEndpointsUpdate;
    auto update = vozira_shared::json::read_text<BrokerEndpointsUpdate>(message.data());
    // Returning here, before the state is touched, keeps the earlier endpoints in force when a
    // body does not read.
    if (!update) return HandlerFailure{update.error().full_text()};
    log(LogLevel::info, log_target,
        "received BrokerEndpointsUpdate (trade_ip=" + update->trade.ip + ", trade_port=" +
            std::to_string(update->trade.port) + ", mkt_ip=" + update->market_data.ip +
            ", mkt_port=" + std::to_string(update->market_data.port) + ")");
    // Storing comes before the acknowledgement, so a sender that gets one knows the endpoints are
    // in place. If the send then fails, the new endpoints stay stored.
    state::set_adapter_endpoints(*update);
    if (message.reply().empty()) {
        log(LogLevel::warn, log_target, "endpoints update without a reply subject stored, not acknowledged");
        return std::monostate{};
    }
    return acknowledge(client, message.reply());
}

service::HandlerResult answer_conn_status_query(const service::NatsClient& client, const service::NatsMessage& message,
                                                std::string_view adapter_log_name) {
    if (message.reply().empty()) return std::monostate{};
    // The status is read at the moment of answering, so the reply carries the value current then
    // and not one from when the query was sent.
    return service::send_ack(client, message.reply(), service::ok_ack(state::ws_session_status()), ack_failure_code,
                             "failed to answer " + std::string(adapter_log_name) + " connection status query");
}

}  // namespace ostrel::adapters
