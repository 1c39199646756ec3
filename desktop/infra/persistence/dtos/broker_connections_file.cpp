#include "desktop/infra/persistence/dtos/broker_connections_file.hpp"

#include <algorithm>

namespace vozira_kelvo::infra::persistence::dtos {

BrokerConnectionsFile BrokerConnectionsFile::from_connections(std::vector<PersistedBrokerConnection> connections) {
    // std::string compares as unsigned bytes, so capitals come first and no locale applies.
    std::stable_sort(connections.begin(), connections.end(), [](const auto& a, const auto& b) {
        return std::tie(a.display_name, a.connection_id) < std::tie(b.display_name, b.connection_id);
    });
    return {Timestamps::now(), std::move(connections)};
}

}  // namespace vozira_kelvo::infra::persistence::dtos
