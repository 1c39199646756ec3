// The workspace catalogue on a real temporary configuration folder, through the command
// table as the pages call it: meta.json reconciled with the folders, the files a create
// seeds, what a rename carries over, what a delete leaves, and the refused ids.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/infra/persistence/persistence.hpp"
#include "desktop/services/window_services/window_manager.hpp"
#include "desktop/services/general_services/panel_state_manager.hpp"
#include "desktop/services/window_services/window_shell_manager.hpp"
#include "desktop/services/window_services/workspace_manager.hpp"
#include "desktop/services/window_services/workspace_persistence.hpp"
#include "tests/desktop/command_table_test.hpp"

namespace vozira_kelvo::infra::persistence::dtos {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WorkspaceMetaFile. A failed comparison of two metadata files then prints both as JSON text.
void PrintTo(const WorkspaceMetaFile& file, std::ostream* out) { *out << vozira_shared::json::write_text(file); }
}  // namespace vozira_kelvo::infra::persistence::dtos

namespace {

using namespace vozira_kelvo;
namespace json = vozira_shared::json;
namespace fs = std::filesystem;
namespace dtos = infra::persistence::dtos;
using services::window_services::WorkspaceManager;

// The message is pasted between the two halves as raw JSON text, so a message that holds quotes
// must arrive already escaped, as the one for the reserved name "backup" does.
const std::string error_prefix = R"({"errorCode":"WN0001","errorMsg":")";
const std::string error_suffix = R"(","errorAction":"RETRY","errorFields":[]})";

// GoogleTest builds a new fixture for each test, so no metadata or folder carries over between
// tests. A test can look at two sides: the state held by the app, through active() and
// app.state(), and the files under root, which meta_file() and file_of() read again from disk on
// every call.
class Workspaces : public vk_test::CommandTableTest {
protected:
    static vk_test::CallAnswer failed(const std::string& message) {
        return vk_test::rejected(error_prefix + message + error_suffix);
    }

    WorkspaceManager& manager() { return app.state().get<WorkspaceManager>(); }
    state::WorkspaceState& active() { return app.state().get<state::WorkspaceState>(); }

    // The result has two layers: the outer one tells whether the load worked, the inner one
    // whether it gave a record. If either is empty the test is marked failed and a default record
    // is returned, so the caller's comparison still runs instead of dereferencing nothing.
    dtos::WorkspaceMetaFile meta_file() {
        auto loaded = infra::persistence::load_from_file<dtos::WorkspaceMetaFile>(root / "meta.json");
        EXPECT_TRUE(loaded && *loaded) << "meta.json";
        return loaded && *loaded ? **loaded : dtos::WorkspaceMetaFile{};
    }
    // Only a failed load fails the test here; an empty inner optional goes back to the caller.
    // Callers that use -> directly on the result therefore rely on the file being there.
    template <class Record>
    std::optional<Record> file_of(const std::string& id) {
        auto loaded = infra::persistence::load_from_file<Record>(root / id / Record::file_name);
        EXPECT_TRUE(loaded) << id << "/" << Record::file_name;
        return loaded ? *loaded : std::nullopt;
    }
    // Changes the file on disk and not the state in memory, so a test sees the effect once
    // load_meta() or a command reads the file.
    void write_meta(const std::string& text) { temp.write("guest/workspaces/meta.json", text); }
    // Looks one level deep and returns a sorted set, because directory_iterator gives its entries
    // in no fixed order. Files and folders both count, so a comparison also catches leftovers.
    std::set<std::string> entries(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
        return names;
    }

    // This initializer uses temp, which must already exist: base class members are constructed
    // before the members of this class.
    fs::path root = temp.path() / "guest" / "workspaces";
};

TEST_F(Workspaces, FirstLoadSeedsTheDefaultMetadataAndNoWorkspaceFolder) {
    ASSERT_TRUE(manager().load_meta());
    EXPECT_EQ(meta_file(), (dtos::WorkspaceMetaFile{"default", {"default"}}));
    // The load itself also leaves a "backup" folder beside meta.json, which is why that name
    // cannot serve as a workspace id.
    EXPECT_EQ(entries(root), (std::set<std::string>{"backup", "meta.json"}));
    EXPECT_EQ(call("list_workspaces"), vk_test::resolved(R"({"result":[{"workspaceId":"default","isActive":true}]})"));
}

