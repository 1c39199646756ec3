#pragma once
// The updater's runtime log: the pages' update flow appends one JSON line per phase to
// "updater.log" in the program's data folder, so that a failed update can be examined after
// the restart. The file is rotated once it has grown past 2 MiB, keeping one older
// generation ("updater.log.1"). Every failure is an ApiError of the code
// "UPDATER_RELEASE_FETCH_FAILED".
//
// The log and its folder are this user's alone (files 0600, new folders 0700), and a link
// planted in the log's place is refused rather than followed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "shared/error/error_handler.hpp"
#include "shared/json/value.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::services::general_services {

inline constexpr std::string_view update_runtime_log_name = "updater.log";
inline constexpr std::string_view update_runtime_log_previous_name = "updater.log.1";
// A file of this size is kept; one byte more is rotated before the next line.
inline constexpr std::uintmax_t update_runtime_log_rotation_bytes = 2 * 1024 * 1024;

// A path as text, invalid UTF-8 sequences replaced by U+FFFD.
std::string path_to_log_string(const std::filesystem::path& path);

// Appends {"payload":…,"phase":…,"timestampMs":…} and a line feed to `folder`/updater.log
// (the folder is created when missing) and answers the log's path as text. One call at a
// time in this process: concurrent callers get whole lines, and no line is lost to a
// rotation.
vozira_shared::Result<std::string, vozira_shared::error::ApiError> append_update_runtime_log(
    const std::optional<std::filesystem::path>& folder, const std::string& phase,
    const vozira_shared::json::JsonValue& payload);

}  // namespace vozira_kelvo::services::general_services
