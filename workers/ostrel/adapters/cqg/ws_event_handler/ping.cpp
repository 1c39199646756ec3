/*
 * Reports the connection's health as small JSON events through the NATS client: keepalive figures
 * and status changes. Both functions do nothing on the wire without a subject, and a failed
 * publish ends in a warning, so callers have no error to handle.
 */
#include "workers/ostrel/adapters/cqg/ws_event_handler/ping.hpp"

#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/state/ws_session_status.hpp"

namespace ostrel::adapters::cqg {

namespace {

namespace json = vozira_shared::json;
using vozira_shared::nats::nats_payload::ostrel::ConnectionStatusEvent;
using vozira_shared::nats::nats_payload::ostrel::WsPingStatsEvent;

constexpr vozira_shared::utils::Logger ping_log{"ostrel::adapters::cqg::ws_event_handler::ping"};

}  // namespace

// There is no retry and nothing is kept, so figures that fail to publish are gone until the next
// call brings new ones.
void publish_ping_stats(const service::NatsClient& client, const std::optional<std::string>& subject,
                        std::uint64_t rtt_ms, std::uint64_t missed_pongs) {
    if (!subject) return;
    auto published = client.publish(*subject, json::write_text(WsPingStatsEvent{rtt_ms, missed_pongs}));
    if (!published)
        ping_log.warn("CQG keepalive failed to publish ping stats",
                      {{"subject", *subject}, {"error", published.error().description}});
}

void report_connection_status(const service::NatsClient& client, const std::optional<std::string>& subject,
                              ConnectionStatus status, std::optional<ConnectionReasonCode> reason) {
    ConnectionStatusEvent event{status, reason};
    // Stored before the subject is checked and before publishing, so the status query sees the new
    // state even when there is no subject or the publish fails.
    state::set_ws_session_status(event);
    if (!subject) return;
    auto published = client.publish(*subject, json::write_text(event));
    if (!published)
        ping_log.warn("CQG failed to publish connection status",
                      {{"subject", *subject}, {"error", published.error().description}});
}

}  // namespace ostrel::adapters::cqg
