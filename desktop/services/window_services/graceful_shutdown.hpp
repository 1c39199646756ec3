#pragma once
// GracefulShutdown: what closing the main window (and a logout, which closes it) does before
// the window goes: the broker workers stopped, the settings, the active workspace and its
// three page-state caches written, the other windows closed, and for a logout the session
// cleared and the login window back. The cache writes and the closes run under a time
// limit; the main window closes in any case.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <variant>

#include "desktop/app/state_registry.hpp"
#include "desktop/services/general_services/settings_service.hpp"
#include "desktop/services/window_services/open_windows.hpp"
#include "desktop/services/window_services/workspace_manager.hpp"
#include "desktop/state/app_runtime.hpp"
#include "desktop/state/session_state.hpp"

namespace vozira_kelvo::services::window_services {

class GracefulShutdown {
public:
    // The worker supervisor is registered after the services, so it is looked up in
    // `registry` when the shutdown runs.
    GracefulShutdown(const app::StateRegistry& registry, general_services::SettingsService& settings,
                     WorkspaceManager& workspaces, WorkspaceCaches caches, OpenWindows& windows,
                     state::AppRuntime& runtime, state::SessionState& session)
        : registry_(registry),
          settings_(settings),
          workspaces_(workspaces),
          caches_(caches),
          windows_(windows),
          runtime_(runtime),
          session_(session) {}

    // The logout's last step: asks the main window to close, as a close of "main" (not
    // allowed once), so that its close handling runs this shutdown. Does not wait for it.
    Result<std::monostate, ApiError> request_logout_main_close();

    // The logout's last step whether or not a main window is open: with one, its close is
    // asked for as above; without one, the logout's window part runs here and is waited for
    // (settings, workspace and caches written, the other windows closed, the session
    // cleared, "login" reopened at "/login", the mark reset).
    boost::asio::awaitable<Result<std::monostate, ApiError>> close_main_for_logout();

    // Starts the sequence for the main window's close, as a task of its own, with the
    // fixed limits: 10 s for the cache writes and closes, 500 ms for each close request.
    void start_for_main_window(const std::string& label, bool logout);

    // Runs the whole sequence for the closing window `label`: `overall` bounds the cache
    // writes and closes, `per_window` each other window's close request.
    boost::asio::awaitable<void> run_main_window_graceful_shutdown(std::string label, std::chrono::milliseconds overall,
                                                                   std::chrono::milliseconds per_window,
                                                                   bool stop_workers, bool logout);

    // At program exit while the main window works (a signal, or a page asked the program
    // to end): the open windows' cached layouts, panels and shells written.
    void persist_caches_at_exit();

private:
    // What one run's timed part shares with the routine that waits for it.
    struct Run {
        std::string label;
        std::chrono::milliseconds per_window;
        bool logout;
        std::atomic<bool> abandoned{false};
        std::atomic<bool> logout_finished{false};
    };

    void stop_broker_workers();
    void persist_settings();
    void persist_workspace();
    // The three cache writes, each skipped once `stop` is set; false when it was.
    bool persist_caches(const std::atomic<bool>& stop);
    boost::asio::awaitable<void> timed_part(std::shared_ptr<Run> run);
    // Every window but the closing one and "login", asked to close; none once `stop` is set.
    boost::asio::awaitable<void> close_other_windows(std::shared_ptr<Run> run, const std::atomic<bool>& stop);
    // The logout's end: session cleared, caches emptied, "login" reopened, flag cleared; once per run.
    boost::asio::awaitable<void> finish_logout(std::shared_ptr<Run> run);
    void close_main(const std::string& label);

    const app::StateRegistry& registry_;
    general_services::SettingsService& settings_;
    WorkspaceManager& workspaces_;
    WorkspaceCaches caches_;
    OpenWindows& windows_;
    state::AppRuntime& runtime_;
    state::SessionState& session_;
};

}  // namespace vozira_kelvo::services::window_services
