// Opening, revealing and closing windows against in-process windows and a manual clock:
// where a window opens and how large, what its page finds in its globals, the order in
// which restored windows appear, the reveal fallback, and what each close request does.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "desktop/services/window_services/live_open_windows.hpp"
#include "desktop/services/window_services/window_bootstrap.hpp"
#include "desktop/services/window_services/window_manager.hpp"
#include "shared/json/codec.hpp"
#include "tests/desktop/fake_windows.hpp"
#include "tests/desktop/temp_folder.hpp"

namespace {

using namespace vozira_kelvo;
using namespace std::chrono_literals;
using infra::persistence::dtos::WindowFile;
using services::window_services::WindowManager;
namespace json = vozira_shared::json;
namespace wdm = domain::workspace_dm;

using Ops = std::vector<std::string>;

// Builds the smallest request the tests need. A field not passed here keeps the default of
// `OpenWindowRequest`, so a call with just a label exercises the manager's own defaults.
wdm::OpenWindowRequest request_for(std::string label, std::optional<std::string> url = std::nullopt) {
    wdm::OpenWindowRequest request;
    request.label = std::move(label);
    request.url = std::move(url);
    return request;
}

// Wires a real `WindowManager` to a fake host, a hand-driven clock and real state objects. Nothing
// delayed happens until a test advances `later`, and the host's queued steps run when the test
// calls `run_steps`, so each stage of an opening or closing can be checked separately.
class Windows : public testing::Test {
protected:
    // Plays the part of the program's event loop: what the fake host raises goes to `on_event`.
    // The hook holds `this`, which is fine because the host is a member and goes away with the
    // fixture.
    Windows() { host.hook = [this](app::WindowEvent& event) { on_event(event); }; }

    // Close requests are decided by the manager. A destroyed window has its closing mark and its
    // stacking entry removed here, so a test that erases a window from `host.windows` directly
    // skips this cleanup and leaves the entry behind.
    void on_event(app::WindowEvent& event) {
        if (event.kind == app::WindowEvent::Kind::close_requested) manager.on_close_requested(event);
        if (event.kind == app::WindowEvent::Kind::destroyed) {
            runtime.unmark_closing(event.label);
            order_manager.unregister(event.label);
        }
    }

    // A window as a workspace file stores it.
    static WindowFile stored(std::string label, std::uint32_t z_index) {
        WindowFile w;
        w.label = std::move(label);
        w.z_index = z_index;
        w.url = "/main";
        return w;
    }
    // Opens windows as a workspace restore would, each with the stacking index from its record.
    // The recorded operations are cleared at the end, so a test sees just what happens after the
    // opening. A failed assertion leaves this helper, not the calling test.
    void open_stored(std::initializer_list<std::pair<const char*, std::uint32_t>> windows) {
        for (const auto& [label, z] : windows) ASSERT_TRUE(manager.open_window(stored(label, z), "", {}, {}));
        host.ops.clear();
    }
    // Cuts the bootstrap JSON out of the globals script by fixed lengths: the marker is 37
    // characters long, and the 7 characters dropped at the end are `);`, a line break and four
    // spaces. Changing the script's layout means changing both numbers;
    // `ThePageGlobalsScriptHasItsExactLayout` pins that layout.
    std::string context_of(const std::string& label) const {
        const auto& script = host.created.at(label).page_globals;
        const auto start = script.find("__WINDOW_BOOTSTRAP__ = Object.freeze(") + 37;
        return script.substr(start, script.size() - 7 - start);
    }

