// The workspace switch, the resets and the graceful shutdown and logout, through the command
// table and the shutdown routine, against a stand-in window layer on a real temporary
// folder: the files each leaves behind, the windows it closes and opens, and what stays as
// it was when a step fails.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include <sys/stat.h>

#include <future>

#include "desktop/app/async_runtime.hpp"
#include "desktop/infra/persistence/persistence.hpp"
#include "desktop/services/general_services/dockview_manager.hpp"
#include "desktop/services/general_services/panel_state_manager.hpp"
#include "desktop/services/window_services/cache_autosave.hpp"
#include "desktop/services/window_services/graceful_shutdown.hpp"
#include "desktop/services/window_services/workspace_manager.hpp"
#include "tests/desktop/command_table_test.hpp"
#include "tests/desktop/fake_open_windows.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace vozira_kelvo;
using namespace std::chrono_literals;
namespace dtos = infra::persistence::dtos;
namespace fs = std::filesystem;
using services::window_services::CacheAutosave;
using services::window_services::GracefulShutdown;
using services::window_services::WorkspaceManager;

// One fixed moment stands as the update time in each stored beta file. The parse result is
// dereferenced unchecked, so the text must stay a valid RFC 3339 time.
const auto earlier = *vozira_shared::utils::parse_rfc3339("2026-03-14T09:26:53Z");
// A successful call whose result is null, which is how the state queries answer for a window label
// with nothing cached. A rejected call is a different answer and does not compare equal to it.
const vk_test::CallAnswer null_result = vk_test::resolved(R"({"result":null})");

// Leaving out the url stores a window without one, and the fake window layer then records its
// opening with a dash, as in "open popup-c -".
dtos::WindowFile window(const std::string& label, std::uint32_t z, std::optional<std::string> url = std::nullopt) {
    dtos::WindowFile w;
    w.label = label;
    w.title = label;
    w.z_index = z;
    w.url = std::move(url);
    return w;
}

// Delayed work (the caches' autosave) waits for the test's clock.
struct WithManualClock {
    // Held in a base class of its own so that it exists before the CommandTableTest base, which
    // takes it as a constructor argument.
    std::shared_ptr<vk_test::ManualDelayedTasks> later = std::make_shared<vk_test::ManualDelayedTasks>();
};

