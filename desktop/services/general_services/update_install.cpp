/*
 * Brings the program to a state in which it can be replaced, then restarts it. Preparation runs
 * the backend phase and then the persistence phase as coroutines, each raced against a time limit,
 * and a phase that fails or overruns leads to the forced exit. The restart closes the windows one
 * by one on the window thread, arms a delayed exit and then asks the shell to restart. Work that
 * may block is handed to the blocking-wait pool, so the coroutines suspend instead of holding a
 * runtime thread. The phases and the delayed exit hold the app handle by reference, so it must
 * outlive them.
 */
#include "desktop/services/general_services/update_install.hpp"

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app/async_runtime.hpp"
#include "desktop/app/program_exit.hpp"
#include "desktop/services/broker_services/broker_worker_supervisor.hpp"
#include "desktop/services/general_services/dockview_manager.hpp"
#include "desktop/services/general_services/panel_state_manager.hpp"
#include "desktop/services/general_services/settings_service.hpp"
#include "desktop/services/window_services/window_shell_manager.hpp"
#include "desktop/services/window_services/workspace_manager.hpp"
#include "desktop/state/app_runtime.hpp"
#include "desktop/state/broker_state/broker_states.hpp"
#include "desktop/state/broker_state/greeks_work_queue_state.hpp"
#include "desktop/state/broker_state/market_data_greeks_sub_state.hpp"
#include "shared/utils/log_flush.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::general_services {

namespace asio = boost::asio;
using std::chrono::milliseconds;
using vozira_shared::utils::LogLevel;

namespace {

constexpr vozira_shared::utils::Logger updater_log{"vozira_kelvo::updater_install"};
// How long a process that ends at once waits for its last records to be written out.
constexpr milliseconds last_records_limit{1000};

void record(LogLevel level, std::string_view step) {
    const auto message = "[UpdaterInstall] " + std::string(step);
    vozira_shared::utils::log(level, updater_log.target(), message, {{"step", step}});
}

// Suspends the coroutine on a timer of its own executor; no thread sleeps meanwhile.
asio::awaitable<void> pause(milliseconds length) {
    asio::steady_timer timer(co_await asio::this_coro::executor, length);
    co_await timer.async_wait(asio::use_awaitable);
}

// Runs `work` on its own task and waits for it at most `limit`: none when the limit passed
// first, the work then abandoned where it stands (its outcome dropped).
template <class Outcome>
asio::awaitable<std::optional<Outcome>> within(const std::function<asio::awaitable<Outcome>()>& work,
                                               milliseconds limit) {
    // The promise is shared because abandoned work may still finish after this coroutine has
    // returned, and must then have somewhere to put its outcome. The task also gets its own copy
    // of the work function, as the caller's may be gone by then. If the work throws, the promise
    // stays unset and the caller sees an overrun.
    auto done = std::make_shared<std::promise<Outcome>>();
    auto outcome = done->get_future();
    auto run = [work, done]() -> asio::awaitable<void> { done->set_value(co_await work()); };
    asio::co_spawn(app::async_runtime(), std::move(run), asio::detached);
    // Waiting on a future blocks its thread, so it runs on the pool. Capturing the future by
    // reference holds because this coroutine stays suspended until the wait returns.
    auto wait = [&outcome, limit] { return outcome.wait_for(limit) == std::future_status::ready; };
    if (!co_await app::run_blocking(wait)) co_return std::nullopt;
    co_return outcome.get();
}

// One phase under its limit: true when it completed.
asio::awaitable<bool> run_phase(const UpdatePhase& phase, milliseconds limit, std::string_view name) {
    record(LogLevel::info, std::string(name) + " started");
    // There are two layers: an empty optional means the limit passed, an error inside it means the
    // phase itself failed. Both give false, and the caller treats them alike.
    auto outcome = co_await within<UpdateStepDone>(phase, limit);
    if (!outcome) {
        record(LogLevel::error, std::string(name) + " timeout");
        co_return false;
    }
    if (!*outcome) co_return false;
    record(LogLevel::info, std::string(name) + " completed");
    co_return true;
}

// A blocking step on the blocking-wait pool, so the runtime's threads stay free.
asio::awaitable<UpdateStepDone> blocking(const std::function<UpdateStepDone()>& step) {
    // Optional: what the blocking-wait pool hands back must have an empty state.
    auto run = [&step] { return std::optional(step()); };
    // The step is captured by reference, which holds because the awaiting coroutine does not go on
    // until the step has returned.
    co_return std::move(*co_await app::run_blocking(run));
}

// The program's exit, asked of the shell; without one registered, nothing happens here.
void request_program_exit(app::AppHandle& app, int code, bool restart) {
    if (auto* exit = app.state().try_get<app::ProgramExit>()) exit->request(code, restart);
}

}  // namespace

