/*
 * Runs the steps that come before the main window closes, and the logout's end when no main window
 * is open. Worker stop, settings and workspace come first, outside the time limit; cache writes,
 * closes of other windows and the logout's end then run as a separate task under it. That task and
 * its waiter share a `Run`, whose `abandoned` flag tells a task left behind to stop and whose
 * `logout_finished` flag keeps the logout's end to one pass. The main window is asked to close
 * last, whether or not the limit passed.
 */
#include "desktop/services/window_services/graceful_shutdown.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

#include "desktop/app/async_runtime.hpp"
#include "desktop/services/broker_services/broker_worker_supervisor.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/first_of.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::services::window_services {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using vozira_shared::json::debug_text;

namespace {

constexpr vozira_shared::utils::Logger shutdown_log{"vozira_kelvo::services::window_services::graceful_shutdown"};

constexpr auto pause_after_cache_writes = 150ms;
constexpr auto pause_after_close_requests = 100ms;
constexpr auto pause_at_the_end = 50ms;

// Waits on a timer of the coroutine's own executor, so the thread is free for other tasks
// meanwhile.
asio::awaitable<void> pause(std::chrono::milliseconds length) {
    asio::steady_timer timer(co_await asio::this_coro::executor, length);
    co_await timer.async_wait(asio::use_awaitable);
}

// Runs `part` after the caller has gone on: a task starts on its spawner's thread, where a
// part that blocks at once would hold up the wait for it.
asio::awaitable<void> apart(asio::awaitable<void> part) {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    co_await std::move(part);
}

// Runs `part` as a task of its own and waits at most `limit` for it; false when the limit
// passed first. A part left behind keeps running the step it is in: blocking file work
// cannot be interrupted, so each part stops itself at its next check.
asio::awaitable<bool> finished_within(std::chrono::milliseconds limit, asio::awaitable<void> part) {
    using Done = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
    auto executor = co_await asio::this_coro::executor;
    // Shared with the completion handler, because a part that outlasts the limit reports after
    // this frame is gone; the one buffer slot lets it send with nobody receiving.
    auto done = std::make_shared<Done>(executor, 1);
    // The handler sends whether the part returned or threw, so a part that throws counts as
    // finished, not as timed out.
    asio::co_spawn(executor, apart(std::move(part)),
                   [done](std::exception_ptr) { done->try_send(boost::system::error_code{}); });
    asio::steady_timer timer(executor, limit);
    auto outcome = co_await vozira_shared::utils::first_of(done->async_receive(asio::use_awaitable),
                                                           timer.async_wait(asio::use_awaitable));
    // Index 0 is the channel, the first of the two waits; index 1 means the timer won.
    co_return outcome.index() == 0;
}

// The label is taken by value, since this may still run after the caller's loop has moved on. It
// ends once the request is made and does not wait for the window to go.
asio::awaitable<void> send_close_request(OpenWindows& windows, std::string label) {
    (void)windows.request_close(label);
    co_return;
}

template <class Outcome>
void log_write(const Outcome& outcome, std::string_view success, std::string_view failure) {
    if (outcome) shutdown_log.info(std::string(success));
    else shutdown_log.error(std::string(failure) + debug_text(outcome.error()));
}

}  // namespace

void GracefulShutdown::start_for_main_window(const std::string& label, bool logout) {
    // Detached: the caller gets control back at once, and nothing here reports the end of the run
    // to it.
    asio::co_spawn(app::async_runtime(), run_main_window_graceful_shutdown(label, 10s, 500ms, true, logout),
                   asio::detached);
}

Result<std::monostate, ApiError> GracefulShutdown::request_logout_main_close() {
    return windows_.request_close("main");
}

asio::awaitable<Result<std::monostate, ApiError>> GracefulShutdown::close_main_for_logout() {
    const auto open = windows_.labels();
    if (std::find(open.begin(), open.end(), "main") != open.end()) co_return request_logout_main_close();
    shutdown_log.info("[WindowAPI] Logout without a main window — finishing it here");
    persist_settings();
    persist_workspace();
    // Passed as the stop flag and never set: no time limit applies on this path, so no write or
    // close is cut short.
    const std::atomic<bool> go_on{false};
    (void)persist_caches(go_on);
    auto run = std::make_shared<Run>("main", 500ms, true);
    co_await close_other_windows(run, go_on);
    co_await finish_logout(run);
    co_return std::monostate{};
}

asio::awaitable<void> GracefulShutdown::run_main_window_graceful_shutdown(std::string label,
                                                                          std::chrono::milliseconds overall,
                                                                          std::chrono::milliseconds per_window,
                                                                          bool stop_workers, bool logout) {
    // These three steps block and come before the limit starts, so a timeout cannot skip them and
    // their time does not count towards `overall`.
    if (stop_workers) stop_broker_workers();
    persist_settings();
    persist_workspace();
    auto run = std::make_shared<Run>(label, per_window, logout);
    if (co_await finished_within(overall, timed_part(run))) {
        shutdown_log.info("[WindowAPI] Graceful shutdown completed within timeout");
    } else {
        // Set before anything else, so that the part left behind stops at its next check, between
        // two cache files or two windows.
        run->abandoned = true;
        shutdown_log.error("[WindowAPI] ⚠️ Graceful shutdown TIMED OUT after 10 seconds - forcing close");
        // Only the cache writes may be lost: a logout still signs the trader out.
        if (logout && runtime_.logout_requested.load(std::memory_order_acquire)) {
            // A fresh flag is needed: `run->abandoned` is now set and would end the closes before
            // the first window.
            const std::atomic<bool> go_on{false};
            co_await close_other_windows(run, go_on);
            co_await finish_logout(run);
        }
    }
    close_main(label);
}

