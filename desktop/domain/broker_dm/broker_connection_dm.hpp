#pragma once
// One broker connection of mode `vj` as the program holds it: who it reaches and how, and
// where its connecting stands.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/domain/broker_dm/ostrel_kind.hpp"
#include "desktop/domain/general_dm/settings_dm.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"

namespace vozira_kelvo::domain::broker_dm {

enum class BrokerConnectionStatus { configured, connecting, connected, disconnected, failed };

constexpr vozira_shared::json::EnumTable<BrokerConnectionStatus, 5> wire_table(BrokerConnectionStatus) {
    return {"BrokerConnectionStatus",
            {"configured", "connecting", "connected", "disconnected", "failed"},
            {"Configured", "Connecting", "Connected", "Disconnected", "Failed"}};
}

struct BrokerConnectionRecord {
    std::string connection_id;  // also the instance of the connection's worker
    OstrelKind adapter_kind = OstrelKind::cqg;
    std::string display_name;
    std::string broker_username;
    std::optional<vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint> api_endpoint;
    general_dm::AppEnvironment environment = general_dm::AppEnvironment::production;
    bool credentials_ready = false;
    bool enabled = false;
    BrokerConnectionStatus status = BrokerConnectionStatus::configured;
    std::optional<std::uint64_t> rtt_ms;  // the latest round trip to the broker while connected
    std::vector<std::string> discovered_accounts;
    std::optional<std::string> last_error;

    friend bool operator==(const BrokerConnectionRecord&, const BrokerConnectionRecord&) = default;
};

}  // namespace vozira_kelvo::domain::broker_dm