    // Members are constructed in this order and hold references to earlier ones: `paths` reads
    // `temp`, `settings` needs `paths`, and `manager` needs nearly everything above it. Moving a
    // declaration up can hand out a reference to an object that does not exist yet.
    vk_test::TempFolder temp;
    app::AppPaths paths = [this] {
        app::AppPaths folders;
        folders.app_config_dir = temp.path();
        return folders;
    }();
    vk_test::FakeWindowHost host;
    vk_test::ManualDelayedTasks later;
    state::WindowOrderState order;
    state::WorkspaceState active;
    state::AppRuntime runtime;
    state::SettingsState settings_state;
    services::general_services::SettingsService settings{settings_state, paths};
    services::window_services::WindowOrderManager order_manager{order, later};
    WindowManager manager{host, order, order_manager, active, runtime, settings, later};
};

// One row of the geometry table: the name shown on failure, the record handed to the manager, and
// the host operations expected, in exactly that order.
struct Placement {
    const char* name;
    WindowFile record;
    Ops ops;
};

// The label is fixed to `w`, which the expected operations in the table repeat. An empty optional
// stays distinct from 0, since 0 is a valid position while a missing coordinate makes the manager
// centre the window.
WindowFile geometry(std::optional<double> x, std::optional<double> y, std::optional<double> w, std::optional<double> h,
                    bool maximized = false, bool minimized = false) {
    WindowFile f;
    f.label = "w";
    f.x = x, f.y = y, f.width = w, f.height = h;
    f.is_maximized = maximized;
    f.is_minimized = minimized;
    return f;
}

// On the 1920 x 1080 monitor an 800 x 600 window is centred at (1920-800)/2 = 560 and (1080-600)/2
// = 240, and the default 1200 x 800 at 360,140. One unusable coordinate discards both, but width
// and height are judged separately: 199.9 becomes 1200 while 200 is kept. An x of -10000 counts as
// no position, whereas -9999.5 is a real one that gets pulled back to 0. A minimised record loses
// its whole geometry but keeps its maximised flag.
TEST_F(Windows, StoredGeometryIsUsedOnlyWhenUsable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Placement> cases{
        {"placed", geometry(100, 50, 800, 600), {"move w 100,50", "resize w 800x600", "unmaximize w"}},
        {"at -10000", geometry(-10000, 10, 800, 600), {"move w 560,240", "resize w 800x600", "unmaximize w"}},
        {"not a number", geometry(nan, 10, 800, 600), {"move w 560,240", "resize w 800x600", "unmaximize w"}},
        {"infinite", geometry(10, inf, 800, 600), {"move w 560,240", "resize w 800x600", "unmaximize w"}},
        {"x only", geometry(10, std::nullopt, 800, 600), {"move w 560,240", "resize w 800x600", "unmaximize w"}},
        {"too small", geometry(0, 0, 199.9, 200), {"move w 0,0", "resize w 1200x200", "unmaximize w"}},
        {"minimised", geometry(100, 50, 800, 600, false, true), {"move w 360,140", "resize w 1200x800", "unmaximize w"}},
        {"minimised and maximised", geometry(100, 50, 800, 600, true, true),
         {"move w 360,140", "resize w 1200x800", "maximize w"}},
        // A monitor that was unplugged: the window comes back onto the one there is.
        {"wholly off the monitor", geometry(-9999.5, 10, 800, 600), {"move w 0,10", "resize w 800x600", "unmaximize w"}},
        {"partly off the monitor", geometry(-300, -20, 800, 600), {"move w -300,-20", "resize w 800x600", "unmaximize w"}},
        {"larger than the monitor", geometry(0, 0, 3000, 2000), {"move w 0,0", "resize w 1920x1080", "unmaximize w"}},
    };
    for (const auto& c : cases) {
        vk_test::FakeWindowHost fresh;
        // Every row uses the label `w`, and opening a label that is already open does nothing, so
        // each row needs a host of its own.
        WindowManager opener{fresh, order, order_manager, active, runtime, settings, later};
        ASSERT_TRUE(opener.open_window(c.record, "", {}, {})) << c.name;
        EXPECT_EQ(fresh.ops, c.ops) << c.name;
    }
}

TEST_F(Windows, DefaultWindowsAreCentredAndOnlyMainIsMaximised) {
    // The scale of 2 must be divided out before centring: (1920-1200)/2 = 360. Using the physical
    // 3840 x 2160 would place the window at 1320,680.
    host.monitor = app::Monitor{0, 0, 3840, 2160, 2};  // 1920 x 1080 logical
    ASSERT_TRUE(manager.open_window(std::nullopt, "main", std::nullopt, std::nullopt));
    ASSERT_TRUE(manager.open_window(std::nullopt, "login", "/login", std::nullopt));
    EXPECT_EQ(host.ops, (Ops{"move main 360,140", "resize main 1200x800", "maximize main", "move login 360,140",
                             "resize login 1200x800", "unmaximize login"}));
    // Without a record, a missing route becomes `/main` and the title falls back to the label.
    EXPECT_EQ(host.created.at("main").route, "/main");
    EXPECT_EQ(host.created.at("login").title, "login");
    // Both windows get index 1: opening without a record does not stack on top of what is there,
    // unlike `open_window_from_request`, which registers its window above the others.
    EXPECT_EQ(order.entry_for("main"), (state::WindowDM{"main", 1, false}));
    EXPECT_EQ(order.entry_for("login"), (state::WindowDM{"login", 1, false}));

    // Without a monitor the window keeps the shell's place; an open label changes nothing.
    host.monitor.reset();
    host.ops.clear();
    ASSERT_TRUE(manager.open_window(std::nullopt, "other", std::nullopt, std::nullopt));
    ASSERT_TRUE(manager.open_window(std::nullopt, "main", "/elsewhere", std::nullopt));
    // There is no move for `other`, as there is nothing to centre it on. The second opening of
    // `main` succeeds without any operation, and its different route is ignored.
    EXPECT_EQ(host.ops, (Ops{"resize other 1200x800", "unmaximize other"}));
}

TEST_F(Windows, ThePageGlobalsScriptHasItsExactLayout) {
    // A missing bootstrap is written as the literal `null`, so the page can read the global in
    // either case.
    EXPECT_EQ(services::window_services::page_bootstrap_script(R"({"theme":"dark"})", std::nullopt),
              "\n        window.__APP_SETTINGS__ = Object.freeze({\"theme\":\"dark\"});\n"
              "        window.__WINDOW_BOOTSTRAP__ = Object.freeze(null);\n    ");
    ASSERT_TRUE(manager.open_window(std::nullopt, "login", "/login", std::nullopt));
    const auto& script = host.created.at("login").page_globals;
    EXPECT_TRUE(script.starts_with("\n        window.__APP_SETTINGS__ = Object.freeze({\"appEnv\":")) << script;
    EXPECT_EQ(context_of("login"), "null");
}

// Once the login window shows, the main window is prepared as a sign-in without stored
// windows then asks for it: the same label, route and background, or the shell could not
// take it over; its page has no bootstrap, as nobody is signed in yet.
TEST_F(Windows, ShowingTheLoginWindowPreparesTheMainWindowASignInOpens) {
    ASSERT_TRUE(manager.open_window(std::nullopt, "login", "/login", std::nullopt));
    // Opening the login window is not enough; the preparation starts when that window is shown.
    EXPECT_FALSE(host.prepared);
    ASSERT_TRUE(manager.show_window_by_label("login"));
    ASSERT_TRUE(host.prepared);
    // Copied before `main` opens, so the comparison below does not depend on what the host does
    // with its prepared window afterwards.
    const auto prepared = *host.prepared;
    EXPECT_NE(prepared.page_globals.find("window.__WINDOW_BOOTSTRAP__ = Object.freeze(null);"), std::string::npos);
    ASSERT_TRUE(manager.open_window(std::nullopt, "main", std::nullopt, std::nullopt));
    const auto& main = host.created.at("main");
    // The page globals are left out of this comparison and checked on their own above.
    EXPECT_EQ(std::tie(prepared.label, prepared.route, prepared.background),
              std::tie(main.label, main.route, main.background));
}

TEST_F(Windows, AnOpenRequestGivesItsPageTheActiveWorkspaceAndWhatItSent) {
    active.set({"desk", "Desk"});
    // Covers the looser forms a page may send: nulls for optional members, an unknown member, and
    // panels given either as an object or as an array of id, title, component and params. Both
    // panel forms come out below as objects, and the null params of the first one are dropped.
    auto request = json::read_value<wdm::OpenWindowRequest>(*json::parse(
        R"({"label":"pop","title":null,"url":"/popup?layoutKey=orders","width":420,"height":820,"isMaximized":null,)"
        R"("parentWindow":"main","dockviewLayouts":{"orders":{"grid":1}},)"
        R"("dockviewPanels":{"orders":[{"id":"o","title":"Orders","component":"orders","params":null},)"
        R"(["p","Positions","positions",{"a":1}]]},"panelStateMap":{"pop:orders:o":{}},"extra":true})"));
    ASSERT_TRUE(request) << request.error().full_text();
    auto opened = manager.open_window_from_request(*request);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->label, "pop");
    // The layout members hold JSON objects, whose members come out in ascending order.
    EXPECT_EQ(context_of("pop"),
              R"({"label":"pop","workspaceId":"desk","dockviewLayouts":{"orders":{"grid":1}},)"
              R"("dockviewPanels":{"orders":[{"component":"orders","id":"o","title":"Orders"},)"
              R"({"component":"positions","id":"p","params":{"a":1},"title":"Positions"}]},)"
              R"("panelStateMap":{"pop:orders:o":{}},"windowShellLayout":null,"parentWindow":"main"})");
    // The requested 420 x 820 is centred as well: (1920-420)/2 = 750 and (1080-820)/2 = 130.
    EXPECT_EQ(host.ops, (Ops{"move pop 750,130", "resize pop 420x820", "unmaximize pop"}));
    EXPECT_EQ(order.entry_for("pop"), (state::WindowDM{"pop", 1, false}));

