/*
 * Turns a login request from NATS into a back-end login, a cached set of credentials, stored enum
 * mappings and a reply. The handler checks the message and the endpoint, then rest_login
 * authenticates, reads the token, fills the cache and fetches the mappings, in that order. Only
 * after that does the handler start the session and answer. The credentials sit in one
 * mutex-guarded slot, which a failed login leaves as it was.
 */
#include "workers/ostrel/adapters/zelk/restful_events/login.hpp"

#include <mutex>

#include "shared/utils/logging.hpp"
#include "shared/utils/white_space.hpp"
#include "workers/ostrel/adapters/zelk/reply.hpp"
#include "workers/ostrel/adapters/zelk/rest_call.hpp"
#include "workers/ostrel/adapters/zelk/restful_events/metadata/get_enum_mappings.hpp"
#include "workers/ostrel/adapters/zelk/state/enum_mappings_state.hpp"
#include "workers/ostrel/adapters/zelk/url_builder.hpp"
#include "workers/ostrel/state/endpoints_state.hpp"

namespace ostrel::adapters::zelk::restful_events::login {

namespace asio = boost::asio;
namespace json = vozira_shared::json;
using service::ApiError;
using vozira_shared::utils::trim_white_space;

namespace {

constexpr vozira_shared::utils::Logger login_log{"ostrel::adapters::zelk::restful_events::login"};
constexpr std::string_view masked = "********";

// The mutex guards `context`, which is none until a login has first succeeded. Reach it through
// the set and get functions below, which take the lock.
struct CachedLoginSlot {
    std::mutex lock;
    std::optional<CachedLoginContext> context;
};

CachedLoginSlot& cached_login() {
    static CachedLoginSlot slot;
    return slot;
}

// The value with every member whose name holds "token" or "password" (any letter case)
// masked, at every depth.
json::JsonValue without_tokens(json::JsonValue value) {
    // Builds a masked copy, member by member. For example
    // {"token":"a","user":{"refresh_token":"b","id":1}} becomes
    // {"token":"********","user":{"refresh_token":"********","id":1}}. A hidden member is replaced
    // whole, even when its value is an object or array.
    if (auto* object = value.get_if<json::JsonObject>()) {
        json::JsonObject out;
        for (const auto& member : *object)
            out.insert_or_assign(member.key, json::hides_value(member.key) ? json::JsonValue(std::string(masked))
                                                                        : without_tokens(member.value));
        return out;
    }
    if (auto* array = value.get_if<json::JsonArray>()) {
        json::JsonArray out;
        for (const auto& item : *array) out.push_back(without_tokens(item));
        return out;
    }
    // Texts, numbers and other plain values come back unchanged: only a member's name decides on
    // masking, so a secret in a bare array element would stay readable.
    return value;
}

// The result's "user_details" when it reads as LoginUserDetails (trader_accs a list of
// texts, given once); none otherwise, which does not fail the login.
std::optional<LoginUserDetails> user_details_of(const ZelkDocument& login) {
    // The dereference needs a "result" member. rest_login meets this by calling only after
    // authenticate has refused a null result and a token has been found in it.
    auto details = login.object_member_text(*login.member_text("result"), "user_details");
    if (!details) return std::nullopt;
    auto read = login.read_text_of<LoginUserDetails>(*details);
    if (!read) return std::nullopt;
    return std::move(read).value();
}

// None when the value is not an object, the key is missing, or the member is not a text. A token
// sent as the number 5 therefore counts as absent rather than being converted.
std::optional<std::string> text_member(const json::JsonValue& object, std::string_view key) {
    auto* o = object.get_if<json::JsonObject>();
    if (!o) return std::nullopt;
    auto* value = o->find(key);
    if (!value) return std::nullopt;
    if (auto* text = value->get_if<std::string>()) return *text;
    return std::nullopt;
}

// Fetches and stores the mappings for the new session; a failure only warns.
asio::awaitable<void> prefetch_enum_mappings(const NetworkEndpoint& endpoint, const std::string& token) {
    auto mappings = co_await metadata::get_enum_mappings::fetch_enum_mappings(endpoint, token);
    // On failure the mappings stored earlier are left untouched.
    if (mappings) {
        state::set_enum_mappings(std::move(mappings).value());
        co_return;
    }
    login_log.warn("failed to prefetch ZELK enum mappings after login",
                   {{"code", mappings.error().error_code}, {"message", mappings.error().error_msg}});
}

ApiError login_error(vozira_shared::error::ErrorCode code, std::string message, std::string key) {
    return ApiError::from_code(code).with_msg(std::move(message)).with_key(std::move(key));
}

}  // namespace

// User name and password are stored exactly as given, while the environment is trimmed: " prod "
// is kept as "prod", and "  " or none becomes "default". Each call replaces the whole context, so
// a login without a refresh token also drops the previous one.
void set_cached_login_context(const AuthLoginRequest& request, const std::optional<std::string>& app_env,
                              const std::optional<std::string>& refresh_token) {
    std::string environment = app_env ? std::string(trim_white_space(*app_env)) : std::string();
    CachedLoginContext context{request.username, request.password, environment.empty() ? "default" : environment,
                               normalize_refresh_token(refresh_token)};
    auto& slot = cached_login();
    // Taken only once the new context is complete, so the lock covers no more than the move and a
    // reader sees either the old context or the new one, not a mixture.
    std::lock_guard lock(slot.lock);
    slot.context = std::move(context);
}

std::optional<CachedLoginContext> get_cached_login_context() {
    auto& slot = cached_login();
    std::lock_guard lock(slot.lock);
    // A copy made under the lock; the caller can keep it across a later login without holding the
    // mutex.
    return slot.context;
}

std::optional<std::string> normalize_refresh_token(const std::optional<std::string>& token) {
    if (!token) return std::nullopt;
    // The view points into `token`, hence the new string on return.
    std::string_view trimmed = trim_white_space(*token);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

asio::awaitable<Result<ZelkDocument, ApiError>> authenticate(const AuthLoginRequest& request, const NetworkEndpoint& endpoint) {
    // Trimming serves only the blank test. A name or password with outer spaces is sent with them.
    if (trim_white_space(request.username).empty())
        co_return ApiError::from_code("US0001")
            .with_var("user_id", "")
            .with_msg("Username is required")
            .with_key("US0001.usernameRequired");
    if (trim_white_space(request.password).empty())
        co_return login_error("US0002", "Password is required", "US0002.passwordRequired");
    // No authorisation value is given, as the token is what this call obtains. The body's
    // remaining members keep the defaults declared in ZelkLoginRequestBody.
    certs::HttpRequest post{certs::HttpRequest::Method::post, build_zelk_url(endpoint, "/user/login"), std::nullopt,
                            json::write_text(ZelkLoginRequestBody{request.username, request.password})};
    auto document = co_await call_backend(endpoint, std::move(post));
    if (!document) co_return std::move(document).error();
    // Logged before the envelope check, so a rejected answer shows up in the log as well. The
    // masking must stay: the answer carries the session's tokens.
    login_log.info("Received ZELK login response",
                   {{"login_response", json::write_text(without_tokens(document->value()))}});
    // The envelope is checked here because call_backend, unlike the authorised calls, returns the
    // document unchecked.
    if (auto accepted = check_zelk_response_code(*document, "ZELK0001"); !accepted) co_return std::move(accepted).error();
    // The steps after this one read members of the result, so a null result has to end the login
    // here, even though the envelope was accepted.
    if (document->result_is_null())
        co_return login_error("US0004", "ZELK login response missing result payload", "US0004.loginResultMissing");
    co_return std::move(document).value();
}

// Expects a document that authenticate has accepted. The user details are left empty for
// rest_login to fill in, since their absence must not fail the login.
Result<LoginSuccess, ApiError> build_login_success_from_result(const ZelkDocument& login) {
    auto token = text_member(login.member_value("result"), "token");
    if (!token)
        return login_error("US0004", "ZELK login response missing token payload", "US0004.loginTokenPayloadMissing");
    return LoginSuccess{std::move(*token), std::nullopt, std::nullopt};
}

// Both references must outlive the awaited call, because the coroutine reads them again after its
// suspensions.
asio::awaitable<Result<LoginSuccess, ApiError>> rest_login(const AuthLoginRequest& request, const NetworkEndpoint& endpoint) {
    auto login = co_await authenticate(request, endpoint);
    if (!login) {
        login_log.warn("login rejected", {{"username", request.username},
                                          {"code", login.error().error_code},
                                          {"message", login.error().error_msg}});
        co_return std::move(login).error();
    }
    auto reply = build_login_success_from_result(*login);
    // Leaving here keeps the cache unchanged: credentials are stored only for a login that yielded
    // a token.
    if (!reply) co_return std::move(reply).error();
    auto result = login->member_value("result");
    reply->user_details = user_details_of(*login);
    // handle_message refuses a request without metadata, but a direct caller may pass one; its
    // environment is then cached as "default".
    std::optional<std::string> app_env = request.meta ? request.meta->app_env : std::nullopt;
    set_cached_login_context(request, app_env, normalize_refresh_token(text_member(result, "refresh_token")));
    // Awaited, so the mappings fetch ends, well or badly, before the session starts and the reply
    // goes out. A slow fetch delays the login but cannot fail it.
    co_await prefetch_enum_mappings(endpoint, reply->token);
    co_return std::move(reply).value();
}

asio::awaitable<service::HandlerResult> handle_message(service::NatsClient client, service::NatsMessage message,
                                                       SessionStarter start_session) {
    constexpr vozira_shared::error::ErrorCode send_code = "AU0108";
    // Without a reply subject the result could not be delivered, so no login is attempted.
    if (message.reply().empty()) {
        login_log.warn("received ZELK login message without reply subject; ignoring non-request message");
        co_return std::monostate{};
    }
    auto request = json::read_text<AuthLoginRequest>(message.data());
    if (!request) {
        login_log.warn("received invalid login payload", {{"error", request.error().full_text()}});
        co_return send_ack(client, message.reply(),
                           error_ack<LoginSuccess>(login_error("AU0110", "invalid login payload", "AU0110.invalidLoginPayload")),
                           send_code, "Failed to send error response for invalid payload");
    }
    // Must precede the log call and rest_login below, as the log call dereferences the metadata
    // unconditionally.
    if (!request->meta)
        co_return send_ack(
            client, message.reply(),
            error_ack<LoginSuccess>(login_error("AU0110", "login request missing metadata", "AU0110.missingMetadata")),
            send_code, "Failed to send error response for missing metadata");
    auto endpoint = ostrel::state::get_trade_endpoint();
    if (!endpoint)
        co_return send_ack(client, message.reply(),
                           error_ack<LoginSuccess>(login_error("AU0111", "no trade endpoint configured for ostrel",
                                                               "AU0111.missingTradeEndpoint")),
                           send_code, "Failed to send error response for missing trade endpoint");
    // The password field carries the fixed mask, which does not reveal even the length.
    login_log.info("received login request",
                   {{"username", request->username},
                    {"password", masked},
                    {"environment", request->meta->app_env.value_or("default")},
                    {"trade_host", endpoint->ip},
                    {"trade_port", std::to_string(endpoint->port)}});

    auto login = co_await rest_login(*request, *endpoint);
    if (!login)
        co_return send_ack(client, message.reply(), error_ack<LoginSuccess>(std::move(login).error()), send_code,
                           "Failed to send login response");
    // The session starts before the reply is sent, so a client that reads the success finds this
    // step already done. The token is copied here because the next statement moves the login into
    // the reply.
    co_await start_session(client, *endpoint, login->token);
    co_return send_ack(client, message.reply(), ok_ack(std::move(login).value()), send_code,
                       "Failed to send login response");
}

}  // namespace ostrel::adapters::zelk::restful_events::login
