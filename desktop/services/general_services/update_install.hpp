#pragma once
// Getting the program ready to be replaced by a signed update, and restarting into it.
//
// Preparation: the backend phase stops the broker workers and the greeks queue and empties
// every window's market-data subscriptions; the persistence phase writes settings,
// workspace, dock layouts, panel states and window shells. Each phase runs under a time
// limit; one that fails or overruns ends the process at once with status 0 (the forced
// exit), so that no half-prepared program keeps running. The restart closes the windows
// other than "login" and "main" past their close guards, asks the shell to restart the
// program (whose exit closes the rest) and, should the process still run 8 s later, ends it.
//
// Every step writes a record "[UpdaterInstall] <step>" with the field `step` to the
// program's log.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <string_view>
#include <variant>

#include "desktop/app/app_handle.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::services::general_services {

using UpdateStepDone = vozira_shared::Result<std::monostate, vozira_shared::error::ApiError>;

struct UpdateInstallTimings {
    std::chrono::milliseconds backend_shutdown_timeout{3000};
    std::chrono::milliseconds persistence_flush_timeout{4000};
    std::chrono::milliseconds forced_exit_delay{8000};
    std::chrono::milliseconds window_close_timeout{400};
    std::chrono::milliseconds settle_delay{150};
};

// One phase of the preparation: starts when called, ends with success or an ApiError.
using UpdatePhase = std::function<boost::asio::awaitable<UpdateStepDone>()>;

// The exit work of a process that must end now: the records logged so far written out
// (within a bound), then status 0 without exit handlers. Tests give their own.
using ForcedExit = std::function<void()>;

// The production forced exit: "process exit requested", "forced exit fallback triggered",
// then _exit(0).
[[noreturn]] void force_update_exit();

// Runs the two phases, each under its limit. True when both completed; otherwise the
// forced exit was called (it does not return in the program).
boost::asio::awaitable<bool> prepare_update_install_with_deps(const UpdateInstallTimings& timings,
                                                              const UpdatePhase& backend, const UpdatePhase& persistence,
                                                              const ForcedExit& forced_exit);

// Releases one window's price, depth, greeks and surface sources in the subscription
// states, sending the workers (stopped by now) nothing.
void clear_window_runtime_state(app::AppHandle& app, std::string_view label);

// Workers stopped, greeks queue stopped, every window's subscriptions emptied, then the
// settle pause. Never fails.
boost::asio::awaitable<UpdateStepDone> shutdown_backend_for_update_install(app::AppHandle& app,
                                                                         std::chrono::milliseconds settle);

// The five state-file writes, each tried even when one before it failed (a failure is
// logged), then the settle pause; the first failure is the phase's.
boost::asio::awaitable<UpdateStepDone> flush_update_persistence(app::AppHandle& app,
                                                                std::chrono::milliseconds settle);

// The command: replies once both phases completed.
boost::asio::awaitable<UpdateStepDone> prepare_update_install(app::AppHandle& app);

// Marks every window allowed to close once and, unless it is "login" or "main", closes it;
// false when a window's step overran its limit.
boost::asio::awaitable<bool> request_close_all_windows_for_update_restart(app::AppHandle& app,
                                                                          const UpdateInstallTimings& timings);

// The command: windows closed, the forced-exit fallback armed, the restart requested.
boost::asio::awaitable<UpdateStepDone> request_update_restart(app::AppHandle& app, UpdateInstallTimings timings = {});

}  // namespace vozira_kelvo::services::general_services
