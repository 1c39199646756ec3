#pragma once
// Re-authentication of the Zelk session after the back-end refused its token: attempts
// (refresh token first, then the remembered credentials) until one yields a new token,
// pausing between failed attempts 5 s, doubling up to 5 min, so that credentials that no
// longer work do not lock the trader's back-end account.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "workers/ostrel/result.hpp"

namespace ostrel::adapters::zelk {

using vozira_shared::error::ApiError;

// The session's current access token: read at every connection, replaced by each
// re-authentication. It is a secret: never logged.
class ZelkTokenState {
public:
    explicit ZelkTokenState(std::string token) : token_(std::move(token)) {}
    std::string get() const {
        std::lock_guard lock(mutex_);
        return token_;
    }
    void set(std::string token) {
        std::lock_guard lock(mutex_);
        token_ = std::move(token);
    }

private:
    mutable std::mutex mutex_;
    std::string token_;
};

struct ReauthSettings {
    std::optional<std::uint32_t> attempt_limit;  // none: until an attempt succeeds
    std::chrono::milliseconds first_delay{std::chrono::seconds(5)};
    std::chrono::milliseconds max_delay{std::chrono::minutes(5)};
};

// The pause after failed attempt `attempt` (from 1): the first delay, doubled for every
// attempt before it, at most the longest delay.
std::chrono::milliseconds reauth_delay(std::uint32_t attempt, const ReauthSettings& settings);

// One attempt: a new token or the attempt's failure.
using ReauthAttempt = std::function<boost::asio::awaitable<Result<std::string, ApiError>>()>;

// Tells the desktop program of a failed attempt (sys.error).
using ReauthFailureReport = std::function<void(const ApiError&)>;

// Attempts until one succeeds (or the limit is reached: that attempt's error). Every
// failure is logged; attempts 1, 12, 24, … are also reported. Every pause ends at once
// when the calling task is cancelled.
// The arguments are copied into the task, which may outlive the caller's expression.
boost::asio::awaitable<Result<std::string, ApiError>> reauthenticate_with_retry(ReauthAttempt attempt,
                                                                               ReauthSettings settings,
                                                                               ReauthFailureReport report);

// One attempt with the last login's remembered credentials: the refresh token first (a
// failed refresh falls back to the credentials in the same attempt), then the new token
// and refresh token remembered and the enumeration mappings fetched again.
boost::asio::awaitable<Result<std::string, ApiError>> reauthenticate_from_cache(
    vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint endpoint);

// The WebSocket client's re-authentication hook: a new token, stored in `token`.
std::function<boost::asio::awaitable<Result<std::monostate, ApiError>>()> build_reauth_hook(
    ReauthAttempt attempt, ReauthSettings settings, ReauthFailureReport report, std::shared_ptr<ZelkTokenState> token);

}  // namespace ostrel::adapters::zelk