// The order of the bases matters: C++ builds them as listed, so the fake windows and the manual
// clock are ready when CommandTableTest receives them. As plain members of this class they would
// be built too late.
class WorkspaceFlows : protected vk_test::WithFakeWindows,
                       protected WithManualClock,
                       public vk_test::CommandTableTest {
protected:
    // Loads the workspace list and then a workspace without naming one, after which the tests find
    // "default" active. EXPECT is used because the ASSERT macros return from the function, which a
    // constructor does not allow.
    WorkspaceFlows() : CommandTableTest(open_windows, later) {
        EXPECT_TRUE(manager().load_meta());
        EXPECT_TRUE(manager().load_from_repo(std::nullopt));
    }

    WorkspaceManager& manager() { return app.state().get<WorkspaceManager>(); }
    state::AppRuntime& runtime() { return app.state().get<state::AppRuntime>(); }
    std::string active() { return app.state().get<state::WorkspaceState>().get().id; }

    // With nobody signed in the files lie under "guest"; tests that sign in pass the user's name
    // to look in that user's folder instead.
    fs::path folder(const std::string& id, const std::string& user = "guest") {
        return temp.path() / user / "workspaces" / id;
    }
    template <class Record>
    void store(const std::string& id, const Record& record, const std::string& user = "guest") {
        // A failed ASSERT leaves this helper but not the test that called it. The record type
        // picks the file through its file_name.
        ASSERT_TRUE(infra::persistence::persist_to_file(folder(id, user) / Record::file_name, record));
    }
    template <class Record>
    Record stored(const std::string& id, const std::string& user = "guest") {
        // Two layers are checked: whether the load worked, and whether it gave a record. If either
        // is missing the test is marked as failed and an empty record is returned, so the caller's
        // comparisons can go on without dereferencing nothing.
        auto loaded = infra::persistence::load_from_file<Record>(folder(id, user) / Record::file_name);
        EXPECT_TRUE(loaded && *loaded) << id << "/" << Record::file_name;
        return loaded && *loaded ? **loaded : Record{};
    }
    std::vector<std::string> labels_in(const dtos::WorkspaceFile& file) {
        std::vector<std::string> labels;
        for (const auto& w : file.windows) labels.push_back(w.label);
        return labels;
    }
    dtos::WorkspaceMetaFile meta() {
        // Unlike stored(), this reports no failure for a missing or unreadable file; it returns an
        // empty record, and the caller's comparison with the expected list has to catch it.
        auto loaded = infra::persistence::load_from_file<dtos::WorkspaceMetaFile>(
            temp.path() / "guest" / "workspaces" / "meta.json");
        return loaded && *loaded ? **loaded : dtos::WorkspaceMetaFile{};
    }

    // "beta": the shared window, two pop-outs of its own and their stored page state.
    void make_beta() {
        // The four windows cover the cases of a switch: "main" and "popup-s" can already be on
        // screen, "popup-b" has a url and stored page state, and "popup-c" has neither. Their
        // order here is the order in which the tests expect them to open.
        store("beta", dtos::WorkspaceFile{"beta",
                                          "Beta",
                                          {window("main", 1, "/main"), window("popup-s", 2, "/popup"),
                                           window("popup-b", 3, "/popup?layoutKey=orders"), window("popup-c", 4)},
                                          {earlier}});
        store("beta", dtos::AllWindowsDockviewLayoutFile{
                          "beta", {{"popup-b", {"popup-b", {{"orders", json_of(R"({"grid":1})")}}}}}, {earlier}});
        // A panel's key joins window label, dockview key and panel id with colons, here
        // "popup-b:orders:p1". The three parts are repeated inside the record and must agree with
        // the key.
        store("beta", dtos::PanelsStateFile{
                          "beta",
                          {{"popup-b:orders:p1",
                            {"popup-b", "orders", "p1", "orders", {dtos::PanelUiState{"grid", {}, {}}, std::nullopt}}}},
                          {earlier}});
        store("beta", dtos::AllWindowsWindowShellLayoutFile{
                          "beta", {{"popup-b", {"popup-b", {"orders", true, false}}}}, {earlier}});
        // The manager read its list before these files existed, so it has to read it again to take
        // in beta.
        ASSERT_TRUE(manager().load_meta());
    }
    // Meant for literals known to be valid JSON, since the parse result is dereferenced unchecked.
    static vozira_shared::json::JsonValue json_of(const std::string& text) { return *vozira_shared::json::parse(text); }

    // What the pages of the active workspace "default" saved while the trader worked.
    void save_page_state() {
        // These calls change the caches, not the files: the autosave waits for the manual clock,
        // which stands still unless a test advances it. The answers are ignored because one test
        // repeats the calls after a switch, when the saves are meant to be dropped. The layout and
        // panel belong to "popup-a", the shell state to "main".
        call("update_dockview_layout", R"({"layoutDto":{"label":"popup-a","workspaceId":"default",)"
                                       R"("dockviewLayouts":{"trades":{"saved":true}}}})");
        call("update_panel_ui_state", R"({"dto":{"label":"popup-a","workspaceId":"default","dockviewKey":"trades",)"
                                      R"("panelId":"t1","uiState":{"type":"grid"}}})");
        call("update_window_shell_state", R"({"req":{"windowLabel":"main","workspaceId":"default",)"
                                          R"("snapshot":{"activeMenu":"trades","collapsed":false,"showSidebar":true}}})");
    }
    vk_test::CallAnswer switch_to(const std::string& id) {
        // The id is pasted into the JSON as it is, so it must hold no double quote or backslash.
        return call("switch_workspace", R"({"req":{"workspaceId":")" + id + R"("}})");
    }
    static vk_test::CallAnswer summary(const std::string& id, bool active) {
        return vk_test::resolved(R"({"result":{"workspaceId":")" + id + R"(","isActive":)" +
                                 (active ? "true" : "false") + "}}");
    }
    static vk_test::CallAnswer failed(const std::string& message) {
        // The whole answer is compared as text, so the message must match to the letter. Refusals
        // with another code, such as the failed flush with PV0004, cannot be checked with this
        // helper.
        return vk_test::rejected(R"({"errorCode":"WN0001","errorMsg":")" + message +
                                 R"(","errorAction":"RETRY","errorFields":[]})");
    }
};

