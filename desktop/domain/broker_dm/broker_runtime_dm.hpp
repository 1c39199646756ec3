#pragma once
// What an adapter driver is lent to log a broker connection in, and what it reports back
// about the live connection.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/domain/broker_dm/ostrel_kind.hpp"

namespace vozira_kelvo::domain::broker_dm {

// Built by the caller from the connection record and the keychain, for one connect only.
struct BrokerConnectionCredentials {
    std::string username;
    std::string password;  // never logged
};

// One connected broker connection, as its driver's login reported it.
struct BrokerConnectionRuntime {
    std::optional<std::uint64_t> rtt_ms;  // the round trip the worker measured at login
    std::string connection_id;            // also the instance of the connection's worker
    std::vector<std::string> accounts;    // the trader accounts of the login
    OstrelKind adapter_kind = OstrelKind::cqg;

    friend bool operator==(const BrokerConnectionRuntime&, const BrokerConnectionRuntime&) = default;
};

}  // namespace vozira_kelvo::domain::broker_dm
