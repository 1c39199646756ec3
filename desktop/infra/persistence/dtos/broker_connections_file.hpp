#pragma once
// broker_connections.json: what describes each of a user's broker connections, never a
// password and none of a connection's live state, sorted by display name, then id.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "desktop/domain/broker_dm/broker_connection_dm.hpp"
#include "desktop/domain/general_dm/settings_dm.hpp"
#include "desktop/infra/persistence/dtos/common.hpp"

namespace vozira_kelvo::infra::persistence::dtos {

struct PersistedBrokerConnection {
    std::string connection_id;
    domain::broker_dm::OstrelKind adapter_kind = domain::broker_dm::OstrelKind::cqg;
    std::string display_name;
    std::string broker_username;
    std::optional<domain::general_dm::NetworkEndpoint> api_endpoint;
    domain::general_dm::AppEnvironment environment = domain::general_dm::AppEnvironment::production;
    bool credentials_ready = false;  // a password is saved in the keychain

    friend bool operator==(const PersistedBrokerConnection&, const PersistedBrokerConnection&) = default;

    static constexpr std::string_view wire_name = "PersistedBrokerConnection";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = PersistedBrokerConnection;
        return std::tuple{member("connection_id", &T::connection_id, Read::required),
                          member("adapter_kind", &T::adapter_kind, Read::required),
                          member("display_name", &T::display_name, Read::required),
                          member("broker_username", &T::broker_username, Read::required),
                          member("api_endpoint", &T::api_endpoint, Read::optional, Write::null_when_none),
                          member("environment", &T::environment, Read::required),
                          member("credentials_ready", &T::credentials_ready, Read::defaulted)};
    }
};

struct BrokerConnectionsFile {
    Timestamps timestamps;
    std::vector<PersistedBrokerConnection> connections;

    // What describes each live record, sorted stably by display name, then id, both
    // bytewise, stamped now.
    static BrokerConnectionsFile from_records(const std::vector<domain::broker_dm::BrokerConnectionRecord>& records);
    // Each stored connection as a live record: disconnected, not enabled, no live values.
    std::vector<domain::broker_dm::BrokerConnectionRecord> to_records() const;

    friend bool operator==(const BrokerConnectionsFile&, const BrokerConnectionsFile&) = default;

    static constexpr std::string_view file_name = "broker_connections.json";
    static constexpr std::string_view wire_name = "BrokerConnectionsFile";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read;
        using T = BrokerConnectionsFile;
        return std::tuple{member("timestamps", &T::timestamps, Read::required),
                          member("connections", &T::connections, Read::defaulted)};
    }
};

}  // namespace vozira_kelvo::infra::persistence::dtos
