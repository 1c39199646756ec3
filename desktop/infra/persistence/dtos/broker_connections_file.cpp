/*
 * Converts broker connections between live records and the form stored in the file. Writing keeps
 * the descriptive fields, sorts them and stamps the time; reading restores those fields and leaves
 * each connection disconnected.
 */
#include "desktop/infra/persistence/dtos/broker_connections_file.hpp"

#include <algorithm>

namespace vozira_kelvo::infra::persistence::dtos {

using domain::broker_dm::BrokerConnectionRecord;

BrokerConnectionsFile BrokerConnectionsFile::from_records(const std::vector<BrokerConnectionRecord>& records) {
    std::vector<PersistedBrokerConnection> connections;
    connections.reserve(records.size());
    for (const auto& r : records)
        connections.push_back({r.connection_id, r.adapter_kind, r.display_name, r.broker_username, r.api_endpoint,
                               r.environment, r.credentials_ready});
    // std::string compares as unsigned bytes, so capitals come first and no locale applies.
    std::stable_sort(connections.begin(), connections.end(), [](const auto& a, const auto& b) {
        // The id decides between equal names: (B, 1), (A, 9), (A, 2) becomes (A, 2), (A, 9), (B,
        // 1). The output thus doesn't depend on the input order as long as ids differ.
        return std::tie(a.display_name, a.connection_id) < std::tie(b.display_name, b.connection_id);
    });
    // The stamp is taken on each call, so files built from the same records at different times
    // compare unequal.
    return {Timestamps::now(), std::move(connections)};
}

std::vector<BrokerConnectionRecord> BrokerConnectionsFile::to_records() const {
    std::vector<BrokerConnectionRecord> records;
    records.reserve(connections.size());
    for (const auto& c : connections) {
        BrokerConnectionRecord record;
        record.connection_id = c.connection_id;
        record.adapter_kind = c.adapter_kind;
        record.display_name = c.display_name;
        record.broker_username = c.broker_username;
        record.api_endpoint = c.api_endpoint;
        record.environment = c.environment;
        record.credentials_ready = c.credentials_ready;
        // The file stores no status, so a loaded connection has to be connected anew. Fields not
        // assigned here keep the record's defaults.
        record.status = domain::broker_dm::BrokerConnectionStatus::disconnected;
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace vozira_kelvo::infra::persistence::dtos