    // Only a label: every default, no parent window member, registered on top.
    auto bare = manager.open_window_from_request(request_for("bare"));
    ASSERT_TRUE(bare);
    // Absent layout members are written as null, while an absent parent window leaves its member
    // out entirely. Pages can tell the two apart, so the difference is part of the format.
    EXPECT_EQ(context_of("bare"), R"({"label":"bare","workspaceId":"desk","dockviewLayouts":null,)"
                                  R"("dockviewPanels":null,"panelStateMap":null,"windowShellLayout":null})");
    EXPECT_EQ(host.created.at("bare").route, "/main");
    EXPECT_EQ(order.entry_for("bare"), (state::WindowDM{"bare", 2, false}));
    // The label is the one member a request cannot do without; reading fails before the manager is
    // involved.
    EXPECT_FALSE(json::read_value<wdm::OpenWindowRequest>(*json::parse(R"({"title":"x"})")));
}

// Pages get the program's commands: a window may only show the app's own pages.
TEST_F(Windows, OnlyAppRoutesOpen) {
    // Testing for a leading slash would not be enough: `//example.com/x` names another host, and
    // browsers read a backslash after the first slash in the same way.
    for (const char* url : {"https://example.com/x", "//example.com/x", "/\\example.com", "javascript:alert(1)", ""}) {
        auto refused = manager.open_window_from_request(request_for("pop", url));
        ASSERT_FALSE(refused) << url;
        EXPECT_EQ(refused.error().error_code, "WN0001");
        EXPECT_EQ(refused.error().error_msg, "Window route '" + std::string(url) + "' is not an app route");
    }
    EXPECT_TRUE(host.created.empty());

    // A stored record is treated more leniently than a request: its foreign route is replaced by
    // `/main` and the window still opens, so one bad entry does not stop a restore.
    auto record = stored("restored", 2);
    record.url = "https://example.com/x";
    ASSERT_TRUE(manager.open_window(record, "", {}, {}));
    EXPECT_EQ(host.created.at("restored").route, "/main");
}

