/*
 * Gets a new session token for the WebSocket after its login has lapsed. One attempt tries the
 * cached refresh token, falls back to the cached credentials, then updates the login cache and the
 * enum mappings. The retry loop repeats an attempt with growing pauses, and the hook stores the
 * token it yields in the shared token state. The attempt and the failure report are passed in, so
 * the loop itself knows nothing of the back-end.
 */
#include "workers/ostrel/adapters/zelk/ws_reauth.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <limits>

#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/zelk/response.hpp"
#include "workers/ostrel/adapters/zelk/rest_call.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/login.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/metadata/get_enum_mappings.hpp"
#include "workers/ostrel/adapters/zelk/state/enum_mappings_state.hpp"
#include "workers/ostrel/adapters/zelk/url_builder.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace asio = boost::asio;
namespace json = vozira_shared::json;
namespace login = restful_events::login;
using vozira_shared::nats::nats_payload::ostrel::AuthLoginMeta;
using vozira_shared::nats::nats_payload::ostrel::AuthLoginRequest;
using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

constexpr vozira_shared::utils::Logger reauth_log{"ostrel::adapters::zelk::ws_reauth"};
// Limits reports during a long outage: attempts 1, 12, 24, 36 and so on are reported, while each
// failure is still logged.
constexpr std::uint32_t report_every = 12;

ApiError coded(vozira_shared::error::ErrorCode code, std::string message, std::string key) {
    return ApiError::from_code(code).with_msg(std::move(message)).with_key(std::move(key));
}

// Returns a copy, so the text outlives the JSON value; a non-object, a missing key and a
// non-string all give nothing.
std::optional<std::string> text_member(const json::JsonValue& object, std::string_view key) {
    const auto* members = object.get_if<json::JsonObject>();
    const auto* value = members ? members->find(key) : nullptr;
    const auto* text = value ? value->get_if<std::string>() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// POST "/user/refresh_token": the accepted answer, whose result is not null.
asio::awaitable<Result<ZelkDocument, ApiError>> refresh_access_token(const NetworkEndpoint& endpoint,
                                                                     std::string refresh_token) {
    // Named first: g++ 12 may destroy a temporary of a co_await's operand twice.
    certs::HttpRequest post{certs::HttpRequest::Method::post, build_zelk_url(endpoint, "/user/refresh_token"),
                            std::nullopt, json::write_text(login::ZelkRefreshTokenRequestBody{std::move(refresh_token)})};
    auto document = co_await call_backend(endpoint, std::move(post));
    if (!document) co_return std::move(document).error();
    // Checked before the null result, so that a rejected refresh returns the back-end's error and
    // not a missing payload.
    if (auto accepted = check_zelk_response_code(*document, "ZELK0001"); !accepted) co_return std::move(accepted).error();
    if (document->result_is_null())
        co_return coded("US0004", "ZELK refresh response missing result payload", "US0004.refreshResultMissing");
    co_return std::move(document).value();
}

}  // namespace

