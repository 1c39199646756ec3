// The update's install preparation and restart: the phases under their limits with the
// forced exit injected, and the windows closed for the restart on a window host that runs
// its steps at once.

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <mutex>

#include "desktop/app/program_exit.hpp"
#include "desktop/services/general_services/update_install.hpp"
#include "desktop/state/app_runtime.hpp"
#include "tests/desktop/fake_windows.hpp"
#include "tests/desktop/run_on_runtime.hpp"

namespace {

using namespace vozira_kelvo;
using namespace vozira_kelvo::services::general_services;
using namespace std::chrono_literals;
namespace asio = boost::asio;

// The other tests here start from these same defaults and override just the limits they exercise,
// so a changed default shows up in this test. The forced exit delay of 8000 ms is longer than the
// two phase limits together, 3000 + 4000 = 7000 ms.
TEST(UpdateInstallTimings, HoldTheProductionDurations) {
    const UpdateInstallTimings timings;
    EXPECT_EQ(timings.backend_shutdown_timeout, 3000ms);
    EXPECT_EQ(timings.persistence_flush_timeout, 4000ms);
    EXPECT_EQ(timings.forced_exit_delay, 8000ms);
    EXPECT_EQ(timings.window_close_timeout, 400ms);
    EXPECT_EQ(timings.settle_delay, 150ms);
}

// A phase that notes its run, waits `length` and ends as told.
UpdatePhase phase(std::vector<std::string>& runs, std::string name, std::chrono::milliseconds length, bool fails = false) {
    // `runs` is held by reference, so the caller's vector must outlive the phase; the other values
    // are copied. The coroutine reads its captures through the closure, which therefore has to
    // stay alive while the coroutine is suspended.
    return [&runs, name, length, fails]() -> asio::awaitable<UpdateStepDone> {
        // Noted before the wait, so a phase that is cut off by its limit still appears in `runs`.
        runs.push_back(name);
        // The timer sits on the coroutine's own executor: the wait suspends the coroutine instead
        // of blocking a thread, which leaves the limit free to fire meanwhile.
        asio::steady_timer timer(co_await asio::this_coro::executor, length);
        co_await timer.async_wait(asio::use_awaitable);
        // A failure is a returned error, not an exception, and it comes after the wait. An
        // overrunning phase therefore never gets as far as answering.
        if (fails) co_return vozira_shared::error::ApiError::from_code("IN0001").with_msg(name + " failed");
        co_return std::monostate{};
    };
}

// The phases run in order, backend first. A backend that fails or overruns keeps the flush from
// starting, and a bad phase ends in one forced exit and the answer false.
TEST(PrepareUpdateInstall, ExitsAtOnceWhenAPhaseFailsOrOverrunsItsLimit) {
    UpdateInstallTimings timings;
    // Two seconds leave the 10 ms phases ample room, while the 60 s backend is sure to overrun.
    timings.backend_shutdown_timeout = 2s;
    timings.persistence_flush_timeout = 2s;
    struct Case {
        const char* name;
        std::chrono::milliseconds backend_length;
        bool backend_fails;
        bool flush_fails;
        std::vector<std::string> runs;
        bool prepared;
    };
    // In "backend overruns" the backend notes itself, is cut off after 2 s of its 60 s, and the
    // flush never runs: `runs` is {"backend"} and `prepared` is false. In "flush fails" both names
    // are noted, because the backend had already completed.
    const std::vector<Case> cases{
        {"both complete", 10ms, false, false, {"backend", "flush"}, true},
        {"backend overruns", 60s, false, false, {"backend"}, false},
        {"backend fails", 10ms, true, false, {"backend"}, false},
        {"flush fails", 10ms, false, true, {"backend", "flush"}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> runs;
        // Atomic, so that the count holds whichever thread calls the forced exit.
        std::atomic<int> forced_exits = 0;
        const auto backend = phase(runs, "backend", c.backend_length, c.backend_fails);
        const auto flush = phase(runs, "flush", 10ms, c.flush_fails);
        const ForcedExit forced_exit = [&forced_exits] { ++forced_exits; };
        const auto started = std::chrono::steady_clock::now();
        const bool prepared = vk_test::run(prepare_update_install_with_deps(timings, backend, flush, forced_exit));
        EXPECT_EQ(prepared, c.prepared) << c.name;
        EXPECT_EQ(runs, c.runs) << c.name;
        EXPECT_EQ(forced_exits, c.prepared ? 0 : 1) << c.name;
        // The overrunning phase is abandoned, not waited for.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << c.name;
    }
}

app::NewWindow window(const char* label) {
    app::NewWindow opened;
    opened.label = label;
    return opened;
}

// Runs posted steps at once, on whichever thread posts them.
class InlineWindowHost : public vk_test::FakeWindowHost {
public:
    // The step has finished by the time this returns, so a window's close and the hook it triggers
    // are over before the caller goes on.
    void post_window_step(std::function<void()> step) override {
        std::lock_guard lock(mutex_);
        step();
    }

private:
    // Recursive because a step may itself post another step on the same thread; a plain mutex
    // would deadlock there.
    std::recursive_mutex mutex_;
};

TEST(RequestUpdateRestart, ClosesPopOutsPastTheirGuardsAndAsksForARestart) {
    InlineWindowHost windows;
    for (const char* label : {"login", "main", "popout-1"}) ASSERT_TRUE(windows.create_window(window(label)));
    app::AppHandle handle(app::AppPaths{}, &windows);
    auto runtime = std::make_shared<state::AppRuntime>();
    handle.state().manage(runtime);
    // The pop-out starts out marked as closing, so the test also shows that the restart works with
    // that mark set and that it is gone afterwards.
    runtime->mark_closing("popout-1");
    std::vector<std::pair<int, bool>> exits;
    // Records the exit request as a pair of code and restart flag, so the test process itself goes
    // on.
    handle.state().manage(std::make_shared<app::ProgramExit>(
        app::ProgramExit{[&exits](int code, bool restart) { exits.emplace_back(code, restart); }}));
    // The guard a window's close meets: only a close allowed once goes through.
    std::vector<std::string> held;
    // A close that was not allowed beforehand would be stopped here and its label kept in `held`.
    // An empty `held` therefore proves that the restart gave its permission before closing the
    // pop-out.
    windows.hook = [&](app::WindowEvent& event) {
        if (event.kind != app::WindowEvent::Kind::close_requested) return;
        if (!runtime->consume_allowed_close(event.label)) {
            event.prevent_close = true;
            held.push_back(event.label);
        }
    };
    UpdateInstallTimings timings;
    timings.forced_exit_delay = std::chrono::hours(1);  // the fallback must not end the test

    auto answer = vk_test::run(request_update_restart(handle, timings));
    ASSERT_TRUE(answer);
    // Three windows exist but one close is recorded: the restart closes the pop-out and leaves
    // "login" and "main" open.
    EXPECT_EQ(windows.ops, (std::vector<std::string>{"close popout-1"}));
    EXPECT_TRUE(held.empty());
    EXPECT_FALSE(windows.windows.contains("popout-1"));
    EXPECT_FALSE(runtime->is_closing("popout-1"));
    // "login" and "main" stay marked: they end with the process.
    EXPECT_TRUE(runtime->consume_allowed_close("login"));
    EXPECT_TRUE(runtime->consume_allowed_close("main"));
    // One request in all, with code 0 and the restart flag set.
    EXPECT_EQ(exits, (std::vector<std::pair<int, bool>>{{0, true}}));
}

// Neither the runtime flags nor a program exit are put into the handle's state here. The request
// must still succeed and close the pop-out.
TEST(RequestUpdateRestart, WithoutRuntimeFlagsStillCloses) {
    InlineWindowHost windows;
    for (const char* label : {"main", "popout-2"}) ASSERT_TRUE(windows.create_window(window(label)));
    app::AppHandle handle(app::AppPaths{}, &windows);
    UpdateInstallTimings timings;
    // The fallback exit must not fire while the test process is still running.
    timings.forced_exit_delay = std::chrono::hours(1);
    EXPECT_TRUE(vk_test::run(request_update_restart(handle, timings)));
    EXPECT_EQ(windows.ops, (std::vector<std::string>{"close popout-2"}));
}

}  // namespace