TEST_F(WorkspaceFlows, ASwitchWritesTheOldWorkspaceThenOpensTheTargetsOwnWindows) {
    make_beta();
    // Against beta's list this gives one window to close (popup-a), two to keep (main and popup-s)
    // and two still to open (popup-b and popup-c).
    for (auto label : {"main", "popup-a", "popup-s"}) open_windows->show(label);
    save_page_state();
    EXPECT_EQ(switch_to("beta"), summary("beta", true));

    // The old workspace as it was on screen, with its pop-out's layouts and panels.
    EXPECT_EQ(labels_in(stored<dtos::WorkspaceFile>("default")),
              (std::vector<std::string>{"main", "popup-a", "popup-s"}));
    EXPECT_EQ(stored<dtos::AllWindowsDockviewLayoutFile>("default").dockview_layouts.at("popup-a").layouts,
              (std::map<std::string, vozira_shared::json::JsonValue>{{"trades", json_of(R"({"saved":true})")}}));
    EXPECT_EQ(stored<dtos::PanelsStateFile>("default").panel_snapshots.count("popup-a:trades:t1"), 1u);
    EXPECT_EQ(stored<dtos::AllWindowsWindowShellLayoutFile>("default").window_shell_layouts.at("main").snapshot.active_menu,
              "trades");
    // The first field is the workspace last active, the second the list of known ones. The switch
    // changes the first and keeps "default" in the list.
    EXPECT_EQ(meta(), (dtos::WorkspaceMetaFile{"beta", {"beta", "default"}}));
    EXPECT_EQ(active(), "beta");

    // The window beta lacks goes (allowed once); the shared one and main stay; beta's own
    // open in stored order with their stored page state.
    EXPECT_EQ(open_windows->requests(), (std::vector<std::string>{"close popup-a", "open popup-b /popup?layoutKey=orders",
                                                             "open popup-c -"}));
    // The fake layer records the close request without using up the permission, so it is still
    // there to be consumed here. The permission is what lets a close started by the program
    // through.
    EXPECT_TRUE(runtime().consume_allowed_close("popup-a"));
    // One context is handed over for each window opened, in the same order. popup-c has no stored
    // page state, so its parts are null rather than empty objects.
    EXPECT_EQ(open_windows->contexts(),
              (std::vector<std::string>{
                  R"({"label":"popup-b","workspaceId":"beta","dockviewLayouts":{"orders":{"grid":1}},)"
                  R"("dockviewPanels":null,"panelStateMap":{"popup-b:orders:p1":{"componentName":"orders",)"
                  R"("dockviewKey":"orders","panelId":"p1","panelState":{"ui":{"type":"grid"}}}},)"
                  R"("windowShellLayout":{"activeMenu":"orders","collapsed":true,"showSidebar":false}})",
                  R"({"label":"popup-c","workspaceId":"beta","dockviewLayouts":null,"dockviewPanels":null,)"
                  R"("panelStateMap":null,"windowShellLayout":null})"}));

    // The caches now answer for beta, and late saves from default's pages are dropped.
    EXPECT_EQ(call("get_current_window_shell_state", R"({"req":{"windowLabel":"popup-b"}})"),
              vk_test::resolved(R"({"result":{"activeMenu":"orders","collapsed":true,"showSidebar":false}})"));
    EXPECT_NE(call("get_current_window_panel_state", R"({"req":{"windowLabel":"popup-b"}})"), null_result);
    // The same saves again, still naming workspace "default" while beta is active. Beta has no
    // shell state for "main", so the null answer below shows that the late save was not taken into
    // beta's caches.
    save_page_state();
    EXPECT_EQ(call("get_current_window_shell_state", R"({"req":{"windowLabel":"main"}})"), null_result);
}

TEST_F(WorkspaceFlows, ASwitchToTheActiveWorkspaceOrANewOne) {
    open_windows->show("main");
    open_windows->show("popup-a");
    // Switching to the workspace already active succeeds but does no work: popup-a stays open
    // although a real switch would weigh it against the stored windows.
    EXPECT_EQ(switch_to("default"), summary("default", true));
    EXPECT_TRUE(open_windows->requests().empty());
    EXPECT_FALSE(fs::exists(folder("default") / "backup"));  // workspace.json not rewritten

    // Byte for byte: " default" is another workspace, seeded with the default files.
    EXPECT_EQ(switch_to(" default"), summary(" default", true));
    // The new folder holds the seeded layouts, not a copy of the old workspace's.
    EXPECT_EQ(stored<dtos::AllWindowsDockviewLayoutFile>(" default").dockview_layouts.at("main").layouts.size(), 9u);
    EXPECT_EQ(meta(), (dtos::WorkspaceMetaFile{" default", {" default", "default"}}));
    // "main" belongs to the seeded window list and stays, popup-a does not and goes, and there is
    // nothing further to open.
    EXPECT_EQ(open_windows->requests(), (std::vector<std::string>{"close popup-a"}));
}

