/*
 * Does the file work beneath saving and loading state: locking, atomic writing, checked reading,
 * and keeping, finding and pruning backups. The templates in the header do the JSON part and call
 * in here. A save with backup takes the lock, runs back_up_and_prune and then write_state_text,
 * and stops before the main file is touched if the copy fails. A load calls read_state_text, and
 * if the text does not parse, report_unparsable, find_latest_backup and read_backup_text in that
 * order. The one state shared between calls is the table of mutexes in lock_saves_of.
 */
#include "desktop/infra/persistence/persistence.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "desktop/app/app_handle.hpp"
#include "desktop/infra/persistence/persistence_log.hpp"
#include "shared/utils/private_files.hpp"
#include "shared/utils/regular_file.hpp"

namespace vozira_kelvo::infra::persistence {

namespace fs = std::filesystem;
using vozira_shared::error::into_api_error;

namespace {

constexpr std::string_view backup_folder = "backup";

bool is_utf8(std::string_view text) { return g_utf8_validate_len(text.data(), text.size(), nullptr); }

// The length of the text's leading run of ASCII bytes other than NUL, tested a word at a
// time: what is left after it goes to the full check.
std::size_t plain_ascii_prefix(std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t high_bits = 0x80 * ones;
    std::size_t at = 0;
    // `at` grows by 8 only while 8 bytes remain, so the subtraction cannot wrap. A plain ASCII
    // text of 20 bytes passes two words and leaves its last 4 bytes to the full check.
    for (; text.size() - at >= 8; at += 8) {
        std::uint64_t w;
        // memcpy reads the word without asking for an aligned address.
        std::memcpy(&w, text.data() + at, sizeof w);
        // The first term is non-zero when some byte is 0: 0x00 - 0x01 borrows to 0xFF, and the
        // high bit survives the mask with ~w. For 'A' (0x41) it gives 0x40 & 0xBE & 0x80, which is
        // 0. The second term catches bytes from 0x80 up. Only whether a bit is set matters, not
        // which, so byte order plays no part.
        if (((w - ones) & ~w & high_bits) | (w & high_bits)) break;
    }
    // All bytes before this point are ASCII, so the cut never falls inside a multi-byte character.
    return at;
}

// State files are nearly always ASCII; the rest of the text is checked in full (NUL
// bytes refused, as before).
bool is_utf8_text(std::string_view text) { return is_utf8(text.substr(plain_ascii_prefix(text))); }

std::string lossy_utf8(const std::string& bytes) {
    std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())),
                                                     &g_free);
    return valid.get();
}

// The text of the local time now, as backup names begin.
std::string backup_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    // The stamp takes 19 characters plus the closing NUL, well within the 32 bytes; strftime
    // returns the length without the NUL. Hyphens stand in the time where colons would be usual.
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &local));
}

// Whether the status of `file` can be read (a link is followed).
bool has_status(const fs::path& file) {
    // A missing file sets the error as well, so a false result covers both "not there" and "cannot
    // be looked up", such as a dangling link.
    std::error_code ec;
    (void)fs::status(file, ec);
    return !ec;
}