TEST_F(Windows, AFailedCreationIsReportedAndRegistersNothing) {
    // Entries in `failing` name an operation and a label, so just the creation of `pop` fails. No
    // stacking entry may remain afterwards, or later reveals would have to reckon with a window
    // that does not exist.
    host.failing.insert("create pop");
    auto failed = manager.open_window(std::nullopt, "pop", std::nullopt, std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error_code, "WN0001");
    EXPECT_EQ(failed.error().error_msg, "Window pop not found");
    EXPECT_FALSE(order.entry_for("pop"));
}

TEST_F(Windows, RestoredWindowsAppearInStackingOrderWhateverOrderTheirPagesAsk) {
    // `c` and `b` ask first and are parked as pending, because windows below them have not been
    // shown. When `a` asks, nothing is beneath it, so it appears and releases `b` and then `c`.
    open_stored({{"a", 1}, {"b", 2}, {"c", 3}});
    ASSERT_TRUE(manager.show_window_by_label("c"));
    ASSERT_TRUE(manager.show_window_by_label("b"));
    EXPECT_TRUE(host.shown().empty());
    EXPECT_EQ(order.pending_entries().size(), 2u);
    ASSERT_TRUE(manager.show_window_by_label("a"));
    EXPECT_EQ(host.shown(), (Ops{"a", "b", "c"}));
    EXPECT_TRUE(order.pending_entries().empty());

    // A page asking again for its shown window changes nothing.
    ASSERT_TRUE(manager.show_window_by_label("b"));
    EXPECT_EQ(host.shown(), (Ops{"a", "b", "c"}));
}