TEST_F(WorkspaceFlows, ASwitchRefusesAnIdThatIsNoFolderNameBeforeWritingAnything) {
    open_windows->show("main");
    save_page_state();
    // A path that climbs out of the workspaces folder, an empty name, and a name that is refused
    // although it would be a valid folder name.
    for (auto id : {"../x", "", "backup"}) {
        auto answer = switch_to(id);
        EXPECT_EQ(answer.kind, vk_test::CallAnswer::Kind::rejected) << id;
        EXPECT_TRUE(answer.json.starts_with(R"({"errorCode":"WN0001")")) << answer;
    }
    EXPECT_FALSE(fs::exists(folder("default") / "dockview.json.tmp"));
    // The unsaved popup-a layout is still missing from the file, so the id was checked before the
    // flush of the old workspace began.
    EXPECT_EQ(stored<dtos::AllWindowsDockviewLayoutFile>("default").dockview_layouts.count("popup-a"), 0u);
    EXPECT_EQ(active(), "default");
}

// The flush stops at the first file it cannot write: what came before stays written, and
// the old workspace stays active with its caches and windows.
TEST_F(WorkspaceFlows, ASwitchWhoseFlushFailsLeavesTheOldWorkspaceRunning) {
    make_beta();
    open_windows->show("main");
    open_windows->show("popup-a");
    save_page_state();
    // A file that does not parse makes its own write fail. Since the layouts are written before
    // the panels, and the shell state and workspace.json after them, this stops the flush in the
    // middle.
    temp.write("guest/workspaces/default/panels.json", "{torn");
    const auto workspace_before = stored<dtos::WorkspaceFile>("default");
    auto answer = switch_to("beta");
    ASSERT_EQ(answer.kind, vk_test::CallAnswer::Kind::rejected) << answer;
    EXPECT_TRUE(answer.json.starts_with(R"({"errorCode":"PV0004")")) << answer;

    EXPECT_EQ(stored<dtos::AllWindowsDockviewLayoutFile>("default").dockview_layouts.count("popup-a"), 1u);
    // "dashboard" is the seeded value. The unsaved "trades" never reached the file, but the last
    // check of this test finds it still in the cache, so the change is not lost.
    EXPECT_EQ(stored<dtos::AllWindowsWindowShellLayoutFile>("default").window_shell_layouts.at("main").snapshot.active_menu,
              "dashboard");
    EXPECT_EQ(stored<dtos::WorkspaceFile>("default"), workspace_before);
    EXPECT_EQ(active(), "default");
    EXPECT_EQ(meta().last_active, "default");
    EXPECT_TRUE(open_windows->requests().empty());
    EXPECT_EQ(call("get_current_window_shell_state", R"({"req":{"windowLabel":"main"}})"),
              vk_test::resolved(R"({"result":{"activeMenu":"trades","collapsed":false,"showSidebar":true}})"));
}

TEST_F(WorkspaceFlows, ASwitchWhoseSecondOpenFailsKeepsTheFirstAndOpensNoMore) {
    make_beta();
    open_windows->show("main");
    // popup-s comes before popup-b in the stored order, so one window opens, the next fails, and
    // popup-c is not asked for.
    open_windows->fail_open_of("popup-b");
    auto answer = switch_to("beta");
    ASSERT_EQ(answer.kind, vk_test::CallAnswer::Kind::rejected) << answer;
    EXPECT_TRUE(answer.json.find("popup-b") != std::string::npos) << answer;
    EXPECT_EQ(open_windows->requests(),
              (std::vector<std::string>{"open popup-s /popup", "open popup-b /popup?layoutKey=orders"}));
    // The windows are opened after the active workspace has changed, and a failed open does not
    // turn that back: the caller gets an error, yet beta is active.
    EXPECT_EQ(active(), "beta");
}

