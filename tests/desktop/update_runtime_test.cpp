// The updater's runtime log and diagnostics: the log's lines, rotation, concurrent writers
// and refused links on real temporary folders; the diagnostics against stub quarantine tools.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "desktop/services/general_services/update_diagnostics.hpp"
#include "desktop/services/general_services/update_runtime_log.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/clock.hpp"
#include "tests/desktop/temp_folder.hpp"

namespace {

using namespace vozira_kelvo::services::general_services;
namespace fs = std::filesystem;
namespace json = vozira_shared::json;

// Needs valid JSON, since value() presumes a successful parse.
json::JsonValue parsed(std::string_view text) { return json::parse(text).value(); }

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The final newline adds no empty entry: "a\nb\n" gives two lines, so the size equals the number
// of lines written.
std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(UpdateRuntimeLog, FirstAppendCreatesAPrivateLogWithOneSortedLine) {
    vk_test::TempFolder temp;
    // Neither of the two lower folders exists yet, so the append has to create both.
    const auto folder = temp.path() / "data" / "com.vozira.kelvo.zelk";
    // Taken before the append; together with the clock read after it, this brackets the stamp in
    // the line.
    const auto before = vozira_shared::utils::now_millis();
    auto answer = append_update_runtime_log(folder, "check-start", parsed("{}"));
    ASSERT_TRUE(answer) << answer.error().error_msg;
    EXPECT_EQ(*answer, (folder / "updater.log").string());

    const auto text = read_file(folder / "updater.log");
    // The keys come out in alphabetical order, which puts the timestamp last.
    ASSERT_TRUE(text.starts_with(R"({"payload":{},"phase":"check-start","timestampMs":)")) << text;
    ASSERT_TRUE(text.ends_with("}\n")) << text;
    // With the timestamp last, the last colon is the one before its digits, and stoull stops at
    // the closing brace: `"timestampMs":1234}` gives 1234.
    const auto stamp = std::stoull(text.substr(text.rfind(':') + 1));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, vozira_shared::utils::now_millis());