// The records come before the flush so that they are written out with the rest. _exit skips exit
// handlers and static destructors, so nothing later would do that writing.
void force_update_exit() {
    record(LogLevel::error, "process exit requested");
    record(LogLevel::error, "forced exit fallback triggered");
    (void)vozira_shared::utils::flush_log(last_records_limit);
    ::_exit(0);
}

asio::awaitable<bool> prepare_update_install_with_deps(const UpdateInstallTimings& timings, const UpdatePhase& backend,
                                                       const UpdatePhase& persistence, const ForcedExit& forced_exit) {
    // The && keeps the order and stops early: state is not written if the backend did not shut
    // down in time. With the default limits both phases together wait at most about 3000 + 4000 =
    // 7000 ms.
    const bool prepared = co_await run_phase(backend, timings.backend_shutdown_timeout, "backend shutdown") &&
                          co_await run_phase(persistence, timings.persistence_flush_timeout, "persistence flush");
    // With an exit that returns, as a test may pass, the caller still gets false.
    if (!prepared) forced_exit();
    co_return prepared;
}

// A subscription state that is not registered is skipped, so this also works in a program that was
// only partly set up.
void clear_window_runtime_state(app::AppHandle& app, std::string_view label) {
    // The states are emptied, not released at the workers: those are stopped already.
    if (auto* prices = app.state().try_get<state::MarketDataSubState>()) (void)prices->clear_window_sources(label);
    if (auto* depth = app.state().try_get<state::MarketDataDomSubState>()) (void)depth->clear_window_sources(label);
    if (auto* greeks = app.state().try_get<state::MarketDataGreeksSubState>()) (void)greeks->clear_window_sources(label);
    if (auto* surface = app.state().try_get<state::MarketDataSurfaceSubState>())
        (void)surface->clear_window_sources(label);
}

// The order matters: the workers stop first, because the subscriptions are then emptied without
// telling them. The settle pause counts towards the phase's limit, so by default about 3000 - 150
// = 2850 ms remain for the stopping itself.
asio::awaitable<UpdateStepDone> shutdown_backend_for_update_install(app::AppHandle& app, milliseconds settle) {
    if (auto* workers = app.state().try_get<broker_services::BrokerWorkerSupervisor>()) {
        const std::function<UpdateStepDone()> stop = [workers] {
            workers->stop_all();
            return UpdateStepDone(std::monostate{});
        };
        (void)co_await blocking(stop);
    }
    if (auto* greeks = app.state().try_get<state::GreeksWorkQueueState>()) greeks->request_stop();
    // The labels are taken once, up front; without windows the list is empty and just the pause
    // follows.
    const auto labels = app.has_windows() ? app.windows().labels() : std::vector<std::string>{};
    for (const auto& label : labels) clear_window_runtime_state(app, label);
    co_await pause(settle);
    co_return std::monostate{};
}

asio::awaitable<UpdateStepDone> flush_update_persistence(app::AppHandle& app, milliseconds settle) {
    auto& state = app.state();
    // Each write is tried: a settings folder that cannot be written must not cost the
    // workspace and page states, which the forced exit would otherwise lose.
    const std::vector<std::pair<std::string_view, std::function<UpdateStepDone()>>> writes{
        {"settings", [&state] { return state.get<SettingsService>().persist_to_repo(); }},
        {"workspace", [&state] { return state.get<window_services::WorkspaceManager>().persist_to_repo(); }},
        {"dock layouts", [&state] { return state.get<DockviewManager>().persist_all_from_cache(); }},
        {"panel states", [&state] { return state.get<PanelStateManager>().persist_all_from_cache(); }},
        {"window shells", [&state] { return state.get<window_services::WindowShellManager>().persist_all_from_cache(); }},
    };
    // Holds success until a write fails and then keeps that first error. If settings and dock
    // layouts both fail, both are logged and the settings error is returned.
    UpdateStepDone first = std::monostate{};
    for (const auto& [what, write] : writes) {
        auto written = co_await blocking(write);
        if (written) continue;
        updater_log.error("[UpdaterInstall] persisting " + std::string(what) + " failed",
                          {{"error", written.error().display_text()}});
        // The move comes after the logging, which still needs the error in place.
        if (first) first = std::move(written);
    }
    // A failed phase leaves without the settle pause, since the forced exit follows.
    if (!first) co_return first;
    co_await pause(settle);
    co_return first;
}

