#pragma once
// The time limits of a CQG session; tests shorten them through the environment.

#include <chrono>

namespace ostrel::adapters::cqg {

struct CqgSessionSettings {
    // TCP, TLS and WebSocket handshakes together.
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
    // From the Logon's send to the LogonResult.
    std::chrono::milliseconds logon_wait{std::chrono::seconds(30)};
    // From the accounts request's send to the accounts report.
    std::chrono::milliseconds accounts_wait{std::chrono::seconds(10)};
    // The keepalive period; also the longest any one write may take.
    std::chrono::milliseconds keepalive_period{std::chrono::seconds(5)};
    // From a symbol-resolution round's send to its last answer.
    std::chrono::milliseconds resolution_wait{std::chrono::seconds(10)};
    // From a metadata request's send to its last report.
    std::chrono::milliseconds metadata_wait{std::chrono::seconds(10)};

    // The defaults, with VOZIRA_CQG_CONNECT_TIMEOUT_MS, VOZIRA_CQG_LOGON_WAIT_MS,
    // VOZIRA_CQG_ACCOUNTS_WAIT_MS, VOZIRA_CQG_KEEPALIVE_MS, VOZIRA_CQG_RESOLUTION_WAIT_MS and
    // VOZIRA_CQG_METADATA_WAIT_MS in their place when set.
    static CqgSessionSettings from_environment();
};

}  // namespace ostrel::adapters::cqg
