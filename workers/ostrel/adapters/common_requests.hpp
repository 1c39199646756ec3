#pragma once
// The requests every adapter answers alike: the readiness probe, the endpoints update that
// stores where the broker's trade and market-data servers are, and the connection-status query.

#include <string_view>

#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters {

// The code under which a failed readiness or endpoints acknowledgement is reported.
inline constexpr vozira_shared::error::ErrorCode ack_failure_code = "MD0002";

// Acknowledges the probe (ok, data null); a probe without a reply subject gets nothing.
service::HandlerResult answer_ready_probe(const service::NatsClient& client,
                                                                  const service::NatsMessage& message,
                                                                  std::string_view adapter_log_name);

// Stores the endpoints of a well-formed update and acknowledges it. A body that does not
// read as an update changes nothing and gets no answer; an update without a reply
// subject is stored all the same.
service::HandlerResult handle_endpoints_update(const service::NatsClient& client,
                                                                       const service::NatsMessage& message);

// Acknowledges a connection-status query with the last status the session reported
// ("disconnected" before any); a query without a reply subject gets nothing.
service::HandlerResult answer_conn_status_query(const service::NatsClient& client, const service::NatsMessage& message,
                                                std::string_view adapter_log_name);

}  // namespace ostrel::adapters