// The endpoint is taken by value because a coroutine keeps its parameters across suspensions,
// where a reference could outlive the caller's object.
asio::awaitable<Result<std::string, ApiError>> reauthenticate_from_cache(NetworkEndpoint endpoint) {
    auto context = login::get_cached_login_context();
    // Without an earlier login there is nothing to renew from, so this fails before any request is
    // made.
    if (!context) {
        co_return coded("AU0110", "no cached login context available for websocket re-authentication",
                        "AU0110.reauthCacheMissing");
    }
    AuthLoginRequest request{context->username, context->password, AuthLoginMeta{context->environment}};
    std::optional<ZelkDocument> answer;
    // Set only if the refresh succeeds; it is the token to keep when the answer brings no new one.
    std::optional<std::string> refresh_used;
    if (context->refresh_token) {
        auto refreshed = co_await refresh_access_token(endpoint, *context->refresh_token);
        if (refreshed) {
            answer = std::move(refreshed).value();
            refresh_used = context->refresh_token;
        } else {
            reauth_log.warn("ZELK refresh-token recovery failed; falling back to credential re-login",
                            {{"code", refreshed.error().error_code}, {"message", refreshed.error().error_msg}});
        }
    }
    // Reached without an answer when no refresh token was cached or the refresh failed. A failed
    // refresh is only logged, but a failed login ends the attempt.
    if (!answer) {
        auto logged_in = co_await login::authenticate(request, endpoint);
        if (!logged_in) co_return std::move(logged_in).error();
        answer = std::move(logged_in).value();
    }
    auto result = answer->member_value("result");
    auto token = text_member(result, "token");
    // Checked before the cache is written, so an answer without a token leaves the cached login as
    // it was.
    if (!token) {
        co_return coded("US0004", "ZELK auth/refresh response missing token payload", "US0004.authTokenPayloadMissing");
    }
    auto refresh = text_member(result, "refresh_token");
    // A new refresh token wins, else the one just used is kept. After a credential login that
    // returns none, both are empty, and the token that failed is not cached again.
    login::set_cached_login_context(request, context->environment,
                                    login::normalize_refresh_token(refresh ? refresh : refresh_used));
    // Uses the new token. A failure here is not fatal: the mappings are not replaced and the
    // session still gets its token.
    auto mappings = co_await restful_events::metadata::get_enum_mappings::fetch_enum_mappings(endpoint, *token);
    if (mappings) {
        state::set_enum_mappings(std::move(mappings).value());
    } else {
        reauth_log.warn("failed to prefetch ZELK enum mappings after websocket re-auth",
                        {{"code", mappings.error().error_code}, {"message", mappings.error().error_msg}});
    }
    co_return std::move(*token);
}

std::chrono::milliseconds reauth_delay(std::uint32_t attempt, const ReauthSettings& settings) {
    auto delay = settings.first_delay;
    // With a first delay of 1 s and a maximum of 30 s, attempts 1 to 6 wait 1, 2, 4, 8, 16 and 30
    // s, the last cut down from 32. Stopping at the maximum also keeps a high attempt number from
    // doubling the delay into overflow.
    for (std::uint32_t n = 1; n < attempt && delay < settings.max_delay; ++n) delay *= 2;
    return std::min(delay, settings.max_delay);
}

asio::awaitable<Result<std::string, ApiError>> reauthenticate_with_retry(ReauthAttempt attempt, ReauthSettings settings,
                                                                        ReauthFailureReport report) {
    for (std::uint32_t count = 0;;) {
        // Holds at the maximum; wrapping round would start the back-off again from the first
        // delay.
        if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
        auto token = co_await attempt();
        if (token) co_return token;
        // Refers into token, so it is used only until the error is moved out at the attempt limit.
        const auto& error = token.error();
        auto attempt_text = std::to_string(count);
        auto error_text = error.display_text();
        reauth_log.warn("ZELK websocket automatic re-login failed", {{"attempt", attempt_text}, {"error", error_text}});
        reauth_log.warn("ZELK websocket re-login attempt failed; retrying",
                        {{"attempt", attempt_text}, {"error", error_text}});
        if (count == 1 || count % report_every == 0) report(error);
        // Stands before the pause, so a limit of 3 means three attempts and two pauses, with the
        // last error returned. Without a limit the loop goes on until an attempt succeeds.
        if (settings.attempt_limit && count >= *settings.attempt_limit) co_return std::move(token).error();
        asio::steady_timer pause(co_await asio::this_coro::executor, reauth_delay(count, settings));
        // With use_awaitable a cancelled wait throws, which leaves the loop by exception instead
        // of starting another attempt.
        co_await pause.async_wait(asio::use_awaitable);
    }
}

std::function<asio::awaitable<Result<std::monostate, ApiError>>()> build_reauth_hook(
    ReauthAttempt attempt, ReauthSettings settings, ReauthFailureReport report, std::shared_ptr<ZelkTokenState> token) {
    // The coroutine reads its captures through the closure, so the hook object must live until the
    // awaitable has finished. The attempt and report are copied into each run, and the hook can be
    // called again after a later loss.
    return [attempt = std::move(attempt), settings, report = std::move(report),
            token = std::move(token)]() -> asio::awaitable<Result<std::monostate, ApiError>> {
        auto renewed = co_await reauthenticate_with_retry(attempt, settings, report);
        if (!renewed) co_return std::move(renewed).error();
        // Stored before success is returned, so whoever awaits the hook finds the new token in
        // place; after a failure the old one is left untouched.
        token->set(std::move(renewed).value());
        co_return std::monostate{};
    };
}

}  // namespace ostrel::adapters::zelk