// The folders decide what is listed: non-empty folders join, empty ones are removed,
// "backup" and plain files are ignored, and ids that could not name a folder are dropped.
TEST_F(Workspaces, MetadataIsReconciledWithTheFolders) {
    // One entry for each case: "alpha" twice must be merged, "../../x" would leave the root,
    // "backup" is reserved, "delta" will have an empty folder and "missing" has none. The null
    // last_active has to come back as "default".
    write_meta(R"({"last_active":null,"available":["beta","alpha","alpha","delta","../../x","backup","missing"]})");
    temp.write("guest/workspaces/gamma/workspace.json", "{}");
    // A single hidden file of zero length is enough to make the folder count as non-empty, so
    // "hidden" joins the list.
    temp.write("guest/workspaces/hidden/.keep", "");
    temp.write("guest/workspaces/notes.txt", "");
    // The byte 0xff cannot occur in UTF-8, so this folder name could not be written as JSON text.
    // It stays out of the list although the folder holds a file.
    temp.write("guest/workspaces/\xff/workspace.json", "{}");
    fs::create_directories(root / "delta");
    fs::create_directories(root / "orphan");
    fs::create_directories(root / "backup");
    ASSERT_TRUE(manager().load_meta());
    // The list is sorted and has no duplicates. "delta" and "missing" stay because meta.json named
    // them: an absent or removed folder does not take away a listing. "orphan" was empty and
    // unlisted, so it is in neither place.
    const std::vector<std::string> expected{"alpha", "beta", "default", "delta", "gamma", "hidden", "missing"};
    EXPECT_EQ(meta_file(), (dtos::WorkspaceMetaFile{"default", expected}));
    // The state must hold the same list as the file, since other code reads it from there without
    // loading again.
    EXPECT_EQ(app.state().get<state::WorkspaceMetaState>().get_available(), expected);
    EXPECT_FALSE(fs::exists(root / "delta"));
    EXPECT_FALSE(fs::exists(root / "orphan"));
    EXPECT_TRUE(fs::exists(root / "backup"));
}

TEST_F(Workspaces, UnreadableMetadataChangesNothingAndListStillAnswers) {
    write_meta("{not json");
    // Sets the active workspace in the state alone; no folder or metadata entry exists for "Zeta".
    active().set({"Zeta", "Z"});
    // Broken JSON does not make the load fail, and the list in the state stays empty. The answer
    // below is then made up of the active id and "default". Their order also fits a bytewise sort,
    // where a capital Z comes before a small d.
    ASSERT_TRUE(manager().load_meta());
    EXPECT_TRUE(app.state().get<state::WorkspaceMetaState>().get_available().empty());
    EXPECT_EQ(call("list_workspaces"), vk_test::resolved(R"({"result":[{"workspaceId":"Zeta","isActive":true},)"
                                                         R"({"workspaceId":"default","isActive":false}]})"));
}

TEST_F(Workspaces, CreateSeedsTheDefaultFilesAndListsTheWorkspace) {
    // The blanks around the id are trimmed and the one inside is kept, so "  desk 2 " becomes the
    // folder "desk 2". The answer and the metadata carry the trimmed form as well.
    EXPECT_EQ(call("create_workspace", R"({"req":{"workspaceId":"  desk 2 "}})"),
              vk_test::resolved(R"({"result":{"workspaceId":"desk 2","isActive":false}})"));
    // A create writes three files. There is no panels.json yet, which is why the rename test below
    // writes one by hand.
    EXPECT_EQ(entries(root / "desk 2"), (std::set<std::string>{"dockview.json", "window_shell.json", "workspace.json"}));
    auto workspace = file_of<dtos::WorkspaceFile>("desk 2");
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->workspace_id, "desk 2");
    EXPECT_EQ(workspace->name, "Default Workspace");
    EXPECT_EQ(workspace->windows, (std::vector{services::window_services::default_window_file()}));
    auto docks = file_of<dtos::AllWindowsDockviewLayoutFile>("desk 2");
    ASSERT_TRUE(docks);
    ASSERT_EQ(docks->dockview_layouts.size(), 1u);
    // The seeded file has one window, "main", and that window holds nine layouts; the size of 1
    // checked above counts windows, not layouts.
    EXPECT_EQ(docks->dockview_layouts.at("main").layouts.size(), 9u);
    auto shell = file_of<dtos::AllWindowsWindowShellLayoutFile>("desk 2");
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->window_shell_layouts.at("main").snapshot, (dtos::LayoutShellSnapshot{"dashboard", false, true}));
    EXPECT_EQ(meta_file(), (dtos::WorkspaceMetaFile{"default", {"default", "desk 2"}}));
    // Creating a workspace does not switch to it.
    EXPECT_EQ(active().get().id, "default");
}