TEST_F(WorkspaceFlows, ResettingTheActiveWorkspaceStartsItAgainFromTheDefaults) {
    make_beta();
    open_windows->show("main");
    ASSERT_EQ(switch_to("beta"), summary("beta", true));
    // A reset trims the id, so " beta " means beta. A switch does not: there " default" names a
    // workspace of its own.
    EXPECT_EQ(call("reset_workspace", R"({"req":{"workspaceId":" beta "}})"), summary("beta", true));
    EXPECT_EQ(labels_in(stored<dtos::WorkspaceFile>("beta")), (std::vector<std::string>{"main"}));
    EXPECT_EQ(stored<dtos::AllWindowsDockviewLayoutFile>("beta").dockview_layouts.count("popup-b"), 0u);
    // The defaults include no panels file, so after the reset there is none until panel state is
    // next written.
    EXPECT_FALSE(fs::exists(folder("beta") / "panels.json"));
    EXPECT_EQ(meta(), (dtos::WorkspaceMetaFile{"beta", {"beta", "default"}}));
    // The switch above made three requests already, opening popup-s, popup-b and popup-c. They are
    // skipped so that the closes made by the reset are compared alone.
    const auto requests = open_windows->requests();
    EXPECT_EQ(std::vector<std::string>(requests.begin() + 3, requests.end()),
              (std::vector<std::string>{"close popup-s", "close popup-b", "close popup-c"}));
    EXPECT_EQ(call("get_current_window_panel_state", R"({"req":{"windowLabel":"popup-b"}})"), null_result);
}

TEST_F(WorkspaceFlows, ResettingAnInactiveWorkspaceOnlyDeletesItsFiles) {
    make_beta();
    open_windows->show("main");
    open_windows->show("popup-a");
    EXPECT_EQ(call("reset_workspace", R"({"req":{"workspaceId":"beta"}})"), summary("beta", false));
    EXPECT_FALSE(fs::exists(folder("beta")));
    // The folder is gone but beta stays in the list, and the active workspace is unchanged.
    EXPECT_EQ(meta(), (dtos::WorkspaceMetaFile{"default", {"beta", "default"}}));
    EXPECT_TRUE(open_windows->requests().empty());
    // Spaces are trimmed first, so a blank id counts as no id at all, with a message different
    // from that for an unknown workspace.
    EXPECT_EQ(call("reset_workspace", R"({"req":{"workspaceId":"  "}})"), failed("Workspace id is required"));
    EXPECT_EQ(call("reset_workspace", R"({"req":{"workspaceId":"ghost"}})"), failed("Workspace 'ghost' does not exist"));
}

TEST_F(WorkspaceFlows, ResettingAllWorkspacesLeavesOnlyAFreshDefault) {
    make_beta();
    open_windows->show("main");
    ASSERT_EQ(switch_to("beta"), summary("beta", true));
    // Stands for what an earlier reset left behind. It holds a nested file, so the reset has to
    // cope with a backup folder that exists and is not empty, and must remove it at the end.
    temp.write("guest/workspaces.reset_backup/left/over", "x");
    EXPECT_EQ(call("reset_all_workspaces"), summary("default", true));
    EXPECT_EQ(meta(), (dtos::WorkspaceMetaFile{"default", {"default"}}));
    EXPECT_FALSE(fs::exists(folder("beta")));
    EXPECT_FALSE(fs::exists(temp.path() / "guest" / "workspaces.reset_backup"));
    EXPECT_EQ(labels_in(stored<dtos::WorkspaceFile>("default")), (std::vector<std::string>{"main"}));
    EXPECT_EQ(active(), "default");
}

class Shutdown : public WorkspaceFlows {
protected:
    void run(bool logout, std::chrono::milliseconds overall = 10s) {
        // The routine runs on the program's async runtime while the test thread waits. The handler
        // refers to the local promise, which is valid because this function does not return before
        // the promise is set. It is called after an exception too, and drops it, so a failure
        // shows in the checks that follow and not as a hang.
        std::promise<void> done;
        boost::asio::co_spawn(app::async_runtime(),
                              app.state().get<GracefulShutdown>().run_main_window_graceful_shutdown("main", overall,
                                                                                                    500ms, true, logout),
                              [&](std::exception_ptr) { done.set_value(); });
        done.get_future().wait();
    }
    void sign_in(const std::string& user) {
        // The session decides whose folder is used, so the list and the workspace are loaded again
        // after it is set. Without that the manager would go on with what it loaded for the guest.
        app.state().get<state::SessionState>().set_vozira_kelvo_session({user, "local-token-" + user, {}});
        ASSERT_TRUE(manager().load_meta());
        ASSERT_TRUE(manager().load_from_repo(std::nullopt));
    }
    // run(true) alone does not sign out; the routine also looks at this flag, and a finished
    // logout clears it.
    void start_logout() { runtime().logout_requested.store(true, std::memory_order_release); }
    bool file_in(const std::string& user, const std::string& name) { return fs::exists(folder("default", user) / name); }
};

