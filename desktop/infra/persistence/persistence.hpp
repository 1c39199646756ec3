#pragma once
// The one way state files are saved and loaded. A save writes the record as two-space
// indented JSON, atomically (a fresh temporary file beside it, synced, renamed over it),
// owner-only, one save of a file at a time; a save with backup first keeps a time-stamped
// copy in the "backup" folder beside the file and prunes the copies to a number. A load
// reads the file with the strict codec and, when it does not parse, keeps a ".broken" copy
// of it for inspection and takes the newest backup in its place (only the newest). Known
// members nest at most 127 levels; skipped unknown members are scanned without recursion.
//
//   auto saved = persist_to_file(settings_path, SettingsFile::from(state));
//   auto loaded = load_from_file<SettingsFile>(settings_path);  // none when there is no file

#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shared/error/error_handler.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::app {
struct AppPaths;
}

namespace vozira_kelvo::infra::persistence {

using vozira_shared::Result;
using vozira_shared::error::ApiError;
using std::filesystem::path;

// Both callers of the save with backup keep this many copies.
inline constexpr std::size_t backups_kept = 30;
// A state file or backup larger than this is refused as unreadable (PV0005).
inline constexpr std::size_t state_file_limit = 64 * 1024 * 1024;

// A temporary file of a save is left behind only when the program dies during the save; one
// older than this belongs to no save under way (another instance's included).
inline constexpr std::chrono::seconds stale_temporary_age{60};

// Removes the temporary files interrupted saves left in the program's configuration and data
// folders (see remove_stale_temporaries), logging each. Run at start, before any state file
// is read.
void remove_interrupted_saves(const app::AppPaths& paths);

// Serialises the saves of one file (by its absolute path) within this process.
std::unique_lock<std::mutex> lock_saves_of(const path& file);

// Creates the file's folder (PV0002) and replaces the file with `text` (PV0003). The
// caller holds the file's save lock.
Result<std::monostate, ApiError> write_state_text(const path& file, std::string_view text);

// The file's text; none when its status cannot be read; PV0005 when it cannot be read,
// is too large or is not UTF-8.
Result<std::optional<std::string>, ApiError> read_state_text(const path& file);

// The newest of the file's backups by modification time, none, or PV0006.
Result<std::optional<path>, ApiError> find_latest_backup(const path& file);

// Copies the file, if it exists, into its backup folder under the local time of now, then
// prunes the copies to `keep`, oldest first (PV0002, PV0006). The caller holds the save lock.
Result<std::monostate, ApiError> back_up_and_prune(const path& file, std::size_t keep);

// After the main file failed to parse: logs it and keeps a ".broken" copy beside it,
// which no later save replaces silently.
void report_unparsable(const path& file, const vozira_shared::json::ReadError& error);

// Loading the chosen backup after the main file failed to parse (PV0004, PV0005).
Result<std::string, ApiError> read_backup_text(const path& backup);
ApiError unparsable_backup(const vozira_shared::json::ReadError& error);
ApiError no_valid_backup();

// The record's indented text, or PV0001 with the writer's failure.
template <class T>
Result<std::string, ApiError> encode_state(const T& record) {
    try {
        return vozira_shared::json::write_text(record, 2);
    } catch (const std::exception& e) {
        return vozira_shared::error::into_api_error("PV0001", std::string(e.what()));
    }
}

template <class T>
Result<std::monostate, ApiError> persist_unlocked(const path& file, const T& record) {
    auto text = encode_state(record);
    if (!text) return std::move(text).error();
    return write_state_text(file, *text);
}

// Writes the record (PV0001, PV0002, PV0003); the former file stays whole on any failure.
template <class T>
Result<std::monostate, ApiError> persist_to_file(const path& file, const T& record) {
    auto lock = lock_saves_of(file);
    return persist_unlocked(file, record);
}

// The record, none when there is no file, or PV0004, PV0005, PV0006.
template <class T>
Result<std::optional<T>, ApiError> load_from_file(const path& file) {
    auto text = read_state_text(file);
    if (!text) return std::move(text).error();
    if (!*text) return std::optional<T>{};
    auto record = vozira_shared::json::read_text<T>(**text);
    if (record) return std::optional<T>(std::move(record).value());
    report_unparsable(file, record.error());

    auto backup = find_latest_backup(file);
    if (!backup) return std::move(backup).error();
    if (!*backup) return no_valid_backup();
    auto backup_text = read_backup_text(**backup);
    if (!backup_text) return std::move(backup_text).error();
    auto from_backup = vozira_shared::json::read_text<T>(*backup_text);
    if (!from_backup) return unparsable_backup(from_backup.error());
    return std::optional<T>(std::move(from_backup).value());
}

// A state file whose saves keep backups.
template <class T>
class JsonFileRepo {
public:
    explicit JsonFileRepo(path file) : file_(std::move(file)) {}

    const path& file() const noexcept { return file_; }

    // Copies the current file into the backup folder, prunes the copies to `keep` (the new
    // one counted) and writes the record; the three under one save lock.
    Result<std::monostate, ApiError> persist_with_backup(const T& record, std::size_t keep = backups_kept) const {
        auto lock = lock_saves_of(file_);
        if (auto kept = back_up_and_prune(file_, keep); !kept) return std::move(kept).error();
        return persist_unlocked(file_, record);
    }
    Result<std::monostate, ApiError> persist(const T& record) const { return persist_to_file(file_, record); }
    Result<std::optional<T>, ApiError> load() const { return load_from_file<T>(file_); }

private:
    path file_;
};

}  // namespace vozira_kelvo::infra::persistence
