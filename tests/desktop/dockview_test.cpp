// The dock-layout cache through the command table as the docking screens call it, and its
// key-by-key merge into dockview.json for the open windows, on a real temporary folder.

#include <gtest/gtest.h>

#include "desktop/infra/persistence/persistence.hpp"
#include "desktop/services/general_services/dockview_manager.hpp"
#include "tests/desktop/command_table_test.hpp"
#include "tests/desktop/fake_open_windows.hpp"

namespace {

using namespace vozira_kelvo;
namespace dtos = infra::persistence::dtos;
namespace fs = std::filesystem;
namespace json = vozira_shared::json;
using services::general_services::DockviewFile;
using services::general_services::DockviewManager;

// A fixed past moment put into the files built below, so a test can tell a time written by a flush
// from the one already stored. The parse result is dereferenced unchecked, so the text must stay
// valid RFC 3339.
const auto earlier = *vozira_shared::utils::parse_rfc3339("2026-03-14T09:26:53Z");

class DockLayouts : public vk_test::CommandTableTest {
protected:
    // Pastes its arguments into the request unescaped: layouts must already be JSON text, and
    // label and workspace must hold no quotes or backslashes. It sends no page id or number, so
    // these saves are the unnumbered kind.
    vk_test::CallAnswer save(const std::string& label, const std::string& workspace, const std::string& layouts) {
        return call("update_dockview_layout", R"({"layoutDto":{"label":")" + label + R"(","workspaceId":")" +
                                                  workspace + R"(","dockviewLayouts":)" + layouts + "}}");
    }
    vk_test::CallAnswer read(const std::string& label, const std::string& key) {
        return call("get_window_dockview_layout_for_key",
                    R"({"req":{"windowLabel":")" + label + R"(","layoutKey":")" + key + R"("}})");
    }
    fs::path file_path() { return temp.path() / "guest" / "workspaces" / "default" / "dockview.json"; }
    // The ASSERT leaves only this helper when the write fails; the calling test is marked failed
    // but runs on.
    void store(const DockviewFile& file) { ASSERT_TRUE(infra::persistence::persist_to_file(file_path(), file)); }
    // Loads from disk on each call, so it shows what the last flush left. The result has two
    // layers, the load's success and the file's presence; if either is lacking, the test fails
    // here and gets an empty file instead of a bad dereference.
    DockviewFile stored() {
        auto loaded = infra::persistence::load_from_file<DockviewFile>(file_path());
        EXPECT_TRUE(loaded && *loaded);
        return loaded && *loaded ? **loaded : DockviewFile{};
    }
    // Gives each window a label equal to its map key, which the hydration test later breaks on
    // purpose.
    static DockviewFile file(const std::string& id, std::map<std::string, state::DockLayouts> windows) {
        DockviewFile f{id, {}, {earlier}};
        for (auto& [label, layouts] : windows) f.dockview_layouts.emplace(label, dtos::DockviewLayout{label, layouts});
        return f;
    }
    static state::DockLayouts layouts(std::initializer_list<std::pair<const std::string, json::JsonValue>> members) {
        return state::DockLayouts(members);
    }

    // Declared before the flusher, which receives it at construction; members are initialised in
    // declaration order.
    vk_test::FakeOpenWindows windows;
    // Built on the app's own state objects, so a save made through the command table is what this
    // manager flushes, and what it hydrates is what the read command finds.
    DockviewManager flusher{app.state().get<state::DockviewState>(), app.state().get<state::WorkspaceState>(),
                            app.state().get<state::SessionState>(), app.paths(), windows};
    const vk_test::CallAnswer null_result = vk_test::resolved(R"({"result":null})");
};

TEST_F(DockLayouts, SavesMergeByKeyAndReadsFallBackToTheFile) {
    store(file("default", {{"main", layouts({{"orders", "from file"}, {"trades", "file trades"}})}}));
    // The null is a cached value, not a missing key: the read below answers {"dashboard":null},
    // whereas an unknown key answers a bare null.
    EXPECT_EQ(save("main", "default", R"({"orders":{"v":1},"dashboard":null})"), null_result);
    EXPECT_EQ(save("main", "default", R"({"orders":{"v":2}})"), null_result);
    // The second save replaced orders alone and left dashboard cached. The cached value also wins
    // over "from file".
    EXPECT_EQ(read("main", "orders"), vk_test::resolved(R"({"result":{"orders":{"v":2}}})"));
    EXPECT_EQ(read("main", "dashboard"), vk_test::resolved(R"({"result":{"dashboard":null}})"));
    // No save named trades, so this value can only come from the stored file.
    EXPECT_EQ(read("main", "trades"), vk_test::resolved(R"({"result":{"trades":"file trades"}})"));
    EXPECT_EQ(read("main", "nowhere"), null_result);
    EXPECT_EQ(read("popup", "orders"), null_result);
}

