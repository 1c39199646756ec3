#pragma once
// What the CQG session tells the desktop of its connection: the keepalive's round trips
// and missed pongs on sys.ping, and its status on sys.conn (also kept for a desktop that
// asks on sys.conn.req).

#include <cstdint>
#include <optional>
#include <string>

#include "shared/nats/nats_payload/ostrel/connection.hpp"
#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters::cqg {

using vozira_shared::nats::nats_payload::ostrel::ConnectionReasonCode;
using vozira_shared::nats::nats_payload::ostrel::ConnectionStatus;

// Publishes {"rtt_ms","missed_pongs"} on `subject`; nothing when the subject is absent.
// A failure is logged and goes no further.
void publish_ping_stats(const service::NatsClient& client, const std::optional<std::string>& subject,
                        std::uint64_t rtt_ms, std::uint64_t missed_pongs);

// Keeps the status for the status query and publishes it on `subject` (when present).
void report_connection_status(const service::NatsClient& client, const std::optional<std::string>& subject,
                              ConnectionStatus status, std::optional<ConnectionReasonCode> reason);

}  // namespace ostrel::adapters::cqg
