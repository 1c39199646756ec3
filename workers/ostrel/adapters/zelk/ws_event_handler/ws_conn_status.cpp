/*
 * Builds the callable that turns a connection status and an optional reason into JSON and
 * publishes it on the given subject. The topic is made once, and the callable owns its copy of the
 * publisher, so it does not depend on the builder's arguments.
 */
#include "workers/ostrel/adapters/zelk/ws_event_handler/ws_conn_status.hpp"

#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace json = vozira_shared::json;
using vozira_shared::nats::nats_payload::ostrel::ConnectionStatusEvent;

constexpr vozira_shared::utils::Logger status_log{"ostrel::adapters::zelk::ws_conn_status"};

}  // namespace

ConnStatusPublisher build_conn_status_publisher(EventPublisher events, std::string conn_status_subject) {
    auto topic = EventPublisher::topic(std::move(conn_status_subject), "failed to publish ZELK WS connection status");
    return [events = std::move(events), topic](ConnectionStatus status, std::optional<ConnectionReasonCode> reason)
               -> Result<std::monostate, ApiError> {
        // The size is logged before publish, because the text is moved away there.
        auto payload = json::write_text(ConnectionStatusEvent{status, reason});
        status_log.info("ZELK websocket connection status event serialized",
                        {{"status", json::wire_string(status)},
                         {"reason_code", reason ? json::wire_string(*reason) : std::string_view("none")},
                         {"bytes", std::to_string(payload.size())}});
        events.publish(topic, std::move(payload));
        // Success is returned whatever becomes of the publishing; callers get no failure from
        // here.
        return std::monostate{};
    };
}

}  // namespace ostrel::adapters::zelk