bool ends_with(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

struct Candidate {
    fs::path path;
    std::optional<fs::file_time_type> modified;  // none when it cannot be read: older than all
};

// The entries of `folder` whose names end with "_" and `file_name`, in the order listed.
std::vector<Candidate> backup_candidates(fs::directory_iterator listing, std::string_view file_name, bool lossy) {
    // State files of one folder share its backup folder, and the suffix tells their copies apart:
    // "_panels.json" matches the copies of panels.json and passes over those ending in
    // "_dockview.json".
    const std::string suffix = "_" + std::string(file_name);
    std::vector<Candidate> found;
    std::error_code ec;
    for (auto it = listing; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // Pruning runs strictly, so a file whose name is not valid UTF-8 is never deleted; the
        // search for a backup runs with `lossy` and accepts such a name after repair.
        if (!lossy && !is_utf8(name)) continue;
        if (!ends_with(lossy ? lossy_utf8(name) : name, suffix)) continue;
        std::error_code time_ec;
        const auto modified = fs::last_write_time(it->path(), time_ec);
        found.push_back({it->path(), time_ec ? std::nullopt : std::optional(modified)});
    }
    return found;
}

std::string file_name_of(const fs::path& file, std::string_view fallback) {
    const std::string name = file.filename().string();
    return name.empty() || !is_utf8(name) ? std::string(fallback) : name;
}

void prune_backups(const fs::path& folder, std::string_view file_name, std::size_t keep) {
    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    if (ec) return;
    auto candidates = backup_candidates(std::move(listing), file_name, false);
    // An empty optional orders before any value, so copies without a readable time come first and
    // are the first to go.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.modified < b.modified; });
    // Written as i + keep < size because size - keep would wrap when there are fewer copies than
    // `keep`. With 32 copies and keep 30, indexes 0 and 1 are removed; with 12, none. A copy that
    // cannot be removed is skipped and stays a candidate for the next pruning.
    for (std::size_t i = 0; i + keep < candidates.size(); ++i) {
        std::error_code removed;
        if (fs::remove(candidates[i].path, removed) && !removed)
            persistence_log.info("🧹 Removed old backup: " + candidates[i].path.string());
    }
}

}  // namespace

void remove_interrupted_saves(const app::AppPaths& paths) {
    // The deepest state files lie in a workspace's backup folder: user / workspaces / id / backup.
    constexpr int state_folder_depth = 4;
    for (const auto& folder : {paths.app_config_dir, paths.app_data_dir}) {
        if (!folder) continue;
        for (const auto& file : vozira_shared::utils::remove_stale_temporaries(*folder, stale_temporary_age,
                                                                                state_folder_depth))
            persistence_log.info("🧹 Removed the temporary file of an interrupted save: " + file.string());
    }
}

std::unique_lock<std::mutex> lock_saves_of(const fs::path& file) {
    static std::mutex table_mutex;
    static std::map<fs::path, std::shared_ptr<std::mutex>> locks;  // one per state file, kept for the run
    std::error_code ec;
    // Made absolute and normalised so that two spellings such as a/./b.json and a/b.json get the
    // same mutex. If that fails, the path as given serves as the key.
    fs::path key = fs::absolute(file, ec).lexically_normal();
    std::shared_ptr<std::mutex> lock;
    {
        // The table is locked only for the lookup and released before the wait below, so a long
        // save of one file does not hold up saves of others. The file's mutex is not recursive: a
        // thread that holds it must not ask for it again, which is why persist_with_backup goes on
        // with persist_unlocked.
        std::lock_guard guard(table_mutex);
        auto& slot = locks[ec ? file : key];
        if (!slot) slot = std::make_shared<std::mutex>();
        lock = slot;
    }
    // The mutex outlives the guard: the table never drops an entry.
    return std::unique_lock(*lock);
}

Result<std::monostate, ApiError> write_state_text(const fs::path& file, std::string_view text) {
    // A bare file name has no parent part, so there is no folder to create.
    if (file.has_parent_path()) {
        if (auto made = vozira_shared::utils::ensure_private_folder(file.parent_path()); !made)
            return into_api_error("PV0002", made.error());
    }
    if (auto written = vozira_shared::utils::write_file_atomically(file, text); !written)
        return into_api_error("PV0003", written.error());
    return std::monostate{};
}

Result<std::optional<std::string>, ApiError> read_state_text(const fs::path& file) {
    // Read first: a file that is there (the usual case) costs no separate status call.
    auto text = vozira_shared::utils::read_regular_file(file, state_file_limit);
    if (!text) {
        // Only a failed read leads here. If the file has no status it counts as absent, which is
        // no error; if it is there but unreadable or over the limit, the caller gets PV0005.
        if (!has_status(file)) return std::optional<std::string>{};
        return into_api_error("PV0005", file.string() + ": " + text.error().reason);
    }
    if (!is_utf8_text(*text)) return into_api_error("PV0005", file.string() + ": stream did not contain valid UTF-8");
    return std::optional<std::string>(std::move(text).value());
}