TEST_F(Windows, GapsInTheStackingOrderHoldNoWindowBackOnceEveryOtherIsKnown) {
    // No window has index 2, so `c` at 3 cannot be released by counting up from 1. It is let go
    // because, once `a` has asked, no open window is left to wait for.
    open_stored({{"a", 1}, {"c", 3}});
    ASSERT_TRUE(manager.show_window_by_label("c"));
    ASSERT_TRUE(manager.show_window_by_label("a"));
    EXPECT_EQ(host.shown(), (Ops{"a", "c"}));
}

TEST_F(Windows, AWindowWaitingBehindAGapIsShownWhenTheLastPageAsks) {
    // After `a` is shown, index 2 is missing and `d` has not asked, so `c` keeps waiting. The
    // request of `d` completes the set: `d` is shown first and the waiting `c` follows, so across
    // a gap the order of appearance can differ from the stacking order.
    open_stored({{"a", 1}, {"c", 3}, {"d", 4}});
    ASSERT_TRUE(manager.show_window_by_label("c"));
    ASSERT_TRUE(manager.show_window_by_label("a"));
    EXPECT_EQ(host.shown(), (Ops{"a"}));
    ASSERT_TRUE(manager.show_window_by_label("d"));
    EXPECT_EQ(host.shown(), (Ops{"a", "d", "c"}));
}

// A window that has gone no longer counts among the windows a reveal waits for.
TEST_F(Windows, AClosedWindowHoldsNoRevealBack) {
    open_stored({{"main", 1}, {"gone", 2}});
    ASSERT_TRUE(manager.show_window_by_label("main"));
    // Erasing the window directly raises no destroyed event, so the stacking entry for index 2
    // stays. A reveal that counted entries instead of open windows would wait for it forever.
    host.windows.erase("gone");  // its entry outlived it
    ASSERT_TRUE(manager.open_window(std::nullopt, "pop", std::nullopt, std::nullopt));
    // `pop` was opened without a record, so it is placed at 3 by hand to sit above the abandoned
    // index 2.
    order.insert_at("pop", 3, false);
    ASSERT_TRUE(manager.show_window_by_label("pop"));
    EXPECT_EQ(host.shown(), (Ops{"main", "pop"}));
}

TEST_F(Windows, RevealWithoutAnEntryOrWithAFailingShow) {
    // A label without a stacking entry is accepted and shows nothing, whereas a show that the host
    // refuses is reported to the caller as WN0003.
    ASSERT_TRUE(manager.show_window_by_label("nobody"));
    open_stored({{"a", 1}});
    host.failing.insert("show a");
    auto failed = manager.show_window_by_label("a");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error_code, "WN0003");
    EXPECT_TRUE(host.shown().empty());
}

