// The logout of SessionService: everything of the trader's broker side goes here; the
// window layer then clears the session and brings the login window back.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <string>

#include "desktop/services/auth_services/session_service.hpp"
#include "desktop/services/auth_services/trader_caches.hpp"
#include "desktop/services/broker_services/broker_connection_runtimes.hpp"
#include "desktop/services/broker_services/broker_connection_service.hpp"
#include "desktop/services/broker_services/broker_worker_supervisor.hpp"
#include "desktop/services/broker_services/trading_account_service.hpp"
#include "desktop/services/window_services/graceful_shutdown.hpp"
#include "desktop/state/app_runtime.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "desktop/state/session_state.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::auth_services {

namespace asio = boost::asio;

namespace {

constexpr vozira_shared::utils::Logger logout_log{"vozira_kelvo::services::auth_services::logout"};

template <class T>
T& get(app::AppHandle& app) {
    return app.state().get<T>();
}

}  // namespace

// Accounts and connection state are cleared even when a disconnect failed; the failure is handed
// back for the caller to log. A sign-in that fails after restoring its connections runs this too.
asio::awaitable<Result<std::monostate, ApiError>> SessionService::end_broker_connections(app::AppHandle& app) {
    auto disconnected = co_await get<broker_services::BrokerConnectionRuntimes>(app).disconnect_all();
    get<broker_services::BrokerConnectionService>(app).clear_trading_accounts_for_records();
    get<state::BrokerConnectionState>(app).clear();
    co_return disconnected;
}

asio::awaitable<Result<std::string, ApiError>> SessionService::logout(app::AppHandle& app) {
    logout_log.info("👋 Logging out current user session");
    get<state::AppRuntime>(app).logout_requested.store(true, std::memory_order_release);
    // Dropped before the workers are stopped below: a relaunch asks for the kept sign-in before it
    // starts a worker again, and must find none once the logout has begun.
    if (auto* service = app.state().try_get<SessionService>()) service->forget_sign_in();
    auto& sessions = get<state::SessionState>(app);
    // The stored session is read only for its user name, under which the account source was
    // registered. It is not cleared in this method.
    if (auto session = sessions.get_vozira_kelvo_session())
        get<broker_services::TradingAccountService>(app).clear_zelk_source(session->username);
    sessions.clear_all_broker_instance_sessions();
    // A failed disconnect is logged and the logout goes on, since stopping halfway would leave the
    // trader's caches and accounts in place.
    if (auto ended = co_await end_broker_connections(app); !ended)
        logout_log.warn("[logout] broker runtime cleanup reported disconnect failures: " +
                        vozira_shared::json::debug_text(ended.error()));

    // Emptied after the wait above, so whatever was cached while the connections were ending goes
    // as well.
    empty_broker_caches(app);
    close_trader_alerts(app);
    get<state::TradingAccountState>(app).clear_all();
    // Skipped where no worker supervisor is registered (a program run without workers).
    if (auto* supervisor = app.state().try_get<broker_services::BrokerWorkerSupervisor>()) supervisor->stop_all();

    // The one step whose failure the caller gets to see; by then the broker sessions, caches and
    // accounts are already gone.
    auto closed = co_await app.state().get<window_services::GracefulShutdown>().close_main_for_logout();
    if (!closed) co_return std::move(closed).error();
    co_return std::string("success");
}

}  // namespace vozira_kelvo::services::auth_services
