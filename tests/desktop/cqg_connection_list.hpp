#pragma once
// Mode `vj`'s broker connections as the choice of the worker serving the mode sees them.

#include <string>

#include "desktop/state/broker_state/broker_states.hpp"

namespace vk_test {

// Saves "cqg-beta" (Beta) and "cqg-alpha" (Alpha), both connected, and "cqg-aa" (Aardvark)
// in `aardvark`: in the list's order (display name) Alpha is the first connected one.
inline void save_alpha_and_beta(vozira_kelvo::state::BrokerConnectionState& connections,
                                vozira_kelvo::domain::broker_dm::BrokerConnectionStatus aardvark) {
    auto record = [](std::string id, std::string name, vozira_kelvo::domain::broker_dm::BrokerConnectionStatus status) {
        vozira_kelvo::domain::broker_dm::BrokerConnectionRecord r;
        r.connection_id = std::move(id);
        r.display_name = std::move(name);
        r.status = status;
        return r;
    };
    using enum vozira_kelvo::domain::broker_dm::BrokerConnectionStatus;
    connections.upsert(record("cqg-beta", "Beta", connected));
    connections.upsert(record("cqg-alpha", "Alpha", connected));
    connections.upsert(record("cqg-aa", "Aardvark", aardvark));
}

}  // namespace vk_test