TEST_F(Workspaces, CreateRefusals) {
    ASSERT_TRUE(call("create_workspace", R"({"req":{"workspaceId":"alpha"}})").kind ==
                vk_test::CallAnswer::Kind::resolved);
    // Neither folder is known to the metadata. "busy" holds a file and must block a create, while
    // "empty" holds nothing and must not.
    temp.write("guest/workspaces/busy/notes.txt", "mine");
    fs::create_directories(root / "empty");
    const std::vector<std::pair<std::string, vk_test::CallAnswer>> cases{
        {R"({"workspaceId":" alpha "})", failed("Workspace 'alpha' already exists")},
        {R"({"workspaceId":"default"})", failed("Workspace 'default' already exists")},
        {R"({"workspaceId":"   "})", failed("Workspace id is required")},
        {R"({"workspaceId":"../up"})",
         failed("Invalid workspace id: the name holds a path separator or control character")},
        {R"({"workspaceId":"backup"})", failed("Invalid workspace id: the name \\\"backup\\\" is reserved")},
        {R"(["empty"])", vk_test::resolved(R"({"result":{"workspaceId":"empty","isActive":false}})")},
    };
    // Each text is placed as the value of "req". The last case passes an array, so the command
    // accepts its arguments by position as well as by name. The trimmed " alpha " must collide
    // with the existing one, and "default" counts as existing although it has no folder here.
    for (const auto& [req, answer] : cases) EXPECT_EQ(call("create_workspace", R"({"req":)" + req + "}"), answer) << req;
    // A folder that holds something is never taken over.
    EXPECT_EQ(call("create_workspace", R"({"req":{"workspaceId":"busy"}})"),
              failed("Workspace 'busy' already exists"));  // the reload lists the non-empty folder
    // The refused create must not have added its seed files next to the one already there.
    EXPECT_EQ(entries(root / "busy"), (std::set<std::string>{"notes.txt"}));
    // Taken from the root, "../up" would be guest/up, so this shows that the refused id made no
    // folder outside the root.
    EXPECT_FALSE(fs::exists(temp.path() / "guest" / "up"));
}

TEST_F(Workspaces, RenameCarriesTheFourFilesOverUnderTheNewId) {
    ASSERT_TRUE(manager().create("alpha"));
    ASSERT_TRUE(manager().create("beta"));
    // The create calls above wrote no panels.json, so this adds the fourth file that a rename has
    // to carry over.
    temp.write("guest/workspaces/alpha/panels.json",
               R"({"workspace_id":"alpha","panel_snapshots":{},"timestamps":{"create_time":"2026-03-14T09:26:53Z"}})");
    // A backup subfolder belongs to the old folder and is not carried over: it is missing from the
    // entries of "omega" below, and "alpha" is gone with it.
    temp.write("guest/workspaces/alpha/backup/2026-03-14T09-26-53_workspace.json", "{}");
    EXPECT_EQ(call("rename_workspace", R"({"req":{"workspaceId":"alpha","newWorkspaceId":"omega"}})"),
              vk_test::resolved(R"({"result":{"workspaceId":"omega","isActive":false}})"));
    EXPECT_FALSE(fs::exists(root / "alpha"));
    EXPECT_EQ(entries(root / "omega"),
              (std::set<std::string>{"dockview.json", "panels.json", "window_shell.json", "workspace.json"}));
    // Every carried file stores the workspace id inside it, so moving the folder alone would leave
    // "alpha" in four places. The display name is separate from the id and stays as it was.
    EXPECT_EQ(file_of<dtos::WorkspaceFile>("omega")->workspace_id, "omega");
    EXPECT_EQ(file_of<dtos::WorkspaceFile>("omega")->name, "Default Workspace");
    EXPECT_EQ(file_of<dtos::AllWindowsDockviewLayoutFile>("omega")->workspace_id, "omega");
    EXPECT_EQ(file_of<dtos::PanelsStateFile>("omega")->workspace_id, "omega");
    EXPECT_EQ(file_of<dtos::AllWindowsWindowShellLayoutFile>("omega")->workspace_id, "omega");
    // The new id keeps the old one's place until the next load sorts the list.
    EXPECT_EQ(meta_file(), (dtos::WorkspaceMetaFile{"default", {"omega", "beta", "default"}}));
    ASSERT_TRUE(manager().load_meta());
    EXPECT_EQ(meta_file(), (dtos::WorkspaceMetaFile{"default", {"beta", "default", "omega"}}));
}

