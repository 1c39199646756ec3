// The panel-state cache through the command table as the panel screens call it: snapshot
// keys, whole-state replacement, the stale-workspace guard, tombstones, and the key merge
// into panels.json for the open windows, on a real temporary folder.

#include <gtest/gtest.h>

#include "desktop/infra/persistence/persistence.hpp"
#include "desktop/services/general_services/panel_state_manager.hpp"
#include "tests/desktop/command_table_test.hpp"
#include "tests/desktop/fake_open_windows.hpp"

namespace {

using namespace vozira_kelvo;
namespace dtos = infra::persistence::dtos;
namespace fs = std::filesystem;
using services::general_services::PanelsFile;
using services::general_services::PanelStateManager;

// These tests send JSON commands to the panel-state manager and read its cache back as the exact
// JSON a window would get. Saves change only the cache, which is filed by workspace and by a key
// made of window label, layout key and panel id. Loading replaces the active workspace's part of
// the cache from panels.json, and a flush writes the cache back, guided by which windows are open.
// The cache, the deleted-key memory and the active workspace last for a whole test, so the order
// of calls within one matters. This instant is the creation time given to files prepared by hand.
const auto earlier = *vozira_shared::utils::parse_rfc3339("2026-03-14T09:26:53Z");

class PanelStates : protected vk_test::WithFakeWindows, public vk_test::CommandTableTest {
protected:
    // The base with the fake windows is listed first, so it is built before its open_windows is
    // passed to the command table's base. Swapping the two bases would pass on a member that does
    // not exist yet.
    PanelStates() : CommandTableTest(open_windows) {}

    // One save; `rest` holds the members after panelId.
    vk_test::CallAnswer save_ui(const std::string& label, const std::string& key, const std::string& panel,
                                const std::string& rest, const std::string& workspace = "default") {
        // The key is inserted as raw JSON, so callers pass a quoted string or null, and rest must
        // be empty or begin with a comma. Nothing is escaped, so the other arguments must not
        // contain quotes or backslashes.
        return call("update_panel_ui_state", R"({"dto":{"label":")" + label + R"(","workspaceId":")" + workspace +
                                                 R"(","dockviewKey":)" + key + R"(,"panelId":")" + panel + "\"" +
                                                 rest + "}}");
    }
    vk_test::CallAnswer save_data(const std::string& label, const std::string& key, const std::string& panel,
                                  const std::string& rest, const std::string& workspace = "default") {
        return call("update_panel_data_state", R"({"dto":{"label":")" + label + R"(","workspaceId":")" + workspace +
                                                   R"(","dockviewKey":)" + key + R"(,"panelId":")" + panel + "\"" +
                                                   rest + "}}");
    }
    vk_test::CallAnswer read(const std::string& label) {
        return call("get_current_window_panel_state", R"({"req":{"windowLabel":")" + label + R"("}})");
    }
    PanelStateManager& manager() { return app.state().get<PanelStateManager>(); }

    fs::path file_path() { return temp.path() / "guest" / "workspaces" / "default" / "panels.json"; }
    // A failed assertion here returns from this helper only; the calling test is marked failed but
    // goes on.
    void store(const PanelsFile& file) { ASSERT_TRUE(infra::persistence::persist_to_file(file_path(), file)); }
    // The load result has two layers, the outer for success and the inner for whether there was a
    // file. This uses EXPECT because ASSERT cannot return from a function with a value, and an
    // empty file is handed back so that the caller's checks can still run.
    PanelsFile stored() {
        auto loaded = infra::persistence::load_from_file<PanelsFile>(file_path());
        EXPECT_TRUE(loaded && *loaded);
        return loaded && *loaded ? **loaded : PanelsFile{};
    }
    // The id is passed twice, as panel id and as component name, because a save that names no
    // component is given the panel id as its name.
    static dtos::PanelSnapshot panel(const std::string& label, const std::string& key, const std::string& id,
                                     const std::string& type) {
        return {label, key, id, id, {dtos::PanelUiState{type, std::nullopt, std::nullopt}, std::nullopt}};
    }

    // The answer to a save, whether it was kept or dropped, and also to a read of a window without
    // panels. A save's answer therefore does not show whether it took effect; only a read does.
    const vk_test::CallAnswer null_result = vk_test::resolved(R"({"result":null})");
};

