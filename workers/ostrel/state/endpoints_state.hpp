#pragma once
// The trade and market-data endpoints the desktop program last pushed to this worker,
// shared by every request handler.

#include <optional>

#include "shared/nats/nats_payload/ostrel/auth.hpp"

namespace ostrel::state {

using vozira_shared::nats::nats_payload::ostrel::BrokerEndpointsUpdate;
using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

// Replaces the stored pair with copies of the update's endpoints.
void set_adapter_endpoints(const BrokerEndpointsUpdate& update);

// The stored trade endpoint; nothing before the first update.
std::optional<NetworkEndpoint> get_trade_endpoint();

}  // namespace ostrel::state
