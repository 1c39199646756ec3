/*
 * Gives a program one shared NATS client handle, made either up front or on first use. Both ways
 * of getting a client look in the cache first; ensure_client then runs the whole retry series,
 * while subscribe makes a single attempt guarded by single_attempt_. A new client passes through
 * keep, which stores it for later callers. client_mutex_ guards the stored handle and is free
 * while a connection is being made.
 */
#include "shared/nats/nats_client/connection_manager.hpp"

#include <thread>

namespace vozira_shared::nats {

void sleep_pause(PauseMillis pause) {
    // The pause counts in unsigned 64 bits, but std::chrono::milliseconds is signed, so a
    // saturated pause of 2^64 − 1 ms would turn negative without this cap.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::min<std::uint64_t>(pause.count(), std::chrono::milliseconds::max().count())));
}

Result<NatsClient, error::ApiError> build_client(std::string_view url, const ClientOptions& options) {
    return error::api(NatsClient::connect(url, options), connect_error_code);
}

Result<NatsClient, error::ApiError> build_client_with_retry(std::string_view url, const ClientOptions& options,
                                                            const Pause& pause) {
    return retry_with_backoff(
        connect_attempts, connect_base_pause_ms, [&] { return build_client(url, options); }, pause);
}

Result<std::unique_ptr<NatsConnectionManager>, error::ApiError> NatsConnectionManager::connect(std::string_view url,
                                                                                              ConnectionSettings settings) {
    auto client = build_client_with_retry(url, settings.client, settings.pause);
    if (!client) return std::move(client).error();
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<NatsConnectionManager>(
        new NatsConnectionManager(url, std::move(settings), std::move(client).value()));
}

std::unique_ptr<NatsConnectionManager> NatsConnectionManager::new_disconnected(std::string_view url,
                                                                               ConnectionSettings settings) {
    return std::unique_ptr<NatsConnectionManager>(new NatsConnectionManager(url, std::move(settings), std::nullopt));
}

Result<NatsClient, error::ApiError> NatsConnectionManager::ensure_client() {
    if (auto cached = cached_client()) return std::move(*cached);
    return keep(build_client_with_retry(url_, settings_.client, settings_.pause));
}

std::optional<NatsClient> NatsConnectionManager::cached_client() {
    std::lock_guard lock(client_mutex_);
    if (client_ && !client_->closed()) return client_;
    return std::nullopt;
}

Result<NatsClient, error::ApiError> NatsConnectionManager::keep(Result<NatsClient, error::ApiError> client) {
    if (!client) return client;
    std::lock_guard lock(client_mutex_);
    // Replaces whatever handle was stored before; the caller still gets the client it connected
    // itself.
    client_ = *client;
    return client;
}

Result<NatsClient, error::ApiError> NatsConnectionManager::client_in_one_attempt() {
    // Looking before taking single_attempt_ lets subscribers with a usable client pass even while
    // another thread is connecting.
    if (auto cached = cached_client()) return std::move(*cached);
    std::unique_lock attempt(single_attempt_, std::try_to_lock);
    if (!attempt)
        return error::ApiError::from_code(connect_error_code).with_var("detail", "another connection attempt is under way");
    // The attempt that just ended may have connected.
    if (auto cached = cached_client()) return std::move(*cached);
    // The attempt lock is released only after keep has stored the client, so the next subscriber
    // to get the lock finds it in the cache.
    return keep(build_client(url_, settings_.client));
}

Result<NatsSubscription, error::ApiError> NatsConnectionManager::subscribe(std::string_view subject,
                                                                         boost::asio::any_io_executor executor) {
    auto client = client_in_one_attempt();
    if (!client) return std::move(client).error();
    return error::api(client->subscribe(subject, std::move(executor)), connect_error_code);
}

}  // namespace vozira_shared::nats