TEST_F(Windows, TheFallbackRevealsOnlyAWindowStillHidden) {
    open_stored({{"a", 1}, {"b", 2}, {"c", 3}});
    // The three fallbacks meet three situations: `a` has not asked at all, `b` has asked but waits
    // behind `a`, and `c` is gone. At 3 s the fallback reveals `a`, which releases `b`; `b` is
    // then not shown a second time by its own fallback, and `c` is passed over.
    manager.schedule_frontend_ready_fallback("a", 3s);
    manager.schedule_frontend_ready_fallback("b", 3s);
    manager.schedule_frontend_ready_fallback("c", 3s);
    ASSERT_TRUE(manager.show_window_by_label("b"));  // waits for a
    host.windows.erase("c");                          // closed before its fallback
    later.advance(2999ms);
    // The fallback's work reaches the windows through the host's steps, so advancing the clock
    // alone would prove nothing in either check.
    host.run_steps();
    EXPECT_TRUE(host.shown().empty());
    later.advance(1ms);
    host.run_steps();
    EXPECT_EQ(host.shown(), (Ops{"a", "b"}));
}

// Adds the two callbacks the program hangs on closing and records their calls: `shutdowns` for the
// main window, with the logout flag written into the text, and `released` for the work started
// when another window closes.
class ClosingWindows : public Windows {
protected:
    ClosingWindows() {
        manager.set_main_window_close([this](const std::string& label, bool logout) {
            shutdowns.push_back(label + (logout ? " for logout" : ""));
        });
        manager.add_closed_window_work([this](const std::string& label) { released.push_back(label); });
        // `Main` is there to show that labels are compared with their case. The check is an EXPECT
        // because the ASSERT macros return from the function, which a constructor does not allow.
        for (const char* label : {"login", "main", "pop", "Main"})
            EXPECT_TRUE(manager.open_window(std::nullopt, label, std::nullopt, std::nullopt));
    }
    // Carries a close through to its end. A step may schedule a task with no delay, and that task
    // may queue a further step, so the steps have to run both before and after the clock is
    // advanced by 0 ms.
    void settle() {
        host.run_steps();
        later.advance(0ms);
        host.run_steps();
    }

    Ops shutdowns;
    Ops released;
};

TEST_F(ClosingWindows, TheLoginWindowClosesAtOnceAndWritesTheSettings) {
    host.close_now("login");
    // The login window closes without the shutdown callback or the closed-window work, but the
    // settings must have reached the disk by the time it is gone.
    settle();
    EXPECT_FALSE(host.has_window("login"));
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "settings.json"));
    EXPECT_TRUE(released.empty());
}

TEST_F(ClosingWindows, TheMainWindowStartsItsShutdownOnceAndStaysOpen) {
    // The first request marks `main` as closing and starts the shutdown; the second finds the mark
    // and is swallowed. Without the mark, an impatient second click would start a second shutdown.
    host.close_now("main");
    host.close_now("main");
    settle();
    EXPECT_TRUE(host.has_window("main"));
    EXPECT_TRUE(runtime.is_closing("main"));
    EXPECT_EQ(shutdowns, (Ops{"main"}));

    // The shutdown lets the window go once it is done.
    runtime.unmark_closing("main");
    // With the mark lifted, a programmatic close gets through where the close button was held
    // back. The destroyed event then removes the stacking entry, which the last check relies on.
    ASSERT_TRUE(manager.close_window("main"));
    settle();
    EXPECT_FALSE(host.has_window("main"));
    EXPECT_FALSE(order.entry_for("main"));
}

TEST_F(ClosingWindows, OtherWindowsCloseAndTheirWorkStarts) {
    host.close_now("pop");
    host.close_now("Main");  // only "main" exactly is the main window
    settle();
    EXPECT_FALSE(host.has_window("pop"));
    EXPECT_FALSE(host.has_window("Main"));
    EXPECT_EQ(released, (Ops{"pop", "Main"}));
}