    struct stat status {};
    ASSERT_EQ(::stat((folder / "updater.log").c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: 0600 lets the owner alone read
    // and write the log, 0700 lets the owner alone enter the folder.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(UpdateRuntimeLog, PayloadsAndPhasesAreWrittenAsGivenWithNestedKeysSorted) {
    vk_test::TempFolder temp;
    // Each pair holds a payload and the text expected in the log. In the first, "a" moves before
    // "z", and "b" before "d" even inside an object within an array. Array elements keep their
    // order, and bare strings, null and numbers are written as they stand.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"z":1,"a":{"y":[{"d":1,"b":2}],"c":null}})", R"({"a":{"c":null,"y":[{"b":2,"d":1}]},"z":1})"},
        {R"("bare text")", R"("bare text")"},
        {"null", "null"},
        {"[1,-2,2.5,true]", "[1,-2,2.5,true]"},
    };
    // The appends share one folder, so the lines pile up in one file and line i belongs to case i.
    for (const auto& [payload, written] : cases) ASSERT_TRUE(append_update_runtime_log(temp.path(), "p", parsed(payload)));
    // A raw line feed in the phase would break the entry in two. The log must escape it, or the
    // count of 4 + 1 = 5 lines below would be wrong.
    const std::string odd_phase = "quote \" line\nfeed ünï";
    ASSERT_TRUE(append_update_runtime_log(temp.path(), odd_phase, parsed("{}")));

    const auto lines = lines_of(temp.path() / "updater.log");
    ASSERT_EQ(lines.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(lines[i].starts_with(R"({"payload":)" + cases[i].second + R"(,"phase":"p",)")) << lines[i];
    // Compared after parsing, so the test fixes the phase's value but not which escapes the writer
    // chooses.
    const auto last = parsed(lines.back());
    EXPECT_EQ(*last.get_if<json::JsonObject>()->find("phase"), json::JsonValue(odd_phase));
}

TEST(UpdateRuntimeLog, RotatesOnlyAFileLargerThanTwoMebibytes) {
    // The limit itself and one byte more: the first must not rotate, the second must.
    for (const std::uintmax_t size : {update_runtime_log_rotation_bytes, update_runtime_log_rotation_bytes + 1}) {
        vk_test::TempFolder temp;
        const auto log = temp.path() / "updater.log";
        { std::ofstream(log, std::ios::binary) << std::string(size, 'x'); }
        { std::ofstream(temp.path() / "updater.log.1") << "older generation\n"; }
        ASSERT_TRUE(append_update_runtime_log(temp.path(), "after", parsed("{}")));
        if (size == update_runtime_log_rotation_bytes) {
            // The file ends up larger than the limit and still was not rotated, so what counts is
            // its size before the new line is added.
            EXPECT_GT(fs::file_size(log), size);
            EXPECT_EQ(read_file(temp.path() / "updater.log.1"), "older generation\n");
        } else {
            // The full file has taken the place of the older generation, whose text is gone, and
            // the new log holds nothing but the line just written.
            EXPECT_EQ(fs::file_size(temp.path() / "updater.log.1"), size);
            EXPECT_EQ(lines_of(log).size(), 1u);
        }
    }
}

// 800 lines of about 1 KB: no rotation comes between them.
TEST(UpdateRuntimeLog, ConcurrentWritersLeaveWholeLines) {
    vk_test::TempFolder temp;
    constexpr int writers = 4, each = 200;
    std::vector<std::thread> threads;
    // `w` is copied because the loop goes on changing it while the threads run; the rest is shared
    // by reference and outlives them thanks to the join below.
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            // Each writer has its own filler letter and phase: writer 1 writes 1000 times "b"
            // under the phase "1".
            const auto payload = parsed(R"({"filler":")" + std::string(1000, 'a' + w) + R"("})");
            // A failed ASSERT leaves this lambda alone, not the test. The line count below would
            // then fall short as well.
            for (int i = 0; i < each; ++i) ASSERT_TRUE(append_update_runtime_log(temp.path(), std::to_string(w), payload));
        });
    for (auto& thread : threads) thread.join();
    const auto lines = lines_of(temp.path() / "updater.log");
    // A lost line would make the count smaller than 4 * 200 = 800, while two lines mixed into each
    // other would fail to parse below.
    ASSERT_EQ(lines.size(), std::size_t{writers * each});
    for (const auto& line : lines) EXPECT_TRUE(json::parse(line)) << line.substr(0, 80);
}

TEST(UpdateRuntimeLog, RefusesALinkInTheLogsPlace) {
    vk_test::TempFolder temp;
    const auto target = temp.path() / "elsewhere";
    { std::ofstream(target) << "untouched\n"; }
    // The link points to an existing file that can be written, so an open that followed it would
    // succeed and add a line there.
    ASSERT_EQ(::symlink(target.c_str(), (temp.path() / "updater.log").c_str()), 0);
    auto answer = append_update_runtime_log(temp.path(), "check-start", parsed("{}"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().error_code, "UPDATER_RELEASE_FETCH_FAILED");
    EXPECT_TRUE(answer.error().error_msg.starts_with("failed to open updater log file: ")) << answer.error().error_msg;
    // The error alone would not prove that nothing was written through the link; the target's
    // unchanged text does.
    EXPECT_EQ(read_file(target), "untouched\n");
}

TEST(UpdateRuntimeLog, FolderFailuresAreNamed) {
    vk_test::TempFolder temp;
    { std::ofstream(temp.path() / "a file") << "x"; }
    // A regular file stands where a parent folder is needed, so creating the folder must fail. No
    // folder at all, below, has its own message.
    auto answer = append_update_runtime_log(temp.path() / "a file" / "below", "p", parsed("{}"));
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().error_msg.starts_with("failed to create updater log folder: ")) << answer.error().error_msg;
    auto none = append_update_runtime_log(std::nullopt, "p", parsed("{}"));
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().error_msg.starts_with("failed to resolve updater log folder: "));
}

