/*
 * Keeps the updater's log: each call takes one process-wide lock, makes the folder, inspects the
 * log, moves an oversized one aside, then opens, writes and closes it. No descriptor or size is
 * kept between calls, so every append goes by the file as it stands. The first of these steps that
 * fails ends the call with an error naming that step.
 */
#include "desktop/services/general_services/update_runtime_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "desktop/infra/nats_manager/process_table.hpp"
#include "desktop/services/general_services/release_service.hpp"
#include "shared/json/codec.hpp"
#include "shared/utils/clock.hpp"
#include "shared/utils/private_files.hpp"
#include "shared/utils/unique_fd.hpp"

namespace vozira_kelvo::services::general_services {

namespace fs = std::filesystem;
namespace json = vozira_shared::json;

namespace {

std::mutex& update_runtime_log_lock() {
    static std::mutex lock;
    return lock;
}

// Reads errno at the call, so it has to run before any other library call can overwrite the value
// of the failure being reported.
std::string errno_text() { return std::strerror(errno); }

// Writes all of `line`, however the kernel splits it.
bool write_all(int fd, std::string_view line) {
    while (!line.empty()) {
        const auto written = ::write(fd, line.data(), line.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        // A short write is no error: of a 100-byte line with 60 bytes taken, the last 40 go into
        // the next round.
        line.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string record_line(const std::string& phase, const json::JsonValue& payload) {
    auto record = json::JsonObject::from_members({{"payload", payload},
                                                  {"phase", phase},
                                                  {"timestampMs", vozira_shared::utils::now_millis()}});
    auto line = json::write_text(json::JsonValue(std::move(record)));
    line += '\n';
    return line;
}

}  // namespace

std::string path_to_log_string(const fs::path& path) { return infra::nats_manager::lossy_utf8(path.native()); }

vozira_shared::Result<std::string, ApiError> append_update_runtime_log(const std::optional<fs::path>& folder,
                                                                       const std::string& phase,
                                                                       const json::JsonValue& payload) {
    if (!folder) return release_error("failed to resolve updater log folder: no data folder for this user");
    const auto log = *folder / update_runtime_log_name;
    // Held from the size check to the last byte written: otherwise two callers could both find the
    // log oversized, and the second would rename the newly started file over the generation just
    // kept.
    std::lock_guard lock(update_runtime_log_lock());
    if (auto made = vozira_shared::utils::create_missing_private_folders(*folder); !made)
        return release_error("failed to create updater log folder: " + made.error());
    // The link itself is inspected: a link in the log's place is refused when it is opened.
    struct stat status {};
    const bool exists = ::lstat(log.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) return release_error("failed to inspect updater log file: " + errno_text());
    if (exists && static_cast<std::uintmax_t>(status.st_size) > update_runtime_log_rotation_bytes) {
        const auto previous = *folder / update_runtime_log_previous_name;
        ::unlink(previous.c_str());
        // rename replaces an existing target by itself, so its result alone decides whether the
        // rotation worked.
        if (::rename(log.c_str(), previous.c_str()) != 0)
            return release_error("failed to rotate updater log file: " + errno_text());
    }
    const auto line = record_line(phase, payload);
    // After a rotation O_CREAT starts the new file; O_APPEND puts each write at the current end.
    vozira_shared::utils::UniqueFd fd(::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return release_error("failed to open updater log file: " + errno_text());
    if (!write_all(fd.get(), line)) return release_error("failed to write updater log record: " + errno_text());
    return path_to_log_string(log);
}

}  // namespace vozira_kelvo::services::general_services