TEST_F(Workspaces, RenameRefusals) {
    ASSERT_TRUE(manager().create("alpha"));
    ASSERT_TRUE(manager().create("beta"));
    // Builds the request from plain ids without escaping, so the ids given here must not contain
    // quotes or backslashes.
    auto rename = [&](const std::string& from, const std::string& to) {
        return call("rename_workspace",
                    R"({"req":{"workspaceId":")" + from + R"(","newWorkspaceId":")" + to + R"("}})");
    };
    EXPECT_EQ(rename("default", "x"), failed("Cannot rename the default workspace"));
    EXPECT_EQ(rename("alpha", "default"), failed("Cannot rename to the default workspace"));
    EXPECT_EQ(rename("alpha", "beta"), failed("Workspace 'beta' already exists"));
    EXPECT_EQ(rename("ghost", "x"), failed("Workspace 'ghost' does not exist"));
    // After trimming, the new id equals the old one. That counts as success and changes nothing,
    // instead of being refused because "alpha" already exists.
    EXPECT_EQ(rename("alpha", " alpha"), vk_test::resolved(R"({"result":{"workspaceId":"alpha","isActive":false}})"));
    // The new id is missing from the request. Only the kind of answer is compared, not its text.
    EXPECT_EQ(call("rename_workspace", R"({"req":{"workspaceId":"alpha"}})").kind,
              vk_test::CallAnswer::Kind::rejected);
    // After the refusals and the rename to its own id, the folder still has its file.
    EXPECT_TRUE(fs::exists(root / "alpha" / "workspace.json"));
}

// The active workspace's open windows are written first, each as it stands and where it
// stacks; the answer and the state follow the new id.
TEST_F(Workspaces, RenameOfTheActiveWorkspaceMovesTheActiveId) {
    ASSERT_TRUE(manager().create("alpha"));
    // The name differs from the "Default Workspace" that create wrote to disk. Finding "Trading
    // desk" in the moved file therefore proves that the state was saved during the rename, not
    // just the old file copied.
    active().set({"alpha", "Trading desk"});
    auto& opener = app.state().get<services::window_services::WindowManager>();
    ASSERT_TRUE(opener.open_window(std::nullopt, "main", "/main", std::nullopt));
    // The stacking value passed in is 0. The file written later must say 2, because "main" was
    // opened first and stacks at 1.
    dtos::WindowFile popup{"popup", "Depth", 40, 60, 420, 820, false, false, 0, false, "/popup?layoutKey=orders"};
    ASSERT_TRUE(opener.open_window(popup, "", std::nullopt, std::nullopt));
    // Changes the window itself and not the record given to open_window. The 45 in the saved file
    // then shows that the rename reads the window's present position and not the 40 it was opened
    // with.
    windows.windows["popup"].x = 45;  // the trader moved it
    EXPECT_EQ(call("rename_workspace", R"({"req":["alpha","omega"]})"),
              vk_test::resolved(R"({"result":{"workspaceId":"omega","isActive":true}})"));
    EXPECT_EQ(active().get(), (state::ActiveWorkspace{"omega", "Trading desk"}));
    auto moved = file_of<dtos::WorkspaceFile>("omega");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->workspace_id, "omega");
    EXPECT_EQ(moved->name, "Trading desk");
    // Turns the opening record into the expected one: x goes from 40 to 45 and the stacking value
    // from 0 to 2. The other fields must come back unchanged.
    popup.x = 45;
    popup.z_index = 2;
    const dtos::WindowFile main{"main", "main", 360, 140, 1200, 800, true, false, 1, false, "/main"};
    EXPECT_EQ(moved->windows, (std::vector{main, popup}));
    // Setting the state above did not write meta.json, so the file said "default" until the rename
    // of the active workspace put the new id there.
    EXPECT_EQ(meta_file().last_active, "omega");
}