// A stub quarantine tool: a script that ends as told.
fs::path stub_tool(const vk_test::TempFolder& temp, const std::string& name, const std::string& body) {
    const auto path = temp.path() / name;
    { std::ofstream(path) << "#!/bin/sh\n" << body << "\n"; }
    // A newly written file has no execute bit, and without it the script could not be started.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(UpdateRuntimeDiagnostics, ReportsStatusWordsOfTheQuarantineTool) {
    vk_test::TempFolder temp;
    // Exit code 0 means that the attribute is there and 1 that it is not. Other endings become an
    // error word with the way the tool ended. In the last case the shell kills itself, so the
    // status names a signal and not an exit code.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"exit 0", "present"},
        {"exit 1", "absent"},
        {"exit 2", "error_status_exit status: 2"},
        {"kill -9 $$", "error_status_signal: 9 (SIGKILL)"},
    };
    int n = 0;
    // The counter gives each case its own script, tool0 to tool3.
    for (const auto& [body, status] : cases)
        EXPECT_EQ(quarantine_attribute_status(stub_tool(temp, "tool" + std::to_string(n++), body), "/x"), status) << body;
    // A tool that cannot be started also gives an error word rather than a failure; only its
    // beginning is fixed here.
    EXPECT_TRUE(quarantine_attribute_status(temp.path() / "missing", "/x").starts_with("error_"));
}

TEST(UpdateRuntimeDiagnostics, FindsTheBundleAndTranslocation) {
    vk_test::TempFolder temp;
    // The stub records what it was asked about, so the order of the two queries shows.
    const auto calls = temp.path() / "calls";
    // The stub appends its arguments, joined by blanks, as one line per call. It ends with 1, so
    // whatever it is asked about is reported as "absent".
    const auto tool = stub_tool(temp, "xattr", "echo \"$*\" >> '" + calls.string() + "'; exit 1");

    // The bundle is found from the executable's path by walking up to the folder that ends in
    // ".APP", so the case of the ending does not matter. Its parent, /Applications, is the install
    // folder.
    const auto in_bundle = update_runtime_diagnostics(fs::path("/Applications/X.APP/Contents/MacOS/x"),
                                                      fs::path("/Applications/X.APP/Contents/Resources"), tool);
    // Comparing the whole text also fixes the order of the keys, which are not sorted here as they
    // are in the log.
    EXPECT_EQ(json::write_text(in_bundle),
              R"({"platform":"linux","currentExe":"/Applications/X.APP/Contents/MacOS/x","appBundlePath":"/Applications/X.APP",)"
              R"("installParentPath":"/Applications","resourceDir":"/Applications/X.APP/Contents/Resources",)"
              R"("isAppTranslocated":false,"appBundleQuarantine":"absent","executableQuarantine":"absent"})");
    // The bundle is asked about first, then the executable. This has to be read before the calls
    // below, which make the stub add more lines.
    EXPECT_EQ(read_file(calls), "-p com.apple.quarantine /Applications/X.APP\n-p com.apple.quarantine "
                                "/Applications/X.APP/Contents/MacOS/x\n");

    // With no bundle above the executable, the bundle fields stay empty and its status says so
    // without a query, while the executable itself is still checked.
    const auto linux_build = update_runtime_diagnostics(fs::path("/opt/kelvo/bin/vozira-kelvo"), std::nullopt, tool);
    EXPECT_EQ(linux_build.app_bundle_path, std::nullopt);
    EXPECT_EQ(linux_build.install_parent_path, std::nullopt);
    EXPECT_EQ(linux_build.resource_dir, std::nullopt);
    EXPECT_EQ(linux_build.app_bundle_quarantine, "not_app_bundle");
    EXPECT_EQ(linux_build.executable_quarantine, "absent");

    EXPECT_TRUE(update_runtime_diagnostics(fs::path("/private/var/folders/AppTranslocation/A/d/X.app/x"), std::nullopt, tool)
                    .is_app_translocated);
    // Without an executable path there is nothing to ask the tool about, and the resource folder
    // is not used to look for a bundle instead.
    const auto unknown = update_runtime_diagnostics(std::nullopt, fs::path("/r"), tool);
    EXPECT_EQ(unknown.current_exe, std::nullopt);
    EXPECT_EQ(unknown.executable_quarantine, "unavailable");
    EXPECT_EQ(unknown.app_bundle_quarantine, "not_app_bundle");
}

}  // namespace
