// The window-shell cache through the command table as the pages call it, and its flush to
// and hydration from window_shell.json on a real temporary configuration folder.

#include <gtest/gtest.h>

#include "desktop/infra/persistence/persistence.hpp"
#include "desktop/services/window_services/window_shell_manager.hpp"
#include "tests/desktop/command_table_test.hpp"

namespace {

using namespace vozira_kelvo;
namespace dtos = infra::persistence::dtos;
namespace fs = std::filesystem;
using services::window_services::WindowShellManager;

// A fixed past time for the seeded files. A flush stamps a new create_time, so comparing with this
// value tells a rewritten file from one left as it was.
const std::string earlier = "2026-03-14T09:26:53Z";

// Tests reach the same WindowShellManager two ways: through the commands, as a page would, and
// directly with shells() for what no command here does, such as hydrating or flushing.
class WindowShells : public vk_test::CommandTableTest {
protected:
    WindowShellManager& shells() { return app.state().get<WindowShellManager>(); }
    // Tests that never call this run with "default" as the active workspace, which is why they
    // save under that id.
    void activate(const std::string& id) { app.state().get<state::WorkspaceState>().set({id, "Desk"}); }

    // The snapshot goes in as raw JSON, so a test can pass an object, an array or a malformed
    // value. Label and workspace are put between quotes unescaped and must hold no quotes or
    // backslashes.
    vk_test::CallAnswer save(const std::string& label, const std::string& workspace, const std::string& snapshot) {
        return call("update_window_shell_state", R"({"req":{"windowLabel":")" + label + R"(","workspaceId":")" +
                                                     workspace + R"(","snapshot":)" + snapshot + "}}");
    }
    vk_test::CallAnswer read(const std::string& label) {
        return call("get_current_window_shell_state", R"({"req":{"windowLabel":")" + label + R"("}})");
    }
    fs::path file_of(const std::string& id) { return temp.path() / "guest" / "workspaces" / id / "window_shell.json"; }
    // A failed read is recorded as a test failure and then looks like an empty result, so callers
    // still check the optional before using it.
    std::optional<dtos::AllWindowsWindowShellLayoutFile> load(const std::string& id) {
        auto loaded = infra::persistence::load_from_file<dtos::AllWindowsWindowShellLayoutFile>(file_of(id));
        EXPECT_TRUE(loaded);
        return loaded ? *loaded : std::nullopt;
    }
    static dtos::AllWindowsWindowShellLayoutFile file(const std::string& id,
                                                      std::map<std::string, dtos::WindowShellLayout> layouts) {
        return {id, std::move(layouts), {*vozira_shared::utils::parse_rfc3339(earlier)}};
    }

    // An accepted save, a dropped save and a read that finds nothing all answer this, so a test
    // needs a second check to tell them apart.
    const vk_test::CallAnswer null_result = vk_test::resolved(R"({"result":null})");
};

TEST_F(WindowShells, ASaveIsWhatTheWindowReadsBackAndTheFileIsNeverConsulted) {
    // The file holds a layout for "popup" that is never put in the cache. If reading fell back to
    // the file, the read of "popup" below would return it instead of null.
    infra::persistence::persist_to_file(file_of("default"),
                                        file("default", {{"popup", {"popup", {"orders", true, false}}}}));
    EXPECT_EQ(save("main", "default", R"({"activeMenu":"orders","collapsed":true,"showSidebar":false})"), null_result);
    EXPECT_EQ(read("main"), vk_test::resolved(R"({"result":{"activeMenu":"orders","collapsed":true,"showSidebar":false}})"));
    // activeMenu is left out here and reads back as null, not as the earlier "orders": a save
    // replaces the whole snapshot and merges nothing.
    EXPECT_EQ(save("main", "default", R"({"collapsed":false,"showSidebar":true})"), null_result);
    EXPECT_EQ(read("main"), vk_test::resolved(R"({"result":{"activeMenu":null,"collapsed":false,"showSidebar":true}})"));
    EXPECT_EQ(read("popup"), null_result);
    // Each of the three reads logs one line, the one that finds nothing included, and the saves
    // log none. The match is exact, so any change of wording or field order shows up here.
    EXPECT_EQ(console.str(),
              "[WindowShellCache] 🪟 Retrieved snapshot for window main: Some(WindowShellSnapshotDto { active_menu: "
              "Some(\"orders\"), collapsed: true, show_sidebar: false })\n"
              "[WindowShellCache] 🪟 Retrieved snapshot for window main: Some(WindowShellSnapshotDto { active_menu: "
              "None, collapsed: false, show_sidebar: true })\n"
              "[WindowShellCache] 🪟 Retrieved snapshot for window popup: None\n");
}