// The result of the preparation can be dropped: the forced exit used here does not return, so the
// reply is reached only when both phases completed.
asio::awaitable<UpdateStepDone> prepare_update_install(app::AppHandle& app) {
    record(LogLevel::info, "update confirm clicked");
    record(LogLevel::info, "install started");
    const UpdateInstallTimings timings;
    // The delay is copied into the lambda, so work that goes on past its limit does not depend on
    // this coroutine's timings.
    UpdatePhase backend = [&app, settle = timings.settle_delay] {
        return shutdown_backend_for_update_install(app, settle);
    };
    UpdatePhase persistence = [&app, settle = timings.settle_delay] { return flush_update_persistence(app, settle); };
    const ForcedExit forced_exit = [] { force_update_exit(); };
    (void)co_await prepare_update_install_with_deps(timings, backend, persistence, forced_exit);
    co_return std::monostate{};
}

asio::awaitable<bool> request_close_all_windows_for_update_restart(app::AppHandle& app,
                                                                   const UpdateInstallTimings& timings) {
    record(LogLevel::info, "close all windows requested");
    const auto labels = app.has_windows() ? app.windows().labels() : std::vector<std::string>{};
    // All windows get their one-time permission before the first close is requested, "login" and
    // "main" included.
    if (auto* flags = app.state().try_get<state::AppRuntime>())
        for (const auto& label : labels) {
            flags->unmark_closing(label);
            flags->allow_close_once(label);
        }
    bool in_time = true;
    // Windows are handled one after another, each with its own limit: five windows that all
    // overrun take 5 * 400 = 2000 ms before the settle pause.
    for (const auto& label : labels) {
        // Shared with the posted step, which may run after the wait was given up; the label is
        // copied into it for the same reason.
        auto done = std::make_shared<std::promise<void>>();
        auto handled = done->get_future();
        // "login" and "main" end with the process: the restart's exit closes every window
        // at once, past any guard, on the window thread.
        app.windows().post_window_step([&windows = app.windows(), label, done] {
            if (label != "login" && label != "main") (void)windows.request_close(label);
            // Set once the step has run, whatever the close request answered, so the wait measures
            // whether the window thread got to it and not whether the window is gone.
            done->set_value();
        });
        auto wait = [&handled, limit = timings.window_close_timeout] {
            return handled.wait_for(limit) == std::future_status::ready;
        };
        // The wait stands left of && on purpose: with in_time first, one overrun would skip the
        // waits for all windows after it.
        in_time = co_await app::run_blocking(wait) && in_time;
    }
    co_await pause(timings.settle_delay);
    co_return in_time;
}

// The timings come by value because the coroutine body starts only when awaited, and a reference
// to the default argument could be dangling by then.
asio::awaitable<UpdateStepDone> request_update_restart(app::AppHandle& app, UpdateInstallTimings timings) {
    record(LogLevel::info, "updater install/restart requested");
    // An overrun is logged and does not hold up the restart.
    if (co_await request_close_all_windows_for_update_restart(app, timings))
        record(LogLevel::info, "close all windows completed");
    else
        record(LogLevel::warn, "close all windows failed");
    // Armed before the restart is requested, so it also covers a shell that hangs or has no exit
    // registered. The delay counts from here, after the windows were handled.
    auto fallback = [&app, delay = timings.forced_exit_delay]() -> asio::awaitable<void> {
        co_await pause(delay);
        record(LogLevel::error, "forced exit fallback triggered");
        // Asks for a plain exit without a restart, then ends the process regardless once the log
        // is flushed: by default at most about 8000 + 1000 = 9000 ms after arming.
        request_program_exit(app, 0, false);
        (void)vozira_shared::utils::flush_log(last_records_limit);
        ::_exit(0);
    };
    asio::co_spawn(app::async_runtime(), std::move(fallback), asio::detached);
    record(LogLevel::info, "process exit requested");
    // The call asks for the exit and the command then replies with success; the detached fallback
    // keeps running beside it.
    request_program_exit(app, 0, true);
    co_return std::monostate{};
}

}  // namespace vozira_kelvo::services::general_services
