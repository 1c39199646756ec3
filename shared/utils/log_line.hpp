#pragma once
// The text of one log record: a compact single line with the UTC time (RFC 3339,
// microseconds, "Z"), the level, the enclosing span names, the message and the fields.
//
//   2025-03-15T08:30:00.123456Z  WARN request:login: rejected user=anna
//
// Control characters in any outside text are escaped, so a record is always one line.

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "shared/utils/logging.hpp"

namespace vozira_shared::utils {

struct LogRecord {
    std::chrono::system_clock::time_point time;
    LogLevel level;
    std::span<const std::string> spans;  // outermost first
    std::string_view message;
    std::span<const LogField> fields;
};

// Appends the record's line, newline included; `colour` adds ANSI escape sequences.
void append_log_line(std::string& out, const LogRecord& record, bool colour);

}  // namespace vozira_shared::utils
