#pragma once
// The order audit trail's day files: one file per UTC day of the event's own time, named
// YYYY-MM-DD.jsonl, each line one event in compact JSON. Lines are only appended; a file
// is deleted whole once it is older than today and the two days before it. Reading back
// takes the newest events, newest file first, through a ring of the room left.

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

// The newest `room` valid events of one file, in file order; blank lines are skipped and a
// line that does not read is skipped with a warning. OR0001 when the file cannot be read.
Result<std::vector<OrderAuditEvent>, ApiError> read_recent_order_audit_events_from_path(
    const std::filesystem::path& file, std::size_t room);

// The newest `cap` events of the folder's ".jsonl" files, each file's in file order, the
// files oldest first; nothing when the folder cannot be listed.
AuditFiles read_recent_order_audit_events_from_dir(const std::filesystem::path& folder, std::size_t cap);

}  // namespace vozira_kelvo::services::orders_services
