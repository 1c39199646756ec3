// State files on a real temporary folder: their exact text, modes, backups and pruning,
// the fallback to the newest backup, the strict reader's refusals and an interrupted save.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "desktop/infra/persistence/app_paths.hpp"
#include "desktop/infra/persistence/general_repo/workspace_repos.hpp"
#include "desktop/infra/persistence/persistence.hpp"
#include "tests/desktop/temp_folder.hpp"

namespace {

using namespace vozira_kelvo::infra::persistence;
using dtos::WorkspaceMetaFile;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, so texts compare exactly. A file that can't be
// opened reads as an empty string, the same as an empty file.
std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps only the nine permission bits. If stat fails, the zeroed struct gives mode 0, which
// matches neither 0600 nor 0700, so the comparison fails.
mode_t mode_of(const fs::path& p) {
    struct stat info {};
    ::stat(p.c_str(), &info);
    return info.st_mode & 0777;
}

// Sets the modification time of `file` to `seconds` after the epoch.
void set_mtime(const fs::path& file, long seconds) {
    // The two entries are access and modification time, in that order. A failed ASSERT here leaves
    // only this helper: the calling test is marked as failed but runs on.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

const WorkspaceMetaFile meta{"main", {"main", "desk"}};
// The exact text of `meta`: two spaces per level, members in this order, no newline at the end.
// Tests also use it as file content and to recognise a copy, so it has to change together with
// `meta`.
const std::string meta_text =
    "{\n  \"last_active\": \"main\",\n  \"available\": [\n    \"main\",\n    \"desk\"\n  ]\n}";

// GoogleTest builds a new fixture object for each test, so no state file or backup carries over
// from one test to the next.
class StateFileTest : public ::testing::Test {
protected:
    // Must stay the first member: the two paths below are initialised from it, in declaration
    // order.
    vk_test::TempFolder temp;
    // Only a path is built here; neither the file nor its folders exist until a test writes them.
    // That is why the first save also has to make the parent folder.
    fs::path file = temp.path() / "user" / "workspaces" / "meta.json";
    fs::path backups = file.parent_path() / "backup";
};

TEST_F(StateFileTest, WritesIndentedTextOwnerOnlyWithoutTrailingNewline) {
    ASSERT_TRUE(persist_to_file(file, meta));
    EXPECT_EQ(read_all(file), meta_text);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);
    // Saving over an existing file replaces it whole. An unset optional is written as null instead
    // of being left out, and an empty list stays on one line.
    ASSERT_TRUE(persist_to_file(file, WorkspaceMetaFile{}));
    EXPECT_EQ(read_all(file), "{\n  \"last_active\": null,\n  \"available\": []\n}");
    // One entry means the state file alone, so this also shows that persist_to_file makes no
    // backup folder; copies come only from persist_with_backup.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file is left beside the file";
}

TEST_F(StateFileTest, MissingFileLoadsAsNothingWithoutLookingAtBackups) {
    temp.write("user/workspaces/backup/2026-01-01T10-00-00_meta.json", meta_text);
    auto loaded = load_from_file<WorkspaceMetaFile>(file);
    ASSERT_TRUE(loaded);
    // Two layers: the outer result says whether loading worked, the inner optional whether there
    // was a file. A missing file is a success with an empty optional, even though a good backup
    // lies next to it.
    EXPECT_FALSE(loaded->has_value());
}

TEST_F(StateFileTest, RoundTrip) {
    ASSERT_TRUE(persist_to_file(file, meta));
    auto loaded = load_from_file<WorkspaceMetaFile>(file);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(**loaded, meta);
}

// Every text the strict reader refuses goes to the backup fallback: with no backup the
// load fails with PV0004, with one it returns the backup, and the bad file is kept.
TEST_F(StateFileTest, UnparsableFilesFallBackToTheNewestBackup) {
    // The cut at 20 characters falls just after the quote that opens "main", inside a string. The
    // byte-order mark is valid UTF-8, so that text gets past the encoding check and is refused by
    // the parser, hence PV0004 and not PV0005.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"empty", ""},
        {"cut short", meta_text.substr(0, 20)},
        {"text after the value", meta_text + " x"},
        {"byte-order mark", "\xEF\xBB\xBF" + meta_text},
        {"duplicate member", R"({"available": [], "available": ["a"]})"},
        {"missing member", R"({"last_active": "main"})"},
        {"wrong type", R"({"available": "main"})"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        // Clears the backup and the .broken file of the previous case; a leftover backup would
        // rescue the load that has to fail next.
        fs::remove_all(file.parent_path());
        temp.write("user/workspaces/meta.json", text);
        auto failed = load_from_file<WorkspaceMetaFile>(file);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().error_code, "PV0004");
        EXPECT_EQ(failed.error().error_msg, "Failed to parse state file: No valid backup found");
        // The refused text is kept beside the original under the added suffix .broken. The
        // original has to stay in place too, because the second load below would otherwise find no
        // file and return an empty optional.
        EXPECT_EQ(read_all(file.string() + ".broken"), text);

        temp.write("user/workspaces/backup/2026-01-01T10-00-00_meta.json", meta_text);
        auto loaded = load_from_file<WorkspaceMetaFile>(file);
        ASSERT_TRUE(loaded && *loaded);
        EXPECT_EQ(**loaded, meta);
        EXPECT_EQ(read_all(file), text) << "the main file is not rewritten";
    }
}