Result<std::optional<fs::path>, ApiError> find_latest_backup(const fs::path& file) {
    if (!file.has_parent_path()) return ApiError::from_code("PV0006").with_var("detail", "Missing parent dir");
    const std::string file_name = file_name_of(file, "file");
    const fs::path folder = file.parent_path() / backup_folder;
    // No backup folder means that there are no backups, which is none and not an error; a folder
    // that exists but cannot be listed is PV0006.
    if (!has_status(folder)) return std::optional<fs::path>{};
    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    if (ec) return into_api_error("PV0006", folder.string() + ": " + ec.message());
    const auto candidates = backup_candidates(std::move(listing), file_name, true);
    const Candidate* newest = nullptr;
    // With >= the later listed of two equal times wins. A copy without a readable time is chosen
    // only when no copy has one.
    for (const auto& candidate : candidates)
        if (!newest || candidate.modified >= newest->modified) newest = &candidate;
    if (!newest) return std::optional<fs::path>{};
    return std::optional<fs::path>(newest->path);
}

Result<std::monostate, ApiError> back_up_and_prune(const fs::path& file, std::size_t keep) {
    const fs::path folder = (file.has_parent_path() ? file.parent_path() : fs::path(".")) / backup_folder;
    if (auto made = vozira_shared::utils::ensure_private_folder(folder); !made)
        return into_api_error("PV0002", made.error());
    const std::string file_name = file_name_of(file, "unknown.json");
    // On the first save there is nothing to copy yet, but the pruning below still runs.
    if (has_status(file)) {
        const fs::path copy = folder / (backup_stamp() + "_" + file_name);
        // The bytes are copied as they are, without a UTF-8 or JSON check.
        auto current = vozira_shared::utils::read_regular_file(file, state_file_limit);
        if (!current) return into_api_error("PV0006", file.string() + ": " + current.error().reason);
        if (auto written = vozira_shared::utils::write_file_atomically(copy, *current); !written)
            return into_api_error("PV0006", written.error());
        persistence_log.info("📦 Created backup: " + copy.string());
    }
    // Pruning comes after the copy, so the new copy counts towards `keep`.
    prune_backups(folder, file_name, keep);
    return std::monostate{};
}

void report_unparsable(const fs::path& file, const vozira_shared::json::ReadError& error) {
    persistence_log.warn("⚠️ Failed to parse main file " + file.string() + ": " + error.full_text() +
                         ". Attempting backup...");
    fs::path broken = file;
    // += appends to the name itself, giving panels.json.broken beside panels.json; /= would make a
    // path below it.
    broken += ".broken";
    auto text = vozira_shared::utils::read_regular_file(file, state_file_limit);
    // A failure here is only logged, so that the load can still go on to the backup.
    if (!text || !vozira_shared::utils::write_file_atomically(broken, *text))
        persistence_log.warn("⚠️ Could not keep a copy of the unparsable file as " + broken.string());
}

Result<std::string, ApiError> read_backup_text(const fs::path& backup) {
    persistence_log.info("📦 Loading from backup: " + backup.string());
    auto text = read_state_text(backup);
    if (!text) return std::move(text).error();
    // For a main file none means nothing saved yet, but this backup was just found in the listing,
    // so its absence now is an error.
    if (!*text) return into_api_error("PV0005", backup.string() + ": No such file or directory");
    return std::move(**text);
}

// Shares PV0004 with no_valid_backup; the detail tells a backup that did not parse from there
// being none at all.
ApiError unparsable_backup(const vozira_shared::json::ReadError& error) {
    return into_api_error("PV0004", error.full_text());
}

ApiError no_valid_backup() { return ApiError::from_code("PV0004").with_var("detail", "No valid backup found"); }

}  // namespace vozira_kelvo::infra::persistence