// Saves of one page carry its page id and a rising number; one that reaches the cache after a
// later-made save of the same page and key is dropped, other keys and other page loads are not.
TEST_F(DockLayouts, AnOlderSaveOfAPageNeverReplacesANewerOne) {
    const auto numbered = [&](const std::string& page, int seq, const std::string& layouts) {
        return call("update_dockview_layout", R"({"layoutDto":{"label":"main","workspaceId":"default","dockviewLayouts":)" +
                                                  layouts + R"(,"pageId":")" + page + R"(","saveSeq":)" +
                                                  std::to_string(seq) + "}}");
    };
    EXPECT_EQ(numbered("page-a", 2, R"({"orders":"second","trades":"second"})"), null_result);
    // Order is kept per key: orders already has number 2 from this page, so 1 is dropped, but
    // dashboard has none yet and is stored from the very same save.
    EXPECT_EQ(numbered("page-a", 1, R"({"orders":"first","dashboard":"first"})"), null_result);
    // An equal number counts as old too, so trades stays "second".
    EXPECT_EQ(numbered("page-a", 2, R"({"trades":"again"})"), null_result);
    EXPECT_EQ(read("main", "orders"), vk_test::resolved(R"({"result":{"orders":"second"}})"));
    EXPECT_EQ(read("main", "dashboard"), vk_test::resolved(R"({"result":{"dashboard":"first"}})"));
    EXPECT_EQ(read("main", "trades"), vk_test::resolved(R"({"result":{"trades":"second"}})"));
    // A reloaded page counts from the start again; an unnumbered save is stored as it comes.
    EXPECT_EQ(numbered("page-b", 1, R"({"orders":"reloaded"})"), null_result);
    EXPECT_EQ(read("main", "orders"), vk_test::resolved(R"({"result":{"orders":"reloaded"}})"));
    EXPECT_EQ(save("main", "default", R"({"orders":"unnumbered"})"), null_result);
    EXPECT_EQ(read("main", "orders"), vk_test::resolved(R"({"result":{"orders":"unnumbered"}})"));
    // The unnumbered save did not wipe the number kept for page-b: 1 is still not above 1, so this
    // one is dropped.
    EXPECT_EQ(numbered("page-b", 1, R"({"orders":"late"})"), null_result);
    EXPECT_EQ(read("main", "orders"), vk_test::resolved(R"({"result":{"orders":"unnumbered"}})"));
}

TEST_F(DockLayouts, AStaleSaveIsDroppedAndAnEmptyOneOnlyMakesTheWindowKnown) {
    // A save for a workspace other than the active one is answered like a good one, so the caller
    // sees no error; only the read shows that nothing was kept.
    EXPECT_EQ(save("main", "other", R"({"orders":1})"), null_result);
    EXPECT_EQ(read("main", "orders"), null_result);
    // The array form gives the members by position, here label, workspace and layouts; the page id
    // and number at the end may be left out.
    EXPECT_EQ(call("update_dockview_layout", R"({"layoutDto":["main","default",null]})"), null_result);
    // The window is known with no layouts, so the flush is not skipped: nothing is open,
    // so the file is written without windows.
    ASSERT_TRUE(flusher.persist_all_from_cache());
    EXPECT_EQ(stored().workspace_id, "default");
    EXPECT_TRUE(stored().dockview_layouts.empty());
}

TEST_F(DockLayouts, AFileThatCannotBeReadFailsTheReadEvenWhenCached) {
    EXPECT_EQ(save("main", "default", R"({"orders":1})"), null_result);
    // These two bytes can't begin JSON text, so the file exists but fails to load, which is a
    // different case from a missing file.
    temp.write("guest/workspaces/default/dockview.json", "\xff\xfe");
    auto answer = read("main", "orders");
    EXPECT_EQ(answer.kind, vk_test::CallAnswer::Kind::rejected);
    EXPECT_NE(answer.json.find(R"("errorCode":"PV0005")"), std::string::npos) << answer.json;
    // The flush merges into the stored file, so it reports failure when that file can't be loaded.
    EXPECT_FALSE(flusher.persist_all_from_cache());
}

