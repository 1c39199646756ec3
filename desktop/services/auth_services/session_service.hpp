#pragma once
// SessionService: the sign-in behind the login command, the login preferences and the
// logout. In mode `zelk` the Zelk worker checks the credentials against the back-end; in
// every other mode the session is local, its password checked against the one the user
// name was first signed in with, and in mode `vj` the user's saved broker connections come
// back connected. Either way the trader then lands in the last workspace.
// Progress reaches the login window as "login-startup-status-update" events. One sign-in
// runs at a time, and a sign-in that fails once the session is stored takes the session
// back out. A signed-in trader's Zelk worker that ends on its own is started again and the
// trader signed in on it, a bounded number of times.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app/app_handle.hpp"
#include "desktop/domain/auth_dm/auth_dm.hpp"
#include "desktop/services/broker_services/ack_wait.hpp"
#include "desktop/services/broker_services/worker_relaunch.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"

namespace vozira_kelvo::services::auth_services {

using domain::auth_dm::LoginPreferences;
using domain::auth_dm::LoginRequest;
using domain::auth_dm::LoginStartupStage;
using domain::auth_dm::UserSession;
using vozira_shared::Result;
using vozira_shared::error::ApiError;

inline constexpr std::size_t remembered_names_limit = 10;

struct SignInTimings {
    broker_services::AckWaitParams readiness = broker_services::zelk_ack_wait();
    // For the worker's answer to the login and to each metadata request; its own calls to the
    // back-end give up sooner.
    std::chrono::milliseconds worker_reply_limit{40'000};
    std::chrono::milliseconds ws_status_wait{2000};  // for the worker's WebSocket to connect or fail
    std::chrono::milliseconds ws_error_wait{500};    // for the error of a failure
    std::chrono::milliseconds relaunch_pause{1000};  // after a failed start of an ended Zelk worker
};

// The Zelk worker's refusal of a wrong user name or password gets the key the login window
// translates: ZELK0001 from USER0000 / WEB_USER_LOGIN_FAILED, without its action.
ApiError normalize_zelk_login_error_key(ApiError error);

// The mode-`zelk` progress report of `stage` for the worker of `adapter`, emitted at once.
void emit_zelk_login_startup_status(app::AppHandle& app, LoginStartupStage stage, std::string_view adapter);

class SessionService {
public:
    explicit SessionService(SignInTimings timings = {}) : timings_(std::move(timings)) {}

    // A second call while one runs is refused at once (AU0107, key "AU0107.signInInProgress").
    boost::asio::awaitable<Result<UserSession, ApiError>> login(app::AppHandle& app, LoginRequest request);

    // The worker of `key` ended on its own. When it is the Zelk worker of a trader signed in
    // here, it is started again and the trader signed in on it with the sign-in's
    // credentials (kept in memory for the session, never written anywhere), at most
    // `zelk_relaunch_limit` times within `zelk_relaunch_window`; each start, and the bound
    // spent, show in the connection status. Nothing happens while a sign-in or a relaunch runs.
    void relaunch_ended_worker(app::AppHandle& app, const std::string& key);
    // The credentials kept for relaunches go (at logout).
    void forget_sign_in();

    // The signed-in user, or none.
    static std::optional<UserSession> get_session(app::AppHandle& app);

    // The request as it is remembered: the user name trimmed, the password as typed (none
    // unless remembered), no recent names.
    static LoginPreferences normalized_login_preferences(const LoginRequest& request);
    // The remembered names (at most `remembered_names_limit`, most recent first, in
    // settings.json) and the remembered password (in the keychain) updated for a sign-in; a
    // failed settings write puts the former names back and undoes the keychain write.
    static Result<std::monostate, ApiError> persist_login_preferences(app::AppHandle& app,
                                                                     const LoginPreferences& preferences,
                                                                     const std::string& password);
    // The preferred remembered name (else the most recent) with its password; names whose
    // password is gone are dropped from the settings on the way.
    static Result<LoginPreferences, ApiError> get_login_preferences(app::AppHandle& app,
                                                                   const std::optional<std::string>& preferred);

    // Signs the trader out: broker sessions, connections, accounts and caches go, the
    // workers stop, and the main window's close (or, without one, the logout itself) clears
    // the session and brings the login window back. Answers "success".
    static boost::asio::awaitable<Result<std::string, ApiError>> logout(app::AppHandle& app);
    // The live broker connections of mode `vj` disconnected (all tried) and forgotten with
    // their trading accounts (their file stays); answers the first disconnect failure.
    static boost::asio::awaitable<Result<std::monostate, ApiError>> end_broker_connections(app::AppHandle& app);

private:
    boost::asio::awaitable<Result<UserSession, ApiError>> sign_in(app::AppHandle& app, const LoginRequest& request);
    boost::asio::awaitable<Result<UserSession, ApiError>> zelk_flow(app::AppHandle& app, const LoginRequest& request);
    // From the stored session to a settled WebSocket: metadata, background work, the wait.
    boost::asio::awaitable<Result<std::monostate, ApiError>> settle_zelk_session(app::AppHandle& app,
                                                                              std::uint64_t failures_before);
    boost::asio::awaitable<Result<std::monostate, ApiError>> await_ws_status(app::AppHandle& app,
                                                                          std::uint64_t failures_before);
    // The workspace metadata of the signed-in user, the login preferences, the user's saved
    // broker connections when `restore_connections` (mode `vj`), then the window restore.
    boost::asio::awaitable<Result<std::monostate, ApiError>> finish(app::AppHandle& app, const LoginRequest& request,
                                                                    bool restore_connections);

    // Relaunches until the trader is signed in again on a running worker, the bound is spent
    // or the trader signed out.
    boost::asio::awaitable<void> relaunch_zelk_worker(app::AppHandle& app);
    // True once signed in again; false when given up or signed out.
    boost::asio::awaitable<bool> relaunch_within_bound(app::AppHandle& app);
    // One start of the worker and a sign-in on it; the new session is stored while the trader
    // is still signed in.
    boost::asio::awaitable<Result<std::monostate, ApiError>> relaunch_once(app::AppHandle& app,
                                                                           const LoginRequest& request);
    void keep_sign_in(const LoginRequest& request);
    std::optional<LoginRequest> kept_sign_in() const;

    const SignInTimings timings_;
    std::atomic<bool> signing_in_{false};
    std::atomic<bool> relaunching_{false};
    broker_services::RelaunchBudget relaunches_{broker_services::zelk_relaunch_limit,
                                                broker_services::zelk_relaunch_window};
    mutable std::mutex kept_lock_;
    std::optional<LoginRequest> kept_;
};

}  // namespace vozira_kelvo::services::auth_services
