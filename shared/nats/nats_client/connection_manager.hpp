#pragma once
// The NATS connection of a program: its server URL and, once connected, the one client
// handle the whole program shares. A connection is made in a series of up to 8 attempts
// with pauses growing by 120 ms per failed attempt; every failure is NT0003.
//
//   auto manager = NatsConnectionManager::connect("nats://127.0.0.1:4222");
//   if (!manager) manager = NatsConnectionManager::new_disconnected("nats://127.0.0.1:4222");
//   auto client = (*manager)->ensure_client();

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_client/client.hpp"

namespace vozira_shared::nats {

inline constexpr std::uint64_t connect_attempts = 8;
inline constexpr std::uint64_t connect_base_pause_ms = 120;
inline constexpr error::ErrorCode connect_error_code = "NT0003";

using PauseMillis = std::chrono::duration<std::uint64_t, std::milli>;
using Pause = std::function<void(PauseMillis)>;

// Blocks the calling thread for the pause.
void sleep_pause(PauseMillis pause);

// Runs `attempt` until it succeeds, at most `attempt_limit` times (once when 0), pausing
// `base_pause_ms` × n after failed attempt n (saturating) and never after the last one.
// Returns the first success or the last attempt's failure.
template <class Attempt>
auto retry_with_backoff(std::uint64_t attempt_limit, std::uint64_t base_pause_ms, Attempt&& attempt,
                        const Pause& pause) -> decltype(attempt()) {
    const std::uint64_t limit = attempt_limit == 0 ? 1 : attempt_limit;
    for (std::uint64_t n = 1;; ++n) {
        auto result = attempt();
        if (result || n == limit) return result;
        const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
        pause(PauseMillis(base_pause_ms > most / n ? most : base_pause_ms * n));
    }
}

// One connection attempt; a failure is NT0003 with the client's description, logged once.
Result<NatsClient, error::ApiError> build_client(std::string_view url, const ClientOptions& options);

// build_client in a series of 8 attempts with pauses of 120, 240, … 840 ms between them.
Result<NatsClient, error::ApiError> build_client_with_retry(std::string_view url, const ClientOptions& options,
                                                            const Pause& pause = sleep_pause);

// How a manager connects: the client options (with the bus key from the environment) and
// the pause between attempts, which tests replace.
struct ConnectionSettings {
    ClientOptions client = ClientOptions::from_environment();
    Pause pause = sleep_pause;
};

class NatsConnectionManager {
public:
    // Connects now; the manager exists only when the series of attempts succeeds.
    static Result<std::unique_ptr<NatsConnectionManager>, error::ApiError> connect(std::string_view url,
                                                                                  ConnectionSettings settings = {});

    // A manager without a client; the first ensure_client connects.
    static std::unique_ptr<NatsConnectionManager> new_disconnected(std::string_view url, ConnectionSettings settings = {});

    // A copy of the cached client, connecting first when there is none. A client whose
    // connection is merely lost is handed out as it is (it reconnects by itself); one that
    // is closed for good counts as none, so the program never stays on a dead connection.
    Result<NatsClient, error::ApiError> ensure_client();

    // A subscription on the shared connection, read on `executor`; any failure is NT0003.
    // Without a client it makes one connection attempt, without pauses, and none while
    // another subscribe's attempt is under way: subscribers try again on their own schedule,
    // and many of them never hold many threads in attempts at once.
    Result<NatsSubscription, error::ApiError> subscribe(std::string_view subject,
                                                        boost::asio::any_io_executor executor);

    const std::string& url() const noexcept { return url_; }
    // What the manager joins the bus with (its user key and server name among it).
    const ClientOptions& client_options() const noexcept { return settings_.client; }

    NatsConnectionManager(const NatsConnectionManager&) = delete;
    NatsConnectionManager& operator=(const NatsConnectionManager&) = delete;

private:
    NatsConnectionManager(std::string_view url, ConnectionSettings settings, std::optional<NatsClient> client)
        : url_(url), settings_(std::move(settings)), client_(std::move(client)) {}

    // The cached client, unless there is none or it is closed for good.
    std::optional<NatsClient> cached_client();
    // Keeps a client that connected as the shared one.
    Result<NatsClient, error::ApiError> keep(Result<NatsClient, error::ApiError> client);
    Result<NatsClient, error::ApiError> client_in_one_attempt();

    const std::string url_;
    const ConnectionSettings settings_;
    std::mutex client_mutex_;  // held only to test, copy or store the handle, never across I/O
    std::optional<NatsClient> client_;
    std::mutex single_attempt_;  // held across the one attempt of a subscribe
};

}  // namespace vozira_shared::nats
