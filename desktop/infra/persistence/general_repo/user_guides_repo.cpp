/*
 * Gathers Markdown guides from several candidate folders into one map from path to text.
 * list_user_guides goes through the candidates in order and hands each existing folder to
 * collect_markdown_files, which resolves it once and walks it recursively. The walk drops entries
 * that lead outside the resolved root, folders already seen, unreadable or non-UTF-8 files and
 * guides marked as internal. Failures skip the entry or folder concerned and are not reported to
 * the caller.
 */
#include "desktop/infra/persistence/general_repo/user_guides_repo.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "shared/utils/regular_file.hpp"
#include "shared/utils/white_space.hpp"

namespace vozira_kelvo::infra::persistence {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t audience_lines = 20;
// A guide is read whole; a file beyond this is no guide of ours.
constexpr std::size_t guide_size_limit = 16 * 1024 * 1024;

// These have to be in lower case, as they are sought in a lowered line. The second form of each
// pair fits bold Markdown: "**Audience:** Internal" is lowered to "**audience:** internal", which
// contains "audience:** internal".
constexpr std::array<std::string_view, 10> english_markers{
    "audience: internal",    "audience:** internal", "audience: operators", "audience:** operators",
    "audience: support",     "audience:** support",  "audience: qa",        "audience:** qa",
    "audience: engineering", "audience:** engineering"};
constexpr std::array<std::string_view, 10> chinese_markers{
    "对象: 内部", "对象:** 内部", "对象: 操作人员", "对象:** 操作人员", "读者: 运维",
    "读者:** 运维", "对象: 支持", "对象:** 支持",   "对象: 工程",     "对象:** 工程"};

bool marks_internal(std::string_view line) {
    std::string lower(line);
    // Folding only A to Z leaves the bytes of multi-byte UTF-8 characters untouched.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (auto marker : english_markers)
        if (lower.find(marker) != std::string::npos) return true;
    for (auto marker : chinese_markers)
        if (line.find(marker) != std::string_view::npos) return true;
    return false;
}

std::string lossy_utf8(const std::string& bytes) {
    std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())),
                                                     &g_free);
    return valid.get();
}

using FolderId = std::pair<dev_t, ino_t>;

// Whether `entry`, its links resolved, lies inside `root` (itself resolved): a link may lead
// elsewhere within the guide folder, never out of it.
bool inside(const fs::path& root, const fs::path& entry) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(entry, ec);
    if (ec) return false;
    // The comparison goes by path component, not by character: with the root /g/docs, the entry
    // /g/docs-old/a.md differs at the second component and is refused, though its text begins with
    // the root's.
    return std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end()).first == root.end();
}

void walk(const fs::path& root, const fs::path& folder, GuideFiles& guides, std::set<FolderId>& visited) {
    struct stat info {};
    // stat follows links, so a folder reached by two routes has the same device and inode pair;
    // the second insert fails and ends the recursion, even for a link that leads back up.
    if (::stat(folder.c_str(), &info) != 0 || !visited.insert({info.st_dev, info.st_ino}).second) return;
    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    if (ec) return;
    for (auto it = listing; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const fs::path& entry = it->path();
        if (!inside(root, entry)) continue;
        std::error_code type_ec;
        if (fs::is_directory(entry, type_ec)) {
            walk(root, entry, guides, visited);
            continue;
        }
        // The extension test is case-sensitive, and a file named just ".md" has no extension in
        // std::filesystem terms, so "A.MD" and ".md" are both passed over.
        if (entry.extension() != ".md" || entry.filename() == "TEMPLATE.md") continue;
        auto text = vozira_shared::utils::read_regular_file(entry, guide_size_limit);
        if (!text || !g_utf8_validate_len(text->data(), text->size(), nullptr)) continue;
        if (is_internal_user_guide(*text)) continue;
        // When two candidate folders yield the same path text, the one read later replaces the
        // former.
        guides.insert_or_assign(lossy_utf8(entry.string()), std::move(text).value());
    }
}

}  // namespace

bool is_internal_user_guide(std::string_view text) {
    for (std::size_t line = 0; line < audience_lines && !text.empty(); ++line) {
        const std::size_t end = text.find('\n');
        std::string_view current = text.substr(0, end);
        if (current.ends_with('\r')) current.remove_suffix(1);
        if (marks_internal(current)) return true;
        // Without this break, end + 1 would wrap from npos to 0, nothing would be removed, and the
        // same last line would be tested again until the count ran out.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return false;
}

std::vector<fs::path> user_guide_folders(const app::AppPaths& paths) {
    std::vector<fs::path> folders;
    // The check trims only to detect a blank value; the folder is added exactly as the variable
    // spells it.
    if (const char* root = std::getenv(user_guides_root_variable);
        root && g_utf8_validate(root, -1, nullptr) && !vozira_shared::utils::trim_white_space(root).empty())
        folders.emplace_back(root);
    std::error_code ec;
    if (auto working = fs::current_path(ec); !ec) folders.push_back(working / "docs" / "user-guides");
    if (paths.executable && paths.executable->has_parent_path()) {
        const fs::path program_folder = paths.executable->parent_path();
        folders.push_back(program_folder / "docs" / "user-guides");
        folders.push_back(program_folder / "../Resources/docs/user-guides");
        folders.push_back(program_folder / "../../Resources/docs/user-guides");
    }
    return folders;
}

void UserGuidesRepo::collect_markdown_files(const fs::path& folder, GuideFiles& guides) {
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return;
    std::set<FolderId> visited;
    // The walk starts from the folder as given, not from `root`, so the keys keep the caller's
    // spelling of the path while `root` serves only the inside test.
    walk(root, folder, guides, visited);
}

GuideFiles list_user_guides(const app::AppPaths& paths) {
    GuideFiles guides;
    for (const auto& folder : user_guide_folders(paths)) {
        std::error_code ec;
        if (fs::is_directory(folder, ec)) UserGuidesRepo::collect_markdown_files(folder, guides);
    }
    return guides;
}

}  // namespace vozira_kelvo::infra::persistence