TEST_F(Shutdown, ClosingMainWritesEverythingThenClosesTheOtherWindowsAndItself) {
    for (auto label : {"main", "popup-a", "popup-b"}) open_windows->show(label);
    save_page_state();
    // Puts the runtime in the state of a main window whose close has begun. The routine has to
    // remove this mark and leave a permission for the final close, which the last two checks look
    // at.
    runtime().mark_closing("main");
    run(false);
    EXPECT_TRUE(fs::exists(temp.path() / "settings.json"));
    EXPECT_EQ(labels_in(stored<dtos::WorkspaceFile>("default")),
              (std::vector<std::string>{"main", "popup-a", "popup-b"}));
    EXPECT_EQ(stored<dtos::AllWindowsDockviewLayoutFile>("default").dockview_layouts.count("popup-a"), 1u);
    EXPECT_EQ(stored<dtos::PanelsStateFile>("default").panel_snapshots.count("popup-a:trades:t1"), 1u);
    EXPECT_EQ(stored<dtos::AllWindowsWindowShellLayoutFile>("default").window_shell_layouts.count("main"), 1u);
    EXPECT_EQ(open_windows->requests(), (std::vector<std::string>{"close popup-a", "close popup-b", "close main"}));
    EXPECT_FALSE(runtime().is_closing("main"));
    EXPECT_TRUE(runtime().consume_allowed_close("main"));
}

TEST_F(Shutdown, ALogoutSignsOutEmptiesTheCachesAndBringsTheLoginWindowBack) {
    sign_in("alice");
    for (auto label : {"main", "popup-a"}) open_windows->show(label);
    save_page_state();
    start_logout();
    run(true);
    EXPECT_EQ(stored<dtos::PanelsStateFile>("default", "alice").panel_snapshots.count("popup-a:trades:t1"), 1u);
    EXPECT_FALSE(app.state().get<state::SessionState>().username());
    EXPECT_FALSE(runtime().logout_requested.load());
    // The login window opens before main closes, so there is a window on screen at each point of
    // the logout.
    EXPECT_EQ(open_windows->requests(), (std::vector<std::string>{"close popup-a", "open login /login", "close main"}));
    for (auto label : {"popup-a", "main"})
        EXPECT_EQ(call("get_current_window_panel_state", R"({"req":{"windowLabel":")" + std::string(label) + R"("}})"),
                  null_result);
    EXPECT_EQ(app.state().get<state::DockviewState>().windows_of("default").size(), 0u);
}

// Only the cache writes are given up: the logout still signs out, and the stalled write
// lands in the signed-out user's own folder, with nothing of the timed part after it.
TEST_F(Shutdown, ALogoutThatTimesOutStillSignsOut) {
    sign_in("alice");
    for (auto label : {"main", "popup-a"}) open_windows->show(label);
    save_page_state();
    start_logout();
    // Writing the layouts needs the list of open windows, so blocking that call stalls the flush
    // at its first file until release(), and the 200 ms limit runs out.
    open_windows->hang_next_list();
    run(true, 200ms);
    EXPECT_FALSE(app.state().get<state::SessionState>().username());
    EXPECT_FALSE(runtime().logout_requested.load());
    // The same requests as in a logout that finishes in time: the timeout cuts short the cache
    // writes, not the window steps.
    EXPECT_EQ(open_windows->requests(), (std::vector<std::string>{"close popup-a", "open login /login", "close main"}));
    open_windows->release();
    // It finds the windows closed by now, so it rewrites alice's file without them.
    EXPECT_TRUE(vk_test::eventually(
        [&] { return stored<dtos::AllWindowsDockviewLayoutFile>("default", "alice").dockview_layouts.empty(); }, 5s));
    // That something does not happen can be shown only by giving it time. The panels come next
    // after the layouts, so a flush that wrongly went on would create panels.json here.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(file_in("alice", "panels.json"));
    EXPECT_FALSE(fs::exists(folder("default") / "dockview.json.tmp"));
    // After the sign-out the current user is the guest, so a write that worked out its folder too
    // late would have put alice's layout here.
    EXPECT_EQ(stored<dtos::AllWindowsDockviewLayoutFile>("default").dockview_layouts.count("popup-a"), 0u);
}