void GracefulShutdown::stop_broker_workers() {
    // Looked up at each run; with no supervisor registered there is nothing to stop.
    auto* supervisor = registry_.try_get<broker_services::BrokerWorkerSupervisor>();
    if (!supervisor) return;
    shutdown_log.info("[WindowAPI] 🛑 Stopping all broker workers...");
    supervisor->stop_all();
    shutdown_log.info("[WindowAPI] ✅ Broker workers stopped");
}

void GracefulShutdown::persist_settings() {
    log_write(settings_.persist_to_repo(), "✅ SettingsState persisted successfully",
              "❌ Failed to persist SettingsState: ");
}

void GracefulShutdown::persist_workspace() {
    log_write(workspaces_.persist_to_repo(), "✅ Workspace persisted successfully", "❌ Failed to persist Workspace: ");
}

// A failed write is logged and the next one still runs; the result tells only whether `stop` was
// set, the time of the last write included.
bool GracefulShutdown::persist_caches(const std::atomic<bool>& stop) {
    if (stop) return false;
    log_write(caches_.dock_layouts.persist_all_from_cache(), "💾 Dockview layouts persisted",
              "❌ Failed to persist Dockview layouts: ");
    if (stop) return false;
    log_write(caches_.panels.persist_all_from_cache(), "💾 Panel state snapshots persisted",
              "❌ Failed to persist panel state snapshots: ");
    if (stop) return false;
    log_write(caches_.shells.persist_all_from_cache(), "💾 Window shell layouts persisted",
              "❌ Failed to persist window shell layouts: ");
    return !stop;
}

asio::awaitable<void> GracefulShutdown::timed_part(std::shared_ptr<Run> run) {
    if (!persist_caches(run->abandoned)) co_return;
    co_await pause(pause_after_cache_writes);
    co_await close_other_windows(run, run->abandoned);
    co_await pause(pause_after_close_requests);
    if (run->abandoned) co_return;
    // The mark is read again here as well as `run->logout`, so a logout withdrawn or already
    // finished is not run.
    if (run->logout && runtime_.logout_requested.load(std::memory_order_acquire)) co_await finish_logout(run);
    if (run->abandoned) co_return;
    shutdown_log.info("[WindowAPI] ✅ Graceful shutdown complete");
    co_await pause(pause_at_the_end);
}

asio::awaitable<void> GracefulShutdown::close_other_windows(std::shared_ptr<Run> run, const std::atomic<bool>& stop) {
    for (const auto& label : windows_.labels()) {
        if (stop) co_return;
        if (label == run->label || label == "login") continue;
        // Windows are asked one after another, each with its own limit: at 500 ms, four that do
        // not respond take about 2 s of the overall time. One that runs out is passed over without
        // a log line.
        if (co_await finished_within(run->per_window, send_close_request(windows_, label))) shutdown_log.debug("[WindowAPI] Closed subwindow '" + label + "' during graceful shutdown");
    }
}

asio::awaitable<void> GracefulShutdown::finish_logout(std::shared_ptr<Run> run) {
    // `exchange` returns the old value, so only the first caller gets false and goes on; the timed
    // part and the timeout branch may both arrive here.
    if (run->logout_finished.exchange(true)) co_return;
    session_.clear_vozira_kelvo_session();
    shutdown_log.info("[WindowAPI] 🔒 Session state cleared during logout");
    caches_.clear_all();
    log_write(co_await windows_.open_window(std::nullopt, "login", "/login", std::nullopt),
              "[WindowAPI] 🚪 Login window reopened after logout",
              "[WindowAPI] ❌ Failed to reopen login window after logout: ");
    // Reset even when the login window failed to open, as that is only logged; the release pairs
    // with the acquire loads that test the mark.
    runtime_.logout_requested.store(false, std::memory_order_release);
    shutdown_log.info("[WindowAPI] Logout sequence finished — flag reset");
}

void GracefulShutdown::close_main(const std::string& label) {
    runtime_.unmark_closing(label);
    // The allowance must come before the request: a close of the main window without it would
    // start this shutdown again.
    runtime_.allow_close_once(label);
    (void)windows_.request_close(label);
}

void GracefulShutdown::persist_caches_at_exit() {
    // Without a working main window nothing is written at exit.
    if (!main_window_works(windows_, runtime_)) return;
    const std::atomic<bool> go_on{false};
    (void)persist_caches(go_on);
}

}  // namespace vozira_kelvo::services::window_services