// What the pages saved last reaches the new folder, and the reloaded pages read it back.
TEST_F(Workspaces, RenameOfTheActiveWorkspaceCarriesItsCachesAlong) {
    ASSERT_TRUE(manager().create("alpha"));
    active().set({"alpha", "Default Workspace"});
    auto& shells = app.state().get<services::window_services::WindowShellManager>();
    // Differs in all three fields from the seeded snapshot of "dashboard", false and true, so it
    // cannot be mistaken for the default file that create wrote.
    const dtos::LayoutShellSnapshot saved{"trades", true, false};
    ASSERT_TRUE(shells.update_shell_in_cache({"main", "alpha", {saved}}));
    ASSERT_TRUE(app.state().get<services::general_services::DockviewManager>().update_layout_in_cache(
        {"popup", "alpha", domain::workspace_dm::DockviewSingleLayoutDto{{"orders", "kept"}}, std::nullopt, std::nullopt}));
    auto& panels = app.state().get<services::general_services::PanelStateManager>();
    // Window "popup", layout "orders" and panel "p1" together form the key "popup:orders:p1" under
    // which the panel is looked up in the file below.
    ASSERT_TRUE(panels.update_panel_ui_state_in_cache(
        {"popup", "alpha", "orders", "p1", std::nullopt, domain::workspace_dm::PanelUiStateDto{{"grid", {}, {}}}, false}));
    // Called on the manager rather than through the command table. The cached shell and panel
    // state have to reach the files of "omega", and the caches must still answer afterwards.
    ASSERT_TRUE(manager().rename("alpha", "omega"));
    EXPECT_EQ(file_of<dtos::PanelsStateFile>("omega")->panel_snapshots.count("popup:orders:p1"), 1u);
    EXPECT_TRUE(panels.get_panel_state_from_cache("popup"));
    auto moved = file_of<dtos::AllWindowsWindowShellLayoutFile>("omega");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->workspace_id, "omega");
    EXPECT_EQ(moved->window_shell_layouts.at("main").snapshot, saved);
    EXPECT_EQ(shells.get_shell_from_cache("main"), saved);
    // The caches now belong to "omega": an update that names the new id is accepted and replaces
    // the carried snapshot.
    ASSERT_TRUE(shells.update_shell_in_cache({"main", "omega", {{"orders", false, true}}}));
    EXPECT_EQ(shells.get_shell_from_cache("main"), (dtos::LayoutShellSnapshot{"orders", false, true}));
    auto layouts = app.state().get<services::general_services::DockviewManager>().get_layout_from_cache(
        {"popup", "orders"});
    ASSERT_TRUE(layouts);
    // The text "kept" went in under "alpha" and comes out after the rename, so the layout cache
    // was not replaced by the seeded defaults.
    EXPECT_EQ(*layouts, (domain::workspace_dm::DockviewSingleLayoutDto{{"orders", "kept"}}));
}

TEST_F(Workspaces, RenameOfAListedWorkspaceWithoutFolderChangesOnlyTheMetadata) {
    // "alpha" is the last active id in the file but not the active workspace in the state. The
    // answer therefore says isActive false while last_active still moves on to "omega". The
    // command reads this file itself, as no load_meta() is called here.
    write_meta(R"({"last_active":"alpha","available":["alpha","default"]})");
    EXPECT_EQ(call("rename_workspace", R"({"req":["alpha","omega"]})"),
              vk_test::resolved(R"({"result":{"workspaceId":"omega","isActive":false}})"));
    EXPECT_EQ(meta_file(), (dtos::WorkspaceMetaFile{"omega", {"omega", "default"}}));
    // A workspace without a folder does not gain one by being renamed.
    EXPECT_FALSE(fs::exists(root / "omega"));
}

