#include "workers/ostrel/adapters/zelk/ws_reauth.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <limits>

#include "shared/utils/logging.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace asio = boost::asio;
constexpr vozira_shared::utils::Logger reauth_log{"ostrel::adapters::zelk::ws_reauth"};
constexpr std::uint32_t report_every = 12;

}  // namespace

std::chrono::milliseconds reauth_delay(std::uint32_t attempt, const ReauthSettings& settings) {
    auto delay = settings.first_delay;
    for (std::uint32_t n = 1; n < attempt && delay < settings.max_delay; ++n) delay *= 2;
    return std::min(delay, settings.max_delay);
}

asio::awaitable<Result<std::string, ApiError>> reauthenticate_with_retry(const ReauthAttempt& attempt,
                                                                        const ReauthSettings& settings,
                                                                        const ReauthFailureReport& report) {
    for (std::uint32_t count = 0;;) {
        if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
        auto token = co_await attempt();
        if (token) co_return token;
        const auto& error = token.error();
        auto attempt_text = std::to_string(count);
        auto error_text = error.display_text();
        reauth_log.warn("ZELK websocket automatic re-login failed", {{"attempt", attempt_text}, {"error", error_text}});
        reauth_log.warn("ZELK websocket re-login attempt failed; retrying",
                        {{"attempt", attempt_text}, {"error", error_text}});
        if (count == 1 || count % report_every == 0) report(error);
        if (settings.attempt_limit && count >= *settings.attempt_limit) co_return std::move(token).error();
        asio::steady_timer pause(co_await asio::this_coro::executor, reauth_delay(count, settings));
        co_await pause.async_wait(asio::use_awaitable);
    }
}

std::function<asio::awaitable<Result<std::monostate, ApiError>>()> build_reauth_hook(
    ReauthAttempt attempt, ReauthSettings settings, ReauthFailureReport report, std::shared_ptr<ZelkTokenState> token) {
    return [attempt = std::move(attempt), settings, report = std::move(report),
            token = std::move(token)]() -> asio::awaitable<Result<std::monostate, ApiError>> {
        auto renewed = co_await reauthenticate_with_retry(attempt, settings, report);
        if (!renewed) co_return std::move(renewed).error();
        token->set(std::move(renewed).value());
        co_return std::monostate{};
    };
}

}  // namespace ostrel::adapters::zelk