TEST_F(WindowShells, ASaveFromAnotherWorkspaceIsDropped) {
    activate("alpha");
    // The save names "default" while "alpha" is active. The page gets the same null as for a
    // stored save, so only the cache shows that it was dropped.
    EXPECT_EQ(save("main", "default", R"({"activeMenu":"orders","collapsed":true,"showSidebar":false})"), null_result);
    EXPECT_EQ(read("main"), null_result);
    EXPECT_FALSE(shells().get_shell_from_cache("main"));
}

TEST_F(WindowShells, RequestsThatDoNotReadAreRefusedBeforeTheCache) {
    // A snapshot may also be an array with its fields in order. Two elements are too few and four
    // too many for its three fields. The object lacks activeMenu as well, but only showSidebar is
    // reported, since activeMenu may be absent.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"([null,true])", "struct WindowShellSnapshotDto with 3 elements"},
        {R"([null,true,true,1])", "fewer elements in array"},
        {R"({"collapsed":true})", "missing field `showSidebar`"},
    };
    for (const auto& [snapshot, expected] : cases) {
        auto answer = save("main", "default", snapshot);
        EXPECT_EQ(answer.kind, vk_test::CallAnswer::Kind::rejected) << snapshot;
        EXPECT_NE(answer.json.find(expected), std::string::npos) << answer.json;
    }
    // The request itself may be an array too: label, workspace, then the snapshot. The cache is
    // checked because the null answer alone would not prove the save was stored.
    EXPECT_EQ(call("update_window_shell_state", R"({"req":["main","default",[null,true,false]]})"), null_result);
    EXPECT_TRUE(shells().get_shell_from_cache("main"));
}

TEST_F(WindowShells, AFlushWithNothingCachedLeavesTheFileAlone) {
    const auto stored = file("default", {{"main", {"main", {"orders", true, false}}}});
    ASSERT_TRUE(infra::persistence::persist_to_file(file_of("default"), stored));
    ASSERT_TRUE(shells().persist_all_from_cache());
    // The comparison includes the timestamps, so even a rewrite with the same layouts would fail.
    EXPECT_EQ(load("default"), stored);
}

// A hydrated workspace is written back whole: windows not saved since keep their snapshot,
// every member is named by its key, and the active id is the file's workspace id.
TEST_F(WindowShells, AFlushReplacesTheFileWithTheActiveWorkspacesCachedWindows) {
    // The second layout sits under the key "popup-1" but carries the label "renamed", to show
    // which of the two the flush writes.
    shells().hydrate_cache_from_file(file("default", {{"main", {"main", {"dashboard", false, true}}},
                                                      {"popup-1", {"renamed", {std::nullopt, true, true}}}}));
    // The same label in another workspace: this snapshot must neither replace the one for
    // "default" nor end up in its file.
    shells().hydrate_cache_from_file(file("other", {{"main", {"main", {"orders", false, false}}}}));
    // "gone" is in the file but not in the cache. Its absence after the flush shows that the file
    // is replaced, not merged.
    ASSERT_TRUE(infra::persistence::persist_to_file(file_of("default"),
                                                    file("default", {{"gone", {"gone", {"x", false, false}}}})));
    EXPECT_EQ(save("main", "default", R"({"activeMenu":"trades","collapsed":true,"showSidebar":true})"), null_result);
    ASSERT_TRUE(shells().persist_all_from_cache());
    auto written = load("default");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->workspace_id, "default");
    EXPECT_NE(written->timestamps.create_time, *vozira_shared::utils::parse_rfc3339(earlier));
    // "main" has the saved snapshot, while "popup-1" keeps its hydrated one and now has its key as
    // label in place of "renamed".
    EXPECT_EQ(written->window_shell_layouts,
              (std::map<std::string, dtos::WindowShellLayout>{{"main", {"main", {"trades", true, true}}},
                                                               {"popup-1", {"popup-1", {std::nullopt, true, true}}}}));
    // "other" is cached too, but a flush writes only the active workspace.
    EXPECT_FALSE(fs::exists(file_of("other")));
    shells().empty_cache();
    EXPECT_EQ(read("main"), null_result);
}

TEST_F(WindowShells, LoadReadsTheActiveWorkspacesFile) {
    activate("alpha");
    // A workspace without a file is a success holding nothing, not an error, hence the two
    // separate checks.
    auto none = shells().load_from_repo();
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    const auto stored = file("alpha", {{"main", {"main", {"orders", true, false}}}});
    ASSERT_TRUE(infra::persistence::persist_to_file(file_of("alpha"), stored));
    EXPECT_EQ(shells().load_from_repo().value(), stored);
}

}  // namespace
