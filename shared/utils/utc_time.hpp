#pragma once
// An instant in UTC with nanosecond resolution, and its RFC 3339 texts: written in UTC with
// "Z" and the shortest of no, 3, 6 or 9 fraction digits that holds it exactly; read with
// any UTC offset.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vozira_shared::utils {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// The current time.
UtcTime utc_now();

// "2026-03-14T09:26:53Z", "2026-03-14T09:26:53.120Z", "2026-03-14T09:26:53.000001Z".
std::string format_rfc3339(UtcTime time);

// The instant of a full RFC 3339 date and time ("T", "t" or a blank between them; "Z",
// "z" or an offset at the end; fraction digits beyond nine are cut off). Nothing for any
// other text.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

// The instant of a date and time without an offset, taken as UTC: "2026-03-14 09:26:53",
// "2026-03-14T09:26:53.120" (the fraction optional, digits beyond nine cut off).
std::optional<UtcTime> parse_utc_date_time(std::string_view text);

}  // namespace vozira_shared::utils