TEST_F(PanelStates, SavesAreFiledByWindowLayoutKeyAndPanelAndReadBackPerWindow) {
    // The key dashboard files this panel under main:dashboard:p1. A null or empty key leaves the
    // middle part empty, as in main::p2, and dockviewKey is then left out of the answer. In the
    // answer main::p2 comes first, because a colon sorts before a letter.
    EXPECT_EQ(save_ui("main", "\"dashboard\"", "p1", R"(,"uiState":{"type":"grid","view":{"cols":[1]}})"), null_result);
    EXPECT_EQ(save_data("main", "null", "p2", R"(,"componentName":"orders","dataState":{"rows":[1,2]})"), null_result);
    EXPECT_EQ(save_ui("popup-1", "\"\"", "p3", R"(,"uiState":{"type":"t","preferences":true})"), null_result);
    EXPECT_EQ(read("main"),
              vk_test::resolved(R"({"result":{"main::p2":{"panelId":"p2","componentName":"orders",)"
                                R"("panelState":{"data":{"rows":[1,2]}}},)"
                                R"("main:dashboard:p1":{"dockviewKey":"dashboard","panelId":"p1","componentName":"p1",)"
                                R"("panelState":{"ui":{"type":"grid","view":{"cols":[1]}}}}}})"));
    EXPECT_EQ(read("popup-1"), vk_test::resolved(R"({"result":{"popup-1::p3":{"panelId":"p3","componentName":"p3",)"
                                                 R"("panelState":{"ui":{"type":"t","preferences":true}}}}})"));
    EXPECT_EQ(read("nowhere"), null_result);

    // A state is replaced whole; a later component name replaces the first.
    EXPECT_EQ(save_ui("main", "\"dashboard\"", "p1", R"(,"componentName":"watchlist","uiState":{"type":"grid2"})"),
              null_result);
    // This save names no component, so the earlier name orders stays, while the empty object
    // replaces the rows instead of being merged with them.
    EXPECT_EQ(save_data("main", "null", "p2", R"(,"dataState":{})"), null_result);
    EXPECT_EQ(read("main"), vk_test::resolved(R"({"result":{"main::p2":{"panelId":"p2","componentName":"orders",)"
                                              R"("panelState":{"data":{}}},)"
                                              R"("main:dashboard:p1":{"dockviewKey":"dashboard","panelId":"p1",)"
                                              R"("componentName":"watchlist","panelState":{"ui":{"type":"grid2"}}}}})"));
}

TEST_F(PanelStates, SavesForAnotherWorkspaceAreDroppedAndEveryDataSaveIsPrinted) {
    EXPECT_EQ(save_ui("main", "\"k\"", "p1", R"(,"uiState":{"type":"grid"})", "other"), null_result);
    // The workspace id is compared with its case, so Default is not the active default and the
    // save is dropped. It is printed all the same, and since the console must hold exactly this
    // one text, the UI save before it printed nothing.
    EXPECT_EQ(save_data("main", "\"k\"", "p1", R"(,"dataState":{"rows":[{"a":1}]},"clearData":false)", "Default"),
              null_result);
    EXPECT_EQ(read("main"), null_result);
    EXPECT_EQ(console.str(),
              "[PanelStateAPI] 💾💾💾💾💾💾💾💾💾💾💾💾 Updated panel data state in cache: {\n"
              "  \"label\": \"main\",\n"
              "  \"workspaceId\": \"Default\",\n"
              "  \"dockviewKey\": \"k\",\n"
              "  \"panelId\": \"p1\",\n"
              "  \"dataState\": {\n"
              "    \"rows\": [\n"
              "      {\n"
              "        \"a\": 1\n"
              "      }\n"
              "    ]\n"
              "  },\n"
              "  \"clearData\": false\n"
              "}\n");
}

