#pragma once
// How the supervisor looks at the local NATS server from outside: the client-port check,
// the monitoring request for /varz, and the readiness wait that accepts only the server
// carrying this run's name. The waits take their pauses, clock and port check from
// NatsWaits, so that tests can run them against made-up servers without real time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/infra/nats_manager/nats_config.hpp"
#include "shared/error/error_handler.hpp"

namespace vozira_kelvo::infra::nats_manager {

using vozira_shared::Result;
using vozira_shared::error::ApiError;

inline constexpr std::chrono::milliseconds probe_timeout{150};
inline constexpr std::chrono::milliseconds wait_pause{100};
inline constexpr int readiness_attempts = 50;

// Whether a TCP connection to 127.0.0.1:`port` succeeds within the probe time-out.
bool is_port_accepting(std::uint16_t port);

// NT0002, key "NT0002.portUnavailable", variable port (4222 unless given) and a detail that names it.
ApiError nats_port_unavailable_error(std::uint16_t port = nats_client_port);

// The whole reply to "GET /varz" on 127.0.0.1:`port`, read until the server closes;
// nothing on any failure or a reply that is not UTF-8.
std::optional<std::string> fetch_varz(std::uint16_t port);

// Whether the reply, stripped of all white space, holds "server_name":"<name>".
bool varz_names_server(std::string_view reply, std::string_view server_name);

struct NatsWaits {
    std::function<bool()> client_port_accepting;
    std::uint16_t monitor_port;
    std::function<void(std::chrono::milliseconds)> pause;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::uint16_t client_port = nats_client_port;  // as the errors name it

    // The real ports, sleeps and monotonic clock.
    static NatsWaits real(NatsPorts ports = {});
};

// The started server as the readiness wait sees it.
class NatsStartupChild {
public:
    virtual ~NatsStartupChild() = default;
    // Nothing while it runs; the exit status as text once it has ended; the poll's failure.
    virtual Result<std::optional<std::string>, std::string> try_wait_status_text() = 0;
    // SIGKILL and wait; failures are ignored.
    virtual void kill_and_wait() = 0;
};

// Up to 50 attempts: the child still runs, the client port accepts, and /varz names the
// server. An early exit or a failed poll is NT0002.startupFailed; running out of attempts
// kills the child and is NT0003.startupTimeout.
Result<std::monostate, ApiError> wait_for_nats_ready_with(NatsStartupChild& child, std::string_view server_name,
                                                          const NatsWaits& waits);

}  // namespace vozira_kelvo::infra::nats_manager
