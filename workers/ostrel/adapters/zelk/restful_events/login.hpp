#pragma once
// The Zelk login: one HTTPS POST of the trader's credentials, then what a successful login
// leaves behind for the session (the cached credentials and refresh token, a fresh copy of
// the enumeration mappings) and the reply record. The NATS handler wraps it; starting the
// WebSocket session is the caller's step, given as `SessionStarter`.
//
//   auto login = co_await login::rest_login(request, endpoint);   // authenticate + cache + mappings
//   if (login) co_await start_session(client, endpoint, login->token);

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>

#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "workers/ostrel/adapters/zelk/response.hpp"
#include "workers/ostrel/service/request_service.hpp"

namespace ostrel::adapters::zelk::restful_events::login {

using vozira_shared::nats::nats_payload::ostrel::AuthLoginMeta;
using vozira_shared::nats::nats_payload::ostrel::AuthLoginRequest;
using vozira_shared::nats::nats_payload::ostrel::LoginSuccess;
using vozira_shared::nats::nats_payload::ostrel::LoginUserDetails;
using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

// The body of POST "/user/login", members in this order.
struct ZelkLoginRequestBody {
    std::string user_id;
    std::string password;
    std::string login_version = "1.0.0";
    std::string ip_address = "127.0.0.1";
    std::string mac_address = "00:00:00:00:00:00";
    std::string mobile_device_id = "desktop";

    static constexpr std::string_view wire_name = "ZelkLoginRequestBody";
    static constexpr auto wire_members() {
        using vozira_shared::json::member, vozira_shared::json::secret_member, vozira_shared::json::Read;
        using T = ZelkLoginRequestBody;
        return std::tuple{member("user_id", &T::user_id, Read::required),
                          secret_member("password", &T::password, Read::required),
                          member("login_version", &T::login_version, Read::required),
                          member("ip_address", &T::ip_address, Read::required),
                          member("mac_address", &T::mac_address, Read::required),
                          member("mobile_device_id", &T::mobile_device_id, Read::required)};
    }
};

// The body of POST "/user/refresh_token".
struct ZelkRefreshTokenRequestBody {
    std::string refresh_token;

    static constexpr std::string_view wire_name = "ZelkRefreshTokenRequestBody";
    static constexpr auto wire_members() {
        using vozira_shared::json::secret_member, vozira_shared::json::Read;
        return std::tuple{secret_member("refresh_token", &ZelkRefreshTokenRequestBody::refresh_token, Read::required)};
    }
};

// The last successful login's credentials, kept in memory only, for re-authentication.
struct CachedLoginContext {
    std::string username;
    std::string password;
    std::string environment;  // the trimmed appEnv, "default" when absent or blank
    std::optional<std::string> refresh_token;
};

void set_cached_login_context(const AuthLoginRequest& request, const std::optional<std::string>& app_env,
                              const std::optional<std::string>& refresh_token);
std::optional<CachedLoginContext> get_cached_login_context();

// Trimmed; none when absent or blank.
std::optional<std::string> normalize_refresh_token(const std::optional<std::string>& token);

// The back-end's login: "US0001"/"US0002" for a blank user name or password (nothing sent),
// the pinned client's, transport's and envelope's errors unchanged, "US0004" when the
// accepted answer has no result. The answer's document, whose result is not null.
boost::asio::awaitable<Result<ZelkDocument, service::ApiError>> authenticate(const AuthLoginRequest& request,
                                                                            const NetworkEndpoint& endpoint);

// The reply record: the result's text "token" ("US0004" without one); no user details.
Result<LoginSuccess, service::ApiError> build_login_success_from_result(const ZelkDocument& login);

// Everything of a login before its WebSocket session: authenticate, build the reply with
// the trader accounts, cache the credentials and refresh token, prefetch and store the
// enumeration mappings (a failure there is logged, not the login's).
boost::asio::awaitable<Result<LoginSuccess, service::ApiError>> rest_login(const AuthLoginRequest& request,
                                                                          const NetworkEndpoint& endpoint);

// Starts the new WebSocket session of a successful login in place of any running one.
using SessionStarter =
    std::function<boost::asio::awaitable<void>(service::NatsClient client, NetworkEndpoint endpoint, std::string token)>;

// The login request handler: replies with LoginSuccess or a coded error.
boost::asio::awaitable<service::HandlerResult> handle_message(service::NatsClient client, service::NatsMessage message,
                                                              SessionStarter start_session);

}  // namespace ostrel::adapters::zelk::restful_events::login