TEST_F(StateFileTest, InvalidUtf8IsUnreadableAndNoBackupIsTried) {
    temp.write("user/workspaces/meta.json", "{\"available\": [\"\xFF\"]}");
    // A good backup is there on purpose: the load fails all the same, so bad encoding, unlike bad
    // JSON, doesn't lead to the fallback.
    temp.write("user/workspaces/backup/2026-01-01T10-00-00_meta.json", meta_text);
    auto loaded = load_from_file<WorkspaceMetaFile>(file);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().error_code, "PV0005");
}

TEST_F(StateFileTest, EveryByteIsCheckedForUtf8WhereverItStands) {
    // Bad bytes inside the first machine word, on a word boundary and after long ASCII runs.
    for (std::size_t padding : {0, 7, 8, 40}) {
        // In turn: a byte that never occurs in UTF-8, a lead byte without its continuation byte,
        // an encoded surrogate, and a NUL. NUL is valid UTF-8 but is refused with the same code;
        // it is built by count because a string made from a plain literal would end before it.
        for (std::string bad : {std::string("\xFF"), std::string("\xC3\x28"), std::string("\xED\xA0\x80"),
                                std::string(1, '\0')}) {
            temp.write("user/workspaces/meta.json", "{" + std::string(padding, ' ') + "\"available\": [\"" + bad + "\"]}");
            auto loaded = load_from_file<WorkspaceMetaFile>(file);
            ASSERT_FALSE(loaded) << padding << " spaces";
            EXPECT_EQ(loaded.error().error_code, "PV0005");
        }
    }
    // The counterpart: a correct two-byte character after a long ASCII run has to pass, so the
    // check can't simply refuse all bytes above 0x7F.
    temp.write("user/workspaces/meta.json", "{" + std::string(40, ' ') + "\"last_active\": \"caf\xC3\xA9\", \"available\": []}");
    auto loaded = load_from_file<WorkspaceMetaFile>(file);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->last_active, "caf\xC3\xA9");
}

TEST_F(StateFileTest, AFolderInPlaceOfTheFileIsUnreadable) {
    // Makes a folder named meta.json. The path exists, so the load must report an error and not
    // treat it as a missing file.
    fs::create_directories(file);
    auto loaded = load_from_file<WorkspaceMetaFile>(file);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().error_code, "PV0005");
}