TEST_F(DockLayouts, RequestsThatDoNotReadAreRefused) {
    // One element is too few for the two-member request, three are too many, and the object form
    // must name both members.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"req":["main"]})", "struct DockviewLayoutStateRequest with 2 elements"},
        {R"({"req":["main","orders","x"]})", "fewer elements in array"},
        {R"({"req":{"windowLabel":"main"}})", "missing field `layoutKey`"},
    };
    for (const auto& [args, expected] : cases) {
        auto answer = call("get_window_dockview_layout_for_key", args);
        EXPECT_EQ(answer.kind, vk_test::CallAnswer::Kind::rejected) << args;
        EXPECT_NE(answer.json.find(expected), std::string::npos) << answer.json;
    }
    auto answer = call("update_dockview_layout", R"({"layoutDto":["main"]})");
    EXPECT_NE(answer.json.find("struct DockviewLayoutDto with 5 elements"), std::string::npos) << answer.json;
}

TEST_F(DockLayouts, AFlushWithNothingCachedLeavesTheFileAlone) {
    // No window is open, so a flush that did run would drop "closed"; finding it intact proves the
    // early exit. The number is unsigned 64-bit to compare equal with what the parser yields.
    const auto before = file("default", {{"closed", layouts({{"orders", std::uint64_t{1}}})}});
    store(before);
    ASSERT_TRUE(flusher.persist_all_from_cache());
    EXPECT_EQ(stored(), before);
}

// Open windows keep the file's keys the cache lacks, take the cache's for the rest; closed
// windows leave the file; the file's workspace id stays as it was.
TEST_F(DockLayouts, AFlushMergesTheOpenWindowsKeyByKey) {
    // The stored id differs from the active workspace, "default", so the check below can tell a
    // kept id from a rewritten one.
    store(file("stored-id", {{"main", layouts({{"orders", "old"}, {"trades", "kept"}})},
                             {"closed", layouts({{"orders", "gone"}})},
                             {"idle", layouts({{"orders", "idle kept"}})}}));
    // "bare" is open but has layouts in neither the file nor the cache, so it gets no entry at
    // all; "closed" is left out here and goes even though it is cached.
    for (auto label : {"main", "idle", "fresh", "bare"}) windows.show(label);
    EXPECT_EQ(save("main", "default", R"({"orders":"new"})"), null_result);
    EXPECT_EQ(save("fresh", "default", R"({"dashboard":"first"})"), null_result);
    EXPECT_EQ(save("closed", "default", R"({"orders":"cached only"})"), null_result);
    ASSERT_TRUE(flusher.persist_all_from_cache());
    const auto written = stored();
    EXPECT_EQ(written.workspace_id, "stored-id");
    // The stored create time does not survive a flush, unlike the workspace id.
    EXPECT_NE(written.timestamps.create_time, earlier);
    // The helper serves only to build the expected windows; its empty id and its time take no part
    // in the comparison.
    EXPECT_EQ(written.dockview_layouts,
              file("", {{"main", layouts({{"orders", "new"}, {"trades", "kept"}})},
                        {"idle", layouts({{"orders", "idle kept"}})},
                        {"fresh", layouts({{"dashboard", "first"}})}})
                  .dockview_layouts);
}

TEST_F(DockLayouts, AFlushWithoutAFileCreatesItForTheActiveWorkspace) {
    windows.show("main");
    EXPECT_EQ(save("main", "default", R"({"orders":1})"), null_result);
    ASSERT_TRUE(flusher.persist_all_from_cache());
    // With no stored id to keep, the flush takes the active workspace's.
    EXPECT_EQ(stored().workspace_id, "default");
    EXPECT_EQ(stored().dockview_layouts.at("main").layouts, layouts({{"orders", std::uint64_t{1}}}));
}

TEST_F(DockLayouts, HydrationFilesWindowsByTheirKeysUnderTheFilesWorkspace) {
    auto hydrated = file("default", {{"main", layouts({{"orders", "hydrated"}})}});
    // The label inside now disagrees with the map key; the read under "main" shows that the key
    // decides.
    hydrated.dockview_layouts.at("main").label = "inner";
    // Hydration replaces what is cached for the workspace instead of merging into it, so this
    // entry is gone when popup is read below.
    EXPECT_EQ(save("popup", "default", R"({"orders":"memory only"})"), null_result);
    flusher.hydrate_cache_from_file(hydrated);
    // This has the same window and key but belongs to another workspace, so it must not disturb
    // the value read for the active one.
    flusher.hydrate_cache_from_file(file("other", {{"main", layouts({{"orders", "other"}})}}));
    EXPECT_EQ(read("main", "orders"), vk_test::resolved(R"({"result":{"orders":"hydrated"}})"));
    EXPECT_EQ(read("popup", "orders"), null_result);
    // Nothing was stored on disk in this test, so once the cache is empty the read has no file to
    // fall back to.
    flusher.clear_cache();
    EXPECT_EQ(read("main", "orders"), null_result);
}

}  // namespace