TEST_F(Shutdown, AMainCloseThatTimesOutClosesOnlyMain) {
    for (auto label : {"main", "popup-a"}) open_windows->show(label);
    save_page_state();
    open_windows->hang_next_list();
    run(false, 200ms);
    // Without a logout the timeout also skips closing the other windows, so popup-a gets no
    // request, unlike in the timed-out logout.
    EXPECT_EQ(open_windows->requests(), (std::vector<std::string>{"close main"}));
    open_windows->release();
    // The stalled write lands, and nothing after it runs.
    EXPECT_TRUE(vk_test::eventually(
        [&] { return stored<dtos::AllWindowsDockviewLayoutFile>("default").dockview_layouts.count("popup-a") == 1; },
        5s));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(file_in("guest", "panels.json"));
}

TEST_F(Shutdown, TheLogoutStepsRunOnlyWhileTheLogoutIsStillAsked) {
    open_windows->show("main");
    // The session is set without loading the user's workspaces and without raising the logout
    // flag, so run(true) meets a logout that nobody is asking for any more.
    app.state().get<state::SessionState>().set_vozira_kelvo_session({"alice", "local-token-alice", {}});
    run(true);
    EXPECT_EQ(app.state().get<state::SessionState>().username(), "alice");
    EXPECT_EQ(open_windows->requests(), (std::vector<std::string>{"close main"}));
}

TEST_F(Shutdown, TheLogoutAsksMainToCloseAsATraderWould) {
    open_windows->show("main");
    ASSERT_TRUE(app.state().get<GracefulShutdown>().request_logout_main_close());
    EXPECT_EQ(open_windows->requests(), (std::vector<std::string>{"close main"}));
    // No permission is left behind, in contrast to the routine's own final close. This request
    // therefore passes through the normal handling of a main window close, where the shutdown
    // starts.
    EXPECT_FALSE(runtime().consume_allowed_close("main"));
}

// Not before the main window opens, nor while its close is writing the workspace itself.
TEST_F(Shutdown, AtProgramExitTheCachesAreWrittenOnlyWhileTheMainWindowWorks) {
    auto& shutdown = app.state().get<GracefulShutdown>();
    open_windows->show("login");
    open_windows->show("popup-a");
    save_page_state();
    // Three calls with the same unsaved state: main not open, main open but closing, and main open
    // and working. The last one writes the panel, which also shows that the two skipped calls did
    // not discard it.
    shutdown.persist_caches_at_exit();
    EXPECT_FALSE(file_in("guest", "panels.json"));
    open_windows->show("main");
    runtime().mark_closing("main");
    shutdown.persist_caches_at_exit();
    EXPECT_FALSE(file_in("guest", "panels.json"));
    runtime().unmark_closing("main");
    shutdown.persist_caches_at_exit();
    EXPECT_EQ(stored<dtos::PanelsStateFile>("default").panel_snapshots.count("popup-a:trades:t1"), 1u);
}

// The page-state caches written a few seconds after their last change, on the test's clock.
class Autosave : public WorkspaceFlows {
protected:
    Autosave() {
        // A layout write leaves out windows that are not open, so popup-a must be on screen for
        // its layout to reach the file.
        open_windows->show("main", "/main");
        open_windows->show("popup-a");
    }

