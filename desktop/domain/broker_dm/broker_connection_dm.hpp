#pragma once
// One broker connection of mode `vj` as the program holds it and the pages see it: who it
// reaches and how, and where its connecting stands. Written only; the stored form is the
// broker connections file's.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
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
    bool credentials_ready = false;  // a password is saved in the credential store
    bool enabled = false;
    BrokerConnectionStatus status = BrokerConnectionStatus::configured;
    std::optional<std::uint64_t> rtt_ms;  // the latest round trip to the broker while connected
    std::vector<std::string> discovered_accounts;
    std::optional<std::string> last_error;

    friend bool operator==(const BrokerConnectionRecord&, const BrokerConnectionRecord&) = default;

    // Every key is written, an absent value as null.
    static constexpr std::string_view wire_name = "BrokerConnectionRecord";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::Read, vozira_shared::json::Write;
        using T = BrokerConnectionRecord;
        return std::tuple{member("connection_id", &T::connection_id, Read::required),
                          member("adapter_kind", &T::adapter_kind, Read::required),
                          member("display_name", &T::display_name, Read::required),
                          member("broker_username", &T::broker_username, Read::required),
                          member("api_endpoint", &T::api_endpoint, Read::optional, Write::null_when_none),
                          member("environment", &T::environment, Read::required),
                          member("credentials_ready", &T::credentials_ready, Read::required),
                          member("enabled", &T::enabled, Read::required),
                          member("status", &T::status, Read::required),
                          member("rtt_ms", &T::rtt_ms, Read::optional, Write::null_when_none),
                          member("discovered_accounts", &T::discovered_accounts, Read::required),
                          member("last_error", &T::last_error, Read::optional, Write::null_when_none)};
    }
};

// By display name, then by connection id, both byte by byte; the order connections are
// listed, counted and connected in.
inline void sort_by_display_name(std::vector<BrokerConnectionRecord>& records) {
    std::ranges::stable_sort(records, [](const auto& a, const auto& b) {
        return std::tie(a.display_name, a.connection_id) < std::tie(b.display_name, b.connection_id);
    });
}

// The connection whose worker serves the requests of mode `vj` that need one worker: the
// first, in display-name order, of the connected CQG connections.
inline std::optional<BrokerConnectionRecord> first_connected_cqg(std::vector<BrokerConnectionRecord> records) {
    sort_by_display_name(records);
    auto found = std::ranges::find_if(records, [](const BrokerConnectionRecord& record) {
        return record.adapter_kind == OstrelKind::cqg && record.status == BrokerConnectionStatus::connected;
    });
    if (found == records.end()) return std::nullopt;
    return std::move(*found);
}

}  // namespace vozira_kelvo::domain::broker_dm
