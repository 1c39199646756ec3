// The guide list on real folders: which files count as guides, the audience markers, the
// candidate folders merged, and a folder link that loops back up.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "desktop/infra/persistence/general_repo/user_guides_repo.hpp"
#include "tests/desktop/temp_folder.hpp"

namespace {

using namespace vozira_kelvo::infra::persistence;
namespace fs = std::filesystem;

TEST(UserGuides, AudienceMarkersInTheFirstTwentyLines) {
    struct Case {
        std::string text;
        bool internal;
    };
    const std::string filler = "line\n";
    // The marker is found in any letter case, in bold, inside a table row and under Chinese names.
    // "End Users" is not internal, and neither is "audience:internal", which has no blank after
    // its colon.
    for (const auto& [text, internal] : std::vector<Case>{
             {"# Orders\n**Audience:** End Users\n", false},
             {"# Orders\n\n| **Audience:** QA | x |\r\n", true},
             {"AUDIENCE: Support Desk\n", true},
             {"# 下单\n**对象:** 内部\n", true},
             {"读者: 运维", true},
             {"audience:internal\n", false},
             {[&] {
                  std::string t;
                  for (int i = 0; i < 20; ++i) t += filler;
                  return t + "audience: internal\n";
              }(),
              false},
             {[&] {
                  std::string t;
                  for (int i = 0; i < 19; ++i) t += filler;
                  return t + "Audience: Engineering";
              }(),
              true},
         })
        EXPECT_EQ(is_internal_user_guide(text), internal) << text;
}

TEST(UserGuides, WalksEveryCandidateAndLeavesOutWhatIsNoGuide) {
    vk_test::TempFolder temp;
    const fs::path root = temp.path() / "root";
    temp.write("root/en/orders.md", "# Orders\n**Audience:** End Users\n");
    temp.write("root/zh/orders/fills.md", "# 成交\n");
    // Only this exact spelling is left out as a template; "Template.md" below is listed as a
    // guide. The ending is just as strict: ".MD" and ".markdown" do not count.
    temp.write("root/en/TEMPLATE.md", "template");
    temp.write("root/en/Template.md", "a guide");
    temp.write("root/en/upper.MD", "not a guide");
    temp.write("root/en/notes.markdown", "not a guide");
    temp.write("root/en/internal.md", "# Ops\nAudience: Operators\n");
    // The byte FF cannot occur in UTF-8, so this file is not readable text and must be left out
    // without spoiling the rest of the list.
    temp.write("root/en/bad.md", "\xFF\xFE");
    // A link back up to the root: the walk sees each folder once.
    fs::create_directory_symlink(root, root / "en" / "loop");

    vozira_kelvo::app::AppPaths paths;
    // The program file need not exist. Its folder is what matters, as docs/user-guides beside it
    // is one of the candidates.
    paths.executable = temp.path() / "bin" / "vozira-kelvo";
    temp.write("bin/docs/user-guides/en/start.md", "# Start\n");
    ::setenv(user_guides_root_variable, root.c_str(), 1);
    // The variable has to be set during this call, and it is removed right after it so that later
    // tests do not see it.
    const auto guides = list_user_guides(paths);
    ::unsetenv(user_guides_root_variable);

    std::vector<std::string> keys;
    for (const auto& [key, text] : guides) keys.push_back(key);
    const std::string bin = (temp.path() / "bin" / "docs" / "user-guides").string();
    // The keys are full paths in byte order: "bin" comes before "root", and "Template.md" before
    // "orders.md" because capitals sort first.
    EXPECT_EQ(keys, (std::vector<std::string>{bin + "/en/start.md", root.string() + "/en/Template.md",
                                              root.string() + "/en/orders.md", root.string() + "/zh/orders/fills.md"}));
    EXPECT_EQ(guides.at(root.string() + "/zh/orders/fills.md"), "# 成交\n");
}

// Links are followed only while they stay inside the guide folder: one to a folder or a
// file elsewhere (or to a sibling whose name begins like the folder's) reads nothing there.
TEST(UserGuides, LinksLeadingOutOfTheGuideFolderAreNotFollowed) {
    vk_test::TempFolder temp;
    const fs::path root = temp.path() / "guides";
    temp.write("guides/en/start.md", "# Start\n");
    temp.write("guides/en/orders/fills.md", "# Fills\n");
    temp.write("outside/secret.md", "# Secret\n");
    // This name begins with "guides", so comparing the paths as plain text prefixes would wrongly
    // take the folder for a part of the guide folder.
    temp.write("guides-other/near.md", "# Near\n");
    fs::create_directory_symlink(temp.path() / "outside", root / "en" / "away");
    fs::create_directory_symlink(temp.path() / "guides-other", root / "en" / "next-door");
    fs::create_symlink(temp.path() / "outside" / "secret.md", root / "en" / "secret.md");
    // A link that stays inside is followed and listed under its own name, so the same text appears
    // as both again.md and start.md.
    fs::create_symlink(root / "en" / "start.md", root / "en" / "again.md");

    GuideFiles guides;
    UserGuidesRepo::collect_markdown_files(root, guides);
    std::vector<std::string> keys;
    // Made relative to the guide folder, as the temporary folder's path differs from run to run.
    for (const auto& [key, text] : guides) keys.push_back(fs::path(key).lexically_relative(root).string());
    EXPECT_EQ(keys, (std::vector<std::string>{"en/again.md", "en/orders/fills.md", "en/start.md"}));

    // Reached through a link to it, the folder itself is the boundary.
    fs::create_directory_symlink(root, temp.path() / "linked-guides");
    GuideFiles through_link;
    UserGuidesRepo::collect_markdown_files(temp.path() / "linked-guides", through_link);
    // The same three guides as before: starting from a link neither loses them nor lets the
    // outside files in.
    EXPECT_EQ(through_link.size(), 3u);
}

TEST(UserGuides, BlankVariableIsIgnoredAndNoFolderGivesAnEmptyMap) {
    ::setenv(user_guides_root_variable, "  \t", 1);
    vozira_kelvo::app::AppPaths paths;
    // Read while the blank value is still set. The folders that remain are the built-in
    // candidates, which the check below knows by their common ending.
    const auto folders = user_guide_folders(paths);
    ::unsetenv(user_guides_root_variable);
    for (const auto& folder : folders) EXPECT_TRUE(folder.string().ends_with("docs/user-guides")) << folder;

    ::setenv(user_guides_root_variable, " /x ", 1);
    // A value that is not blank goes first in the list and is taken exactly as given, with its
    // surrounding blanks kept.
    EXPECT_EQ(user_guide_folders(paths).front(), fs::path(" /x "));
    ::unsetenv(user_guides_root_variable);

    vk_test::TempFolder temp;
    paths.executable = temp.path() / "vozira-kelvo";
    GuideFiles none;
    // A folder that does not exist is no error: the walk just adds nothing to the map.
    UserGuidesRepo::collect_markdown_files(temp.path() / "missing", none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