TEST_F(Workspaces, DeleteRemovesTheFolderThenTheListing) {
    ASSERT_TRUE(manager().create("alpha"));
    ASSERT_TRUE(manager().persist_last_active("alpha"));
    // Adds "listed", an id without a folder, so that deleting it can be tested as well; it
    // succeeds and needs nothing on disk.
    write_meta(R"({"last_active":"alpha","available":["alpha","default","listed"]})");
    EXPECT_EQ(call("delete_workspace", R"({"req":{"workspaceId":"alpha"}})"), vk_test::resolved(R"({"result":null})"));
    EXPECT_FALSE(fs::exists(root / "alpha"));
    // Deleting the last active workspace sets last_active back to "default", so the metadata does
    // not point to an id that is gone.
    EXPECT_EQ(meta_file(), (dtos::WorkspaceMetaFile{"default", {"default", "listed"}}));
    EXPECT_EQ(call("delete_workspace", R"({"req":{"workspaceId":"listed"}})"), vk_test::resolved(R"({"result":null})"));
    EXPECT_EQ(call("delete_workspace", R"({"req":{"workspaceId":"default"}})"),
              failed("Cannot delete the default workspace"));
    EXPECT_EQ(call("delete_workspace", R"({"req":{"workspaceId":"ghost"}})"),
              failed("Workspace 'ghost' does not exist"));
    ASSERT_TRUE(manager().create("beta"));
    // Makes "beta" active in the state, which is what the refusal goes by. Its folder must be left
    // whole.
    active().set({"beta", "Default Workspace"});
    EXPECT_EQ(call("delete_workspace", R"({"req":{"workspaceId":"beta"}})"),
              failed("Cannot delete the active workspace. Switch first."));
    EXPECT_TRUE(fs::exists(root / "beta" / "workspace.json"));
}

TEST_F(Workspaces, LoadFromRepoSeedsMissingFilesAndKeepsTheFolderId) {
    // The folder starts with this one file, and its list of layouts is empty. That is a stored
    // value and must survive, whereas the files that are absent are filled in with defaults.
    temp.write("guest/workspaces/alpha/dockview.json",
               R"({"workspace_id":"alpha","dockview_layouts":{},"timestamps":{"create_time":"2026-03-14T09:26:53Z"}})");
    auto alpha = manager().load_from_repo("alpha");
    ASSERT_TRUE(alpha);
    EXPECT_EQ(active().get(), (state::ActiveWorkspace{"alpha", "Default Workspace"}));
    EXPECT_TRUE(file_of<dtos::AllWindowsDockviewLayoutFile>("alpha")->dockview_layouts.empty()) << "kept";
    EXPECT_TRUE(fs::exists(root / "alpha" / "window_shell.json"));
    // Loading also adds the workspace to the list and records it as the last active one.
    EXPECT_EQ(meta_file(), (dtos::WorkspaceMetaFile{"alpha", {"alpha", "default"}}));

    // A workspace.json copied from another folder names that folder's id; the folder wins.
    temp.write("guest/workspaces/copy/workspace.json",
               R"({"workspace_id":"alpha","name":"Copied","windows":[],"timestamps":{"create_time":"2026-03-14T09:26:53Z"}})");
    auto copy = manager().load_from_repo("copy");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->workspace_id, "copy");
    EXPECT_EQ(active().get(), (state::ActiveWorkspace{"copy", "Copied"}));
    // The save must go to the folder of "copy". Had the id inside the file won, it would have gone
    // to "alpha" and changed that name to "Copied", which the last check rules out.
    ASSERT_TRUE(manager().persist_to_repo());
    EXPECT_EQ(file_of<dtos::WorkspaceFile>("copy")->workspace_id, "copy");
    EXPECT_EQ(file_of<dtos::WorkspaceFile>("alpha")->name, "Default Workspace");
}

TEST(WorkspaceDefaults, SinglePanelLayoutText) {
    // The first argument becomes the panel id and the view name, the second the content component
    // and the third the title. The whole text is compared, so the order of the keys counts too.
    // The root is horizontal, so its single leaf has the full width of 1720 as its size, while the
    // branch has the height of 940.
    EXPECT_EQ(json::write_text(services::window_services::build_single_panel_layout("dashboard", "watchlist", "Watchlist")),
              R"({"activeGroup":"1","grid":{"height":940,"orientation":"HORIZONTAL","root":{"data":[{"data":)"
              R"({"activeView":"dashboard","id":"1","views":["dashboard"]},"size":1720,"type":"leaf"}],)"
              R"("size":940,"type":"branch"},"width":1720},"panels":{"dashboard":{"contentComponent":"watchlist",)"
              R"("id":"dashboard","tabComponent":"EditableTab","title":"Watchlist"}}})");
}

TEST_F(Workspaces, ResetAllBackupIsRestoredOverThePartialFolder) {
    temp.write("guest/workspaces/half/workspace.json", "{}");
    // Without a backup folder the call still succeeds, but the partial root is removed and nothing
    // takes its place.
    ASSERT_TRUE(WorkspaceManager::restore_reset_all_backup(root, temp.path() / "none"));
    EXPECT_FALSE(fs::exists(root));
    temp.write("guest/workspaces/half/workspace.json", "{}");
    // The content is not JSON, so a successful restore does not depend on the files being readable
    // as workspaces.
    temp.write("guest/saved/alpha/workspace.json", "whole");
    ASSERT_TRUE(WorkspaceManager::restore_reset_all_backup(root, temp.path() / "guest" / "saved"));
    // "half" must be gone: the backup replaces the root and is not merged into it. The backup
    // folder is used up in the process.
    EXPECT_EQ(entries(root), (std::set<std::string>{"alpha"}));
    EXPECT_FALSE(fs::exists(temp.path() / "guest" / "saved"));
}