TEST_F(StateFileTest, NewestBackupIsChosenByModificationTimeAndOnlyItIsTried) {
    temp.write("user/workspaces/meta.json", "{");
    // `later` and `earlier` refer to the modification times set below, which run against the
    // stamps in the names: the 10-00 copy gets the newer time. Choosing by name would pick the
    // wrong one.
    const auto later = temp.write("user/workspaces/backup/2026-01-01T10-00-00_meta.json", meta_text);
    const auto earlier = temp.write("user/workspaces/backup/2026-01-01T11-00-00_meta.json", "{\"available\": []}");
    // Has the latest stamp of the three, but its name ends in another state file's name, so it is
    // no candidate for meta.json.
    temp.write("user/workspaces/backup/2026-01-01T12-00-00_workspace.json", "{}");
    set_mtime(later, 2'000'000'000);
    set_mtime(earlier, 1'900'000'000);
    auto latest = find_latest_backup(file);
    ASSERT_TRUE(latest && *latest);
    EXPECT_EQ(**latest, later);
    auto loaded = load_from_file<WorkspaceMetaFile>(file);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(**loaded, meta);

    temp.write("user/workspaces/backup/2026-01-01T10-00-00_meta.json", "[");
    // Rewriting the copy changed its modification time, so it is set again; otherwise the other
    // backup could count as the newest.
    set_mtime(later, 2'000'000'000);
    auto failed = load_from_file<WorkspaceMetaFile>(file);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error_code, "PV0004");
    // The message describes the backup's "[" and not the main file's "{": once a backup is chosen,
    // its own parse error is reported. The older backup isn't tried after it.
    EXPECT_EQ(failed.error().error_msg, "Failed to parse state file: EOF while parsing a list at line 1 column 1");
}

TEST_F(StateFileTest, SaveWithBackupCopiesNamesAndPrunes) {
    WorkspaceMetaRepo repo(file);
    ASSERT_TRUE(repo.persist_with_backup(meta));
    // is_empty throws for a missing path, so this also needs the backup folder to be made when
    // there is nothing to copy.
    EXPECT_TRUE(fs::is_empty(backups)) << "the first save has nothing to copy";

    // 30 older copies, a foreign file and a copy of another state file.
    for (int i = 0; i < 30; ++i)
        set_mtime(temp.write("user/workspaces/backup/2026-01-01T10-00-" + std::to_string(10 + i) + "_meta.json", "{}"),
                  1'600'000'000 + i);
    temp.write("user/workspaces/backup/notes.txt", "keep");
    temp.write("user/workspaces/backup/2026-01-01T10-00-00_workspace.json", "{}");

    // The file still holds `meta`, which is copied before the empty value replaces it. That makes
    // 31 copies, and pruning brings them back to 30 by dropping the oldest.
    ASSERT_TRUE(repo.persist_with_backup(WorkspaceMetaFile{}));
    std::vector<std::string> copies;
    const std::regex stamped(R"(\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}_meta\.json)");
    std::string newest;
    for (const auto& entry : fs::directory_iterator(backups)) {
        const auto name = entry.path().filename().string();
        if (name.ends_with("_meta.json")) {
            ASSERT_TRUE(std::regex_match(name, stamped)) << name;
            copies.push_back(name);
            // The older copies all contain "{}", so only the copy made by this save can match.
            if (read_all(entry.path()) == meta_text) newest = name;
        }
    }
    EXPECT_EQ(copies.size(), 30u);
    EXPECT_FALSE(newest.empty()) << "the copy of the former file is kept";
    EXPECT_FALSE(fs::exists(backups / "2026-01-01T10-00-10_meta.json")) << "the oldest copy goes";
    EXPECT_TRUE(fs::exists(backups / "notes.txt"));
    EXPECT_TRUE(fs::exists(backups / "2026-01-01T10-00-00_workspace.json"));
    EXPECT_EQ(read_all(file), "{\n  \"last_active\": null,\n  \"available\": []\n}");
}

TEST_F(StateFileTest, BackupFolderThatCannotBeMadeStopsTheSave) {
    temp.write("user/workspaces/meta.json", meta_text);
    // A regular file takes the name that the backup folder needs, so the folder can't be created.
    temp.write("user/workspaces/backup", "a file in the backup folder's place");
    auto saved = WorkspaceMetaRepo(file).persist_with_backup(WorkspaceMetaFile{});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().error_code, "PV0002");
    // The backup step comes before the write, so its failure leaves the current state untouched.
    EXPECT_EQ(read_all(file), meta_text);
}

// A save killed at any moment leaves either the former file or the new one, whole.
TEST_F(StateFileTest, SaveKilledMidWriteLeavesAWholeFile) {
    WorkspaceMetaFile big_a, big_b;
    // Each entry takes 19 bytes with indent, quotes, comma and newline, so the texts are about 3.8
    // MB and 2.85 MB. Writes take long enough to be interrupted, and the differing lengths and
    // entries make a mixture match neither text.
    big_a.available.assign(200'000, "workspace-a");
    big_b.available.assign(150'000, "workspace-b");
    // Saved before the first fork, so a child killed before finishing any save still leaves a
    // whole file to find.
    ASSERT_TRUE(persist_to_file(file, big_a));
    const std::string text_a = read_all(file), text_b = *encode_state(big_b);
    for (int round = 0; round < 5; ++round) {
        const pid_t child = ::fork();
        // Has to stop the test before the kill below: with a child of -1, kill would signal every
        // process this user may signal.
        ASSERT_GE(child, 0);
        // The child never leaves this loop, so it neither runs the rest of the test nor destroys
        // the temporary folder that it shares with the parent.
        if (child == 0) {
            for (;;) {
                (void)persist_to_file(file, big_b);
                (void)persist_to_file(file, big_a);
            }
        }
        // Waits of 20, 33, 46, 59 and 72 ms make the kill land at different points of the save
        // loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 13 * round));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // waitpid has returned, so the writer is gone and the file can't change during the read.
        const std::string now = read_all(file);
        EXPECT_TRUE(now == text_a || now == text_b) << "round " << round << ": " << now.size() << " bytes";
        auto loaded = load_from_file<WorkspaceMetaFile>(file);
        EXPECT_TRUE(loaded && *loaded);
    }
}

TEST(StatePaths, FolderNamesThatCouldLeaveTheirFolderAreRefused) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length of "a\0b"; as a plain C string it would end at the NUL
    // and become the acceptable name "a".
    for (std::string_view bad : {""sv, "."sv, ".."sv, "a/b"sv, "/etc"sv, "..\\x"sv, "a\0b"sv, "tab\there"sv}) {
        EXPECT_TRUE(folder_name_problem(bad, FolderKind::user)) << bad;
        EXPECT_TRUE(folder_name_problem(bad, FolderKind::workspace)) << bad;
    }
    EXPECT_FALSE(folder_name_problem("backup", FolderKind::user));
    // Refused for workspaces only: workspace folders lie directly in "workspaces", where "backup"
    // already holds the copies of meta.json.
    EXPECT_TRUE(folder_name_problem("backup", FolderKind::workspace));
    EXPECT_FALSE(folder_name_problem("Desk 2 ✓", FolderKind::workspace));
}

TEST(StatePaths, UserAndWorkspaceFolders) {
    vk_test::TempFolder temp;
    vozira_kelvo::app::AppPaths paths;
    paths.app_config_dir = temp.path();
    EXPECT_EQ(global_scoped_path(paths, "settings.json"), temp.path() / "settings.json");
    // With no user given, the folder is "guest".
    EXPECT_EQ(*user_scoped_path(paths, std::nullopt, "broker_connections.json"),
              temp.path() / "guest" / "broker_connections.json");
    // Blanks around a user name are trimmed before the name is checked, since a tab within a name
    // is refused. Workspace ids aren't trimmed: " desk " below keeps its spaces.
    EXPECT_EQ(*user_scoped_path_for_username(paths, "  anna\t", "x.json"), temp.path() / "anna" / "x.json");
    EXPECT_EQ(*workspace_scoped_path(paths, std::string("anna"), " desk ", "panels.json"),
              temp.path() / "anna" / "workspaces" / " desk " / "panels.json");

    // Trimming turns this into "..", which would lead out of the configuration folder.
    auto refused_user = user_scoped_path_for_username(paths, " .. ", "x.json");
    ASSERT_FALSE(refused_user);
    EXPECT_EQ(refused_user.error().error_code, "PV0002");
    for (std::string_view id : {"backup", "../anna", ""}) {
        auto refused = open_workspace_repo<dtos::WorkspaceFile>(paths, std::nullopt, id);
        ASSERT_FALSE(refused) << id;
        EXPECT_EQ(refused.error().error_code, "WN0001");
    }
    // Has to come before the successful open below, which makes this folder. Up to here, neither
    // building paths nor a refused id has created anything.
    EXPECT_FALSE(fs::exists(temp.path() / "guest"));

    auto repo = open_workspace_repo<dtos::PanelsStateFile>(paths, std::nullopt, "desk");
    ASSERT_TRUE(repo);
    EXPECT_TRUE(fs::is_directory(temp.path() / "guest" / "workspaces" / "desk")) << "building the repository makes its folder";
    EXPECT_EQ(mode_of(temp.path() / "guest" / "workspaces" / "desk"), 0700u);
}


// At start the temporary files of saves that were killed go: only files of exactly the
// temporary name, old enough to belong to no save under way, in the program's own folders;
// links are neither followed nor removed.
TEST(InterruptedSaves, OnlyStaleTemporaryFilesInTheProgramsFoldersAreRemoved) {
    vk_test::TempFolder config, data, elsewhere;
    // The defaults describe the commonest case: a file old enough to go that must stay because of
    // its name or place.
    struct Case {
        fs::path file;
        bool old = true;
        bool removed = false;
    };
    // A name qualifies with a leading dot, a non-empty file name, a dot, exactly 16 lowercase hex
    // digits and .tmp at the end. Most rows that stay break one of these points, such as 15 or 17
    // digits. The deepest row removed lies four folders down, the one kept for its depth five.
    const Case cases[] = {
        {config.path() / ".settings.json.0123456789abcdef.tmp", true, true},
        {config.path() / "alice/workspaces/desk/.panels.json.00112233445566ff.tmp", true, true},
        {config.path() / "alice/workspaces/desk/backup/.x_dockview.json.0123456789abcdef.tmp", true, true},
        {data.path() / ".nats.conf.fedcba9876543210.tmp", true, true},
        {config.path() / ".settings.json.fedcba9876543210.tmp", false},  // a save under way
        {config.path() / ".settings.json.0123456789ABCDEF.tmp"},
        {config.path() / ".settings.json.0123456789abcde.tmp"},
        {config.path() / ".settings.json.0123456789abcdef0.tmp"},
        {config.path() / "settings.json.0123456789abcdef.tmp"},
        {config.path() / "..0123456789abcdef.tmp"},
        {config.path() / ".settings.json.0123456789abcdef.tmp.keep"},
        {config.path() / ".settings.json_0123456789abcdef.tmp"},
        {config.path() / "a/b/c/d/e/.deep.json.0123456789abcdef.tmp"},  // deeper than any state file
        {elsewhere.path() / ".outside.json.0123456789abcdef.tmp"},
    };
    for (const auto& c : cases) {
        fs::create_directories(c.file.parent_path());
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the time is set; a later flush would make the file look new again.
        std::ofstream(c.file) << "partial";
        if (c.old) set_mtime(c.file, 1000);
    }
    // A folder of the name, a link of the name to an old file, a link to a folder holding one.
    fs::create_directories(config.path() / ".folder.json.0123456789abcdef.tmp");
    set_mtime(config.path() / ".folder.json.0123456789abcdef.tmp", 1000);
    fs::create_symlink(elsewhere.path() / ".outside.json.0123456789abcdef.tmp",
                       config.path() / ".link.json.0123456789abcdef.tmp");
    // Makes the outside file reachable from within the configuration folder. Its row in `cases`
    // expects it to stay, so a search that followed this link would fail there.
    fs::create_directory_symlink(elsewhere.path(), config.path() / "linked");

    vozira_kelvo::app::AppPaths paths;
    paths.app_config_dir = config.path();
    paths.app_data_dir = data.path();
    remove_interrupted_saves(paths);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(c.file), !c.removed) << c.file;
    EXPECT_TRUE(fs::is_directory(config.path() / ".folder.json.0123456789abcdef.tmp"));
    // is_symlink looks at the link itself, whereas fs::exists would follow it to its target.
    EXPECT_TRUE(fs::is_symlink(config.path() / ".link.json.0123456789abcdef.tmp"));
}

}  // namespace