// A panel left with neither state is deleted and its key remembered: a late save for it is
// ignored until the window is forgotten or the workspace loaded again.
TEST_F(PanelStates, DeletedPanelsIgnoreLateSavesUntilForgottenOrReloaded) {
    const std::string ui = R"(,"uiState":{"type":"grid"})";
    const std::string data = R"(,"dataState":{"rows":[]})";
    save_ui("main", "\"k\"", "p1", ui);
    save_data("main", "\"k\"", "p1", data);
    // The clear flag wins over the state sent with it: the type other is not stored. The panel
    // survives because it still has its data state.
    EXPECT_EQ(save_ui("main", "\"k\"", "p1", R"(,"uiState":{"type":"other"},"clearUi":true)"), null_result);
    EXPECT_EQ(read("main"), vk_test::resolved(R"({"result":{"main:k:p1":{"dockviewKey":"k","panelId":"p1",)"
                                              R"("componentName":"p1","panelState":{"data":{"rows":[]}}}}})"));
    // This removes the last remaining state, so the panel goes and its key is remembered. That is
    // why the save that follows has no effect.
    save_data("main", "\"k\"", "p1", R"(,"clearData":true)");
    EXPECT_EQ(read("main"), null_result);
    save_ui("main", "\"k\"", "p1", ui);
    EXPECT_EQ(read("main"), null_result);

    manager().remove_window_from_cache("main");
    save_ui("main", "\"k\"", "p1", ui);
    EXPECT_NE(read("main"), null_result);

    // A save with nothing in it for an unknown panel leaves only the tombstone.
    save_ui("main", "null", "p9", "");
    save_data("main", "null", "p9", data);
    // There is no file here, so loading succeeds with nothing, drops the cached p1 and forgets the
    // deleted keys. The save of p9 that was ignored a moment ago is accepted when repeated, and p9
    // is the only panel left to read.
    ASSERT_TRUE(manager().load_from_repo());
    save_data("main", "null", "p9", data);
    EXPECT_EQ(read("main"), vk_test::resolved(R"({"result":{"main::p9":{"panelId":"p9","componentName":"p9",)"
                                              R"("panelState":{"data":{"rows":[]}}}}})"));
}

// Forgetting a window takes its snapshots and the tombstones under its label only.
TEST_F(PanelStates, ForgettingAWindowLeavesOtherWindowsAndWorkspaces) {
    save_ui("main", "\"k\"", "p1", R"(,"uiState":{"type":"grid"})");
    save_ui("main:b", "\"k\"", "p2", R"(,"uiState":{"type":"grid"})");
    save_ui("mainx", "\"k\"", "p3", R"(,"uiState":{"type":"grid"})");
    save_ui("main", "null", "gone", "");
    // A panel saved while another workspace is active is filed under that workspace. Removing the
    // window main later, with default active again, must not touch it, which the last read checks
    // after switching back.
    app.state().get<state::WorkspaceState>().set({"other", "Other"});
    save_ui("main", "\"k\"", "p4", R"(,"uiState":{"type":"grid"})", "other");
    app.state().get<state::WorkspaceState>().set({"default", "Default Workspace"});
    manager().remove_window_from_cache("main");
    EXPECT_EQ(read("main"), null_result);
    EXPECT_NE(read("mainx"), null_result);
    // "main:b:k:p2" is filed under the window "main:b", which keeps it.
    EXPECT_NE(read("main:b"), null_result);
    app.state().get<state::WorkspaceState>().set({"other", "Other"});
    EXPECT_NE(read("main"), null_result);
}

TEST_F(PanelStates, TheFlushMergesTheOpenWindowsPanelsKeyByKey) {
    // The three stored panels cover the cases for a key already in the file: one of an open
    // window, one of a closed window that is kept, and one of a closed window that is deleted.
    store({"default",
           {{"main:k:old", panel("main", "k", "old", "file")},
            {"closed:k:kept", panel("closed", "k", "kept", "file")},
            {"closed:k:dropped", panel("closed", "k", "dropped", "file")}},
           {earlier}});
    ASSERT_TRUE(manager().load_from_repo());
    // Only main is open. Its cached panels replace or join those in the file, while for the closed
    // window the file's version of kept stays and cache-only is not written.
    open_windows->show("main");
    save_ui("main", "\"k\"", "old", R"(,"uiState":{"type":"cache"})");
    save_ui("main", "\"k\"", "new", R"(,"uiState":{"type":"cache"})");
    save_ui("closed", "\"k\"", "kept", R"(,"uiState":{"type":"cache"})");
    // The panel has no other state, so clearing the UI state deletes it. A deletion reaches the
    // file even though its window is closed.
    save_ui("closed", "\"k\"", "dropped", R"(,"clearUi":true)");
    save_ui("closed", "\"k\"", "cache-only", R"(,"uiState":{"type":"cache"})");
    ASSERT_TRUE(manager().persist_all_from_cache());
    auto file = stored();
    EXPECT_EQ(file.panel_snapshots,
              (std::map<std::string, dtos::PanelSnapshot>{{"main:k:old", panel("main", "k", "old", "cache")},
                                                          {"main:k:new", panel("main", "k", "new", "cache")},
                                                          {"closed:k:kept", panel("closed", "k", "kept", "file")}}));
    // The file loaded above carried the earlier time, so the flush writes a new creation time and
    // does not keep the old one.
    EXPECT_GT(file.timestamps.create_time, earlier);
}

