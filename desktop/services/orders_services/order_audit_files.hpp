#pragma once
// The order audit trail's day files: one file per UTC day of the event's own time, named
// YYYY-MM-DD.jsonl, each line one event in compact JSON. Lines are only appended; a file
// is deleted whole once it is older than today and the two days before it. Reading back
// takes the newest events, newest file first, through a ring of the room left, and only
// the newest bytes of each within what one start reads: a day file is a regular file of
// ours, never a link, a pipe or a device, and nothing there holds the reader up.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/dtos/orders_dtos/order_audit_dto.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::services::orders_services {

using dtos::orders_dtos::OrderAuditEvent;
using vozira_shared::Result;
using vozira_shared::error::ApiError;

inline constexpr std::string_view order_audit_folder_name = "order-audit";
inline constexpr std::size_t order_audit_read_cap = 50'000;
// What one start reads of the day files at most, in all: a few times the lines that the
// 50,000 events kept take.
inline constexpr std::uint64_t order_audit_read_bytes = 64 << 20;
// The longest line read back; a longer event is refused before it is kept.
inline constexpr std::size_t order_audit_longest_line = 1 << 20;

using dtos::orders_dtos::AuditFiles;

// "2025-03-07.jsonl" for a time on that UTC day; the current day's for a time past the
// calendar's reach.
std::string order_audit_file_name(std::uint64_t timestamp_ms, std::uint64_t now_ms);

// Deletes the day files dated before today (of `now_ms`) minus two days; other names stay.
// Failures are ignored.
void prune_order_audit_logs(const std::filesystem::path& folder, std::uint64_t now_ms);

// Appends each event's line to its day file (folder 0700 and file 0600 when created):
// open, append, close. Before its first line to a file it ends a line a crash left
// unfinished there; a file it wrote whole lines to needs no such look.
class OrderAuditAppender {
public:
    explicit OrderAuditAppender(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // An OR0001 error names the failing step.
    Result<std::monostate, ApiError> append(const OrderAuditEvent& event, std::uint64_t now_ms);

private:
    std::filesystem::path folder_;
    // The day file lines go to, its path made again only when the day changes.
    std::string day_name_;
    std::filesystem::path day_path_;
    bool day_ends_a_line_ = false;  // this appender last ended the day file with a whole line
};

// What one day file gave back.
struct AuditFileRead {
    std::vector<OrderAuditEvent> events;  // in file order
    std::size_t skipped_lines = 0;        // lines that did not read as an event
    std::uint64_t bytes_read = 0;
    std::uint64_t bytes_left = 0;  // the older part of the file that the byte room left unread
};

// The newest `room` valid events of one file within its newest `byte_room` bytes (the
// first line there, when cut, is left out), in file order; blank lines are skipped, a line
// that does not read is counted. The file is opened without following a link and without
// waiting, and read only up to the size it had then. OR0001 when it is no regular file or
// cannot be read.
Result<AuditFileRead, ApiError> read_recent_order_audit_events_from_path(const std::filesystem::path& file,
                                                                         std::size_t room,
                                                                         std::uint64_t byte_room = order_audit_read_bytes);

// The newest `cap` events of the folder's ".jsonl" files within `byte_room` bytes in all,
// each file's in file order, the files oldest first; one warning line for each file that
// could not be read, or had lines skipped or left unread. Nothing when the folder cannot
// be listed.
AuditFiles read_recent_order_audit_events_from_dir(const std::filesystem::path& folder, std::size_t cap,
                                                   std::uint64_t byte_room = order_audit_read_bytes);

}  // namespace vozira_kelvo::services::orders_services