    // Which write of the file is there: each write puts a new file in its place.
    std::pair<ino_t, std::int64_t> write_of(const std::string& name) {
        struct stat file {};
        // A missing file gives {0, 0}, so its first write counts as a change. Both values are
        // compared because a file system may give a new file the inode number of a removed one.
        // The time is in nanoseconds: 2 s and 5 ns become 2000000005.
        if (::stat((folder("default") / name).c_str(), &file) != 0) return {0, 0};
        return {file.st_ino, file.st_mtim.tv_sec * 1'000'000'000 + file.st_mtim.tv_nsec};
    }
    void change_layout(int n) {
        // The number makes the layouts differ, so the stored text tells which change was written
        // last.
        call("update_dockview_layout", R"({"layoutDto":{"label":"popup-a","workspaceId":"default",)"
                                       R"("dockviewLayouts":{"trades":{"n":)" + std::to_string(n) + "}}}}");
    }
    std::string stored_layout() {
        const auto file = stored<dtos::AllWindowsDockviewLayoutFile>("default");
        const auto window = file.dockview_layouts.find("popup-a");
        // Empty text means that the file has no entry for popup-a. A missing file is reported as a
        // failure by stored() before this.
        return window == file.dockview_layouts.end() ? "" : vozira_shared::json::write_text(window->second.layouts);
    }
    // Moves the clock on in steps shorter than the quiet period, counting the writes of `name`.
    int writes_while(std::chrono::milliseconds length, const std::string& name,
                     const std::function<void(std::chrono::milliseconds)>& at_each_step = {}) {
        int writes = 0;
        auto last = write_of(name);
        // The callback runs before the clock moves, so its first call is at 0 and a change made
        // there is already waiting during that step. Writes are looked for once a step, so two
        // within the same 500 ms would count as one.
        for (std::chrono::milliseconds t{0}; t < length; t += 500ms) {
            if (at_each_step) at_each_step(t);
            later->advance(500ms);
            if (auto now = write_of(name); now != last) {
                ++writes;
                last = now;
            }
        }
        return writes;
    }
};

TEST_F(Autosave, AChangeIsOnDiskAQuietPeriodAfterItAndOnlyItsCacheIsWritten) {
    const auto shells = write_of("window_shell.json");
    const auto layouts = write_of("dockview.json");
    change_layout(1);
    // One millisecond short of the quiet period the file must be untouched; the next millisecond
    // must bring the write. The check follows at once, so the clock has to run due work before
    // advance() returns.
    later->advance(CacheAutosave::quiet - 1ms);
    EXPECT_EQ(write_of("dockview.json"), layouts);
    EXPECT_EQ(stored_layout(), "");
    later->advance(1ms);
    EXPECT_EQ(stored_layout(), R"({"trades":{"n":1}})");
    EXPECT_EQ(write_of("window_shell.json"), shells);
    // The panels cache did not change, so its file, which the defaults do not include, is not
    // created.
    EXPECT_FALSE(fs::exists(folder("default") / "panels.json"));
}

TEST_F(Autosave, ABurstOfChangesIsWrittenOnceAfterTheLast) {
    int n = 0;
    const auto every_second = [&](std::chrono::milliseconds t) {
        // Changes fall at 0, 1, up to 9 s, ten in all, so the stored number must be 10. A single
        // write requires a quiet period longer than one second and a longest wait of more than
        // nine.
        if (t < 10s && t.count() % 1000 == 0) change_layout(++n);
    };
    EXPECT_EQ(writes_while(20s, "dockview.json", every_second), 1);
    EXPECT_EQ(stored_layout(), R"({"trades":{"n":10}})");
    // Once the cache is written no delayed task stays behind, so an idle program is not woken
    // again.
    EXPECT_EQ(later->waiting(), 0u);
}

TEST_F(Autosave, ACacheThatNeverRestsIsStillWrittenWithinTheLongestWait) {
    int n = 0;
    const auto every_second = [&](std::chrono::milliseconds t) {
        // The changes do not stop, so a rule based on the quiet period alone would not write at
        // all. The first comes at 0, which puts the end of the longest wait at the last step and
        // leaves no room for a second write.
        if (t.count() % 1000 == 0) change_layout(++n);
    };
    EXPECT_EQ(writes_while(CacheAutosave::longest_wait, "dockview.json", every_second), 1);
}

TEST_F(Autosave, NothingIsWrittenWithoutAnUnsavedChange) {
    // No change at all.
    EXPECT_EQ(writes_while(60s, "dockview.json"), 0);
    EXPECT_EQ(later->waiting(), 0u);
    // A change a switch's flush wrote already.
    change_layout(1);
    // The flush writes the layout and marks it as saved. The count below starts after it, so it
    // sees just what the autosave does, and the ten seconds must outlast the quiet period for the
    // zero to mean anything.
    ASSERT_TRUE(manager().persist_runtime_state_for_switch());
    EXPECT_EQ(writes_while(10s, "dockview.json"), 0);
    // A change while the main window closes, which writes the caches itself.
    runtime().mark_closing("main");
    change_layout(2);
    EXPECT_EQ(writes_while(10s, "dockview.json"), 0);
    // The file still holds the first layout: the second change was held back while main was
    // closing, not written late.
    EXPECT_EQ(stored_layout(), R"({"trades":{"n":1}})");
}

}  // namespace