// Only the window's own panels, keyed as its page looks them up, states as stored.
TEST(WorkspaceDefaults, PanelStateContextOfOneWindow) {
    dtos::PanelsStateFile file{"default", {}, {}};
    dtos::PanelUiState ui{"grid", json::JsonValue(true), std::nullopt};
    // The fields are the window, the layout key, the panel id, the component name and the state.
    // The four entries cover a ui state, a data state without content, no state at all, and
    // another window.
    file.panel_snapshots["main:orders:p1"] = {"main", "orders", "p1", "orders", {ui, std::nullopt}};
    file.panel_snapshots["main::p2"] = {"main", "", "p2", "watchlist", {std::nullopt, dtos::PanelDataState{}}};
    // The stored key does not match the fields. The result uses "main::p3", built from window,
    // layout key and panel id, where an empty layout key leaves two colons side by side.
    file.panel_snapshots["odd key"] = {"main", "", "p3", "p3", {}};
    file.panel_snapshots["popup::p1"] = {"popup", "", "p1", "p1", {}};
    using services::window_services::panel_state_context_for_window;
    auto context = panel_state_context_for_window(file, "main");
    ASSERT_TRUE(context);
    // Empty parts are left out instead of written as null: "p2" and "p3" have no dockviewKey, and
    // "p3" has no panelState.
    EXPECT_EQ(json::write_text(*context),
              R"({"main::p2":{"componentName":"watchlist","panelId":"p2","panelState":{"data":{}}},)"
              R"("main::p3":{"componentName":"p3","panelId":"p3"},)"
              R"("main:orders:p1":{"componentName":"orders","dockviewKey":"orders","panelId":"p1",)"
              R"("panelState":{"ui":{"type":"grid","view":true}}}})");
    // A window without panels yields no value at all, not an empty object.
    EXPECT_FALSE(panel_state_context_for_window(file, "other"));
}

// A restored window's page gets its own stored layouts, panels and shell, and nothing of
// what the workspace stores for other windows.
TEST(WorkspaceDefaults, RestoredWindowContext) {
    using services::window_services::restored_window_context;
    const auto layouts = services::window_services::default_dockview_file("desk");
    dtos::PanelsStateFile panels{"desk", {}, {}};
    panels.panel_snapshots["main::p"] = {"main", "", "p", "watchlist", {}};
    const auto shells = services::window_services::default_window_shell_file("desk");

    const auto main = restored_window_context("desk", "main", layouts, panels, shells);
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.workspace_id, "desk");
    ASSERT_TRUE(main.dockview_layouts);
    // Both sides go through write_text, so the JSON value in the context is compared with the
    // stored layouts by content.
    EXPECT_EQ(json::write_text(*main.dockview_layouts), json::write_text(json::write_value(layouts.dockview_layouts.at("main").layouts)));
    EXPECT_EQ(json::write_text(*main.panel_state_map), R"({"main::p":{"componentName":"watchlist","panelId":"p"}})");
    EXPECT_EQ(json::write_text(*main.window_shell_layout), R"({"activeMenu":"dashboard","collapsed":false,"showSidebar":true})");
    EXPECT_FALSE(main.dockview_panels);
    EXPECT_FALSE(main.parent_window);

    const auto popup = restored_window_context("desk", "popup", layouts, panels, shells);
    // The files exist but hold nothing for "popup". The four stored parts are written as null,
    // while an unset parent window does not appear in the text.
    EXPECT_EQ(json::write_text(popup), R"({"label":"popup","workspaceId":"desk","dockviewLayouts":null,)"
                                       R"("dockviewPanels":null,"panelStateMap":null,"windowShellLayout":null})");
    // Absent files lead to the same unset parts as files without an entry for the window.
    const auto bare = restored_window_context("desk", "main", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(bare.dockview_layouts || bare.panel_state_map || bare.window_shell_layout);
}

}  // namespace
