#pragma once
// The CQG sign-in: opens the WebSocket to CQG WebAPI at the trade endpoint, logs on, fetches
// the trade accounts, publishes the new session's command sender in the worker's session
// slot, starts the session task and answers with the sign-in's result.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "workers/ostrel/adapters/cqg/proto/envelope.hpp"
#include "workers/ostrel/adapters/cqg/session/runtime.hpp"
#include "workers/ostrel/adapters/cqg/session/settings.hpp"
#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters::cqg {

using vozira_shared::nats::nats_payload::ostrel::AuthLoginRequest;
using vozira_shared::nats::nats_payload::ostrel::LoginSuccess;
using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

// Starts a logged-on session in place of the running one (on the session thread).
using SessionStarter = std::function<boost::asio::awaitable<void>(CqgSessionStart)>;

// What a logon is given besides its request.
struct LogonServices {
    CqgSessionSettings settings;
    SessionStarter start_session;
    UnixClock unix_time_millis = cqg::unix_time_millis;
    // Where the sessions publish from: the worker's runtime, not the session's thread.
    boost::asio::any_io_executor publish_executor = {};
};

boost::asio::awaitable<Result<LoginSuccess, ApiError>> perform_logon(service::NatsClient client,
                                                                    AuthLoginRequest request,
                                                                    NetworkEndpoint endpoint,
                                                                    std::string broker_instance,
                                                                    const LogonServices& services);

// US0001 for a blank username, then US0002 for a blank password.
Result<std::monostate, ApiError> validate_login_request(const AuthLoginRequest& request);

// The WebSocket URL of the endpoint: its address trimmed of blanks and trailing "/",
// "wss://" in front unless it names "ws://" or "wss://" itself, and ":" with the port
// after the authority when it names none and the port is not 0.
std::string build_cqg_ws_url(const NetworkEndpoint& endpoint);

ClientMsg build_logon_message(const AuthLoginRequest& request);
ClientMsg build_accounts_request_message();

// An RFC 3339 date-time, or "YYYY-MM-DDTHH:MM:SS" taken as UTC, as Unix milliseconds.
std::optional<std::int64_t> parse_cqg_base_time_millis(std::string_view text);

}  // namespace ostrel::adapters::cqg