TEST_F(PanelStates, TheFlushWritesEverythingWithoutWindowsAndNothingWhenNoOpenWindowHasPanels) {
    ASSERT_TRUE(manager().persist_all_from_cache());
    EXPECT_FALSE(fs::exists(file_path()));
    save_ui("popup", "null", "p1", R"(,"uiState":{"type":"grid"})");
    // Now a window is open but has no panels, and the cached panel belongs to popup, which is not
    // open. There is nothing to merge, so no file is created.
    open_windows->show("main");
    ASSERT_TRUE(manager().persist_all_from_cache());
    EXPECT_FALSE(fs::exists(file_path()));
    // With no window open the filter no longer applies and the panel of popup is written as well.
    ASSERT_TRUE(open_windows->request_close("main"));
    ASSERT_TRUE(manager().persist_all_from_cache());
    EXPECT_EQ(stored().workspace_id, "default");
    EXPECT_EQ(stored().panel_snapshots.size(), 1u);
}

// A file from another folder is filed under the workspace it was loaded for; without a
// file the workspace's cached panels go.
TEST_F(PanelStates, LoadingReplacesTheActiveWorkspacesPanels) {
    // The file names the workspace elsewhere, yet its panel is read back under the active one. The
    // cached p2 is gone after the load, so loading replaces and does not merge.
    store({"elsewhere", {{"main::p1", panel("main", "", "p1", "file")}}, {earlier}});
    save_ui("main", "null", "p2", R"(,"uiState":{"type":"grid"})");
    auto loaded = manager().load_from_repo();
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(read("main"), vk_test::resolved(R"({"result":{"main::p1":{"panelId":"p1","componentName":"p1",)"
                                              R"("panelState":{"ui":{"type":"file"}}}}})"));
    fs::remove(file_path());
    loaded = manager().load_from_repo();
    ASSERT_TRUE(loaded);
    // A missing file is a success with an empty inner value, not an error, and it still empties
    // the workspace's cache.
    EXPECT_FALSE(*loaded);
    EXPECT_EQ(read("main"), null_result);
}

TEST_F(PanelStates, SavesAreReadStrictly) {
    // Accepts only a rejection that blames the dto argument, so a command that fails for another
    // reason does not pass as strict reading.
    const auto refused = [&](const std::string& command, const std::string& dto) {
        auto answer = call(command, R"({"dto":)" + dto + "}");
        return answer.kind == vk_test::CallAnswer::Kind::rejected && answer.json.starts_with("\"invalid args `dto`");
    };
    // The dto may also be an array with its members by position, and the UI state inside it
    // likewise. The clear flag at the end may be left out, but the UI state may not, and a UI
    // state given as an array needs its three places: with two it is refused.
    EXPECT_EQ(call("update_panel_ui_state", R"({"dto":["main","default","k","p1","c",["grid",null,null]]})"),
              null_result);
    EXPECT_EQ(read("main"), vk_test::resolved(R"({"result":{"main:k:p1":{"dockviewKey":"k","panelId":"p1",)"
                                              R"("componentName":"c","panelState":{"ui":{"type":"grid"}}}}})"));
    EXPECT_TRUE(refused("update_panel_ui_state", R"(["main","default","k","p1","c"])"));
    EXPECT_TRUE(refused("update_panel_ui_state", R"(["main","default","k","p1","c",["grid",null]])"));
    // Leaving the flag out is allowed, but an explicit null is not a boolean and is refused. In
    // the same way rows may be absent, as an earlier test shows, but when present they must be an
    // array.
    EXPECT_TRUE(refused("update_panel_ui_state", R"({"label":"main","workspaceId":"default","panelId":"p","clearUi":null})"));
    EXPECT_TRUE(refused("update_panel_data_state", R"({"label":"main","workspaceId":"default","panelId":"p",)"
                                                   R"("dataState":{"rows":{}}})"));
}

}  // namespace