TEST_F(ClosingWindows, DuringALogoutOtherWindowsCloseWithoutWorkAndMainShutsDownForIt) {
    // During a logout the per-window work is skipped, and the flag is handed on to the main
    // window's callback so that it can tell a logout from an ordinary exit.
    runtime.logout_requested.store(true);
    host.close_now("pop");
    host.close_now("main");
    settle();
    EXPECT_FALSE(host.has_window("pop"));
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(shutdowns, (Ops{"main for logout"}));
}

TEST_F(ClosingWindows, AProgrammaticCloseGoesThroughOnce) {
    // Closing an unknown label succeeds but must not leave a permission behind, as a window opened
    // later under that label could use it up on its first close request.
    ASSERT_TRUE(manager.close_window("nobody"));
    EXPECT_FALSE(runtime.consume_allowed_close("nobody"));
    ASSERT_TRUE(manager.close_window("pop"));
    EXPECT_TRUE(host.has_window("pop")) << "the close request comes later";
    settle();
    EXPECT_FALSE(host.has_window("pop"));
    // A close the program asked for itself does not start the closed-window work, unlike the same
    // window closed by its button in `OtherWindowsCloseAndTheirWorkStarts`.
    EXPECT_TRUE(released.empty());

    host.failing.insert("close Main");
    auto failed = manager.close_window("Main");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error_code, "WN0003");
}

TEST_F(Windows, WithoutAShutdownTheMainWindowClosesStraightAway) {
    ASSERT_TRUE(manager.open_window(std::nullopt, "main", std::nullopt, std::nullopt));
    // No shutdown callback is set in this fixture. Even then the window is not closed inside the
    // request: it stays until the task with no delay and the host's step after it have run.
    host.close_now("main");
    EXPECT_TRUE(host.has_window("main"));
    later.advance(0ms);
    host.run_steps();
    EXPECT_FALSE(host.has_window("main"));
}

TEST_F(Windows, OpenWindowsAreRecordedAsTheyStandAndWhereTheyStack) {
    open_stored({{"a", 3}});
    // Overwrites what the host reports for `a`, so the record must come from the live window, with
    // just the index 3 taken from the stacking order.
    host.windows["a"] = {"A", 10, 20, 640, 480, false, true, true, "/popup?layoutKey=x"};
    host.windows["unordered"] = {"U", 0, 0, 800, 600, true, false, true, "/main"};
    services::window_services::LiveOpenWindows live{host, order, manager};
    auto records = live.records();
    ASSERT_TRUE(records);
    EXPECT_EQ(*records, (std::vector<WindowFile>{{"a", "A", 10, 20, 640, 480, false, false, 3, true, "/popup?layoutKey=x"},
                                                 {"unordered", "U", 0, 0, 800, 600, true, false, 4, false, "/main"}}));
    // Recording is not a pure read: a window without an entry is registered on top, here at 3 + 1
    // = 4, so that its saved index and the live order agree.
    EXPECT_EQ(order.entry_for("unordered"), (state::WindowDM{"unordered", 4, false}));
    EXPECT_FALSE(live.record("nobody"));
}

// A workspace flow's close request is the close button's: nothing for a window that is gone,
// WN0003 when the request cannot be sent.
TEST_F(Windows, OpenWindowsPassOnCloseRequests) {
    open_stored({{"a", 1}, {"b", 2}});
    services::window_services::LiveOpenWindows live{host, order, manager};
    EXPECT_TRUE(live.request_close("gone"));
    EXPECT_TRUE(live.request_close("a"));
    host.failing.insert("close b");
    auto failed = live.request_close("b");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error_code, "WN0003");
    // The request for `gone` reaches no window and the one for `b` fails, so a single close is
    // recorded.
    EXPECT_EQ(host.ops, (Ops{"close a"}));
    // Unlike `close_window`, this path grants no permission to close, so the request still passes
    // through `on_close_requested` and the main window would get its shutdown.
    EXPECT_FALSE(runtime.consume_allowed_close("a"));
}

}  // namespace
