/*
 * Converts between instants and their date-and-time texts. Both parsers share one reader for the
 * fixed-width date, time and fraction, which reports where it stopped; each parser then decides
 * what may follow, an offset or nothing at all. Writing goes the other way, splitting the instant
 * into a day and a time of day. Malformed text gives an empty optional.
 */
#include "shared/utils/utc_time.hpp"

#include <cstdio>

namespace vozira_shared::utils {

namespace chr = std::chrono;

namespace {

// The value of `count` decimal digits at `at`, or -1 when one of them is no digit.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    // Text that is too short counts as a missing digit, which lets callers index the characters
    // before a field once that field has been read.
    if (text.size() < at + count) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The date and time of day at the start of `text` ("YYYY-MM-DD", one of `separators`,
// "HH:MM:SS", an optional fraction) as if in UTC; `at` ends up after them.
std::optional<UtcTime> read_date_time(std::string_view text, std::string_view separators, std::size_t& at) {
    // YYYY-MM-DDTHH:MM:SS at fixed places.
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
    // The seconds were read from places 17 and 18, so the text has at least 19 characters and
    // these places exist.
    if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
    if (separators.find(text[10]) == std::string_view::npos) return std::nullopt;
    const chr::year_month_day date{chr::year(year), chr::month(static_cast<unsigned>(month)),
                                   chr::day(static_cast<unsigned>(day))};
    // ok() refuses days the month lacks, such as 30 February. A leap second written as 60 is
    // refused as well.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

    at = 19;
    long long nanos = 0;
    if (at < text.size() && text[at] == '.') {
        std::size_t count = 0;
        // Digits past the ninth are passed over but still counted, so that `at` ends up behind the
        // whole fraction.
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++count)
            if (count < 9) nanos = nanos * 10 + (text[at] - '0');
        if (count == 0) return std::nullopt;
        // Scales a short fraction up to nanoseconds: ".12" gives 12 after two digits, and seven
        // more factors of ten make it 120000000.
        for (; count < 9; ++count) nanos *= 10;
    }
    return UtcTime(chr::sys_days(date)) + chr::hours(hour) + chr::minutes(minute) + chr::seconds(second) +
           chr::nanoseconds(nanos);
}

}  // namespace

UtcTime utc_now() { return chr::time_point_cast<chr::nanoseconds>(chr::system_clock::now()); }

std::string format_rfc3339(UtcTime time) {
    // floor, not truncation, keeps the time of day from going negative before 1970: one nanosecond
    // before the epoch is 23:59:59.999999999 on 1969-12-31.
    const auto day = chr::floor<chr::days>(time);
    const chr::year_month_day date(day);
    const chr::hh_mm_ss clock(chr::floor<chr::nanoseconds>(time - day));
    char text[64];
    int n = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                          static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                          static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                          static_cast<int>(clock.seconds().count()));
    const long long nanos = clock.subseconds().count();
    // The coarsest unit that divides the fraction wins, so the order of these tests matters:
    // 120000000 gives ".120", 1000 gives ".000001", and zero writes no fraction.
    if (nanos % 1'000'000 == 0 && nanos) n += std::snprintf(text + n, sizeof text - n, ".%03lld", nanos / 1'000'000);
    else if (nanos % 1'000 == 0 && nanos) n += std::snprintf(text + n, sizeof text - n, ".%06lld", nanos / 1'000);
    else if (nanos) n += std::snprintf(text + n, sizeof text - n, ".%09lld", nanos);
    return std::string(text, static_cast<std::size_t>(n)) + "Z";
}

std::optional<UtcTime> parse_rfc3339(std::string_view text) {
    std::size_t at = 0;
    auto local = read_date_time(text, "Tt ", at);
    if (!local || at >= text.size()) return std::nullopt;
    chr::minutes offset{0};
    if (text[at] == 'Z' || text[at] == 'z') {
        ++at;
    } else if (text[at] == '+' || text[at] == '-') {
        const int offset_hours = digits(text, at + 1, 2), offset_minutes = digits(text, at + 4, 2);
        // The minutes are checked before the colon is looked at: once they have been read, the
        // place at + 3 is known to exist.
        if (offset_hours < 0 || offset_minutes < 0 || text[at + 3] != ':' || offset_hours > 23 || offset_minutes > 59)
            return std::nullopt;
        offset = chr::hours(offset_hours) + chr::minutes(offset_minutes);
        if (text[at] == '-') offset = -offset;
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    // The text shows local time, which is UTC plus the offset, so the offset is taken away:
    // 09:26:53+02:00 is 07:26:53 UTC.
    return *local - offset;
}

std::optional<UtcTime> parse_utc_date_time(std::string_view text) {
    std::size_t at = 0;
    auto time = read_date_time(text, "T ", at);
    // Anything left over is refused, including a "Z" or an offset.
    if (!time || at != text.size()) return std::nullopt;
    return time;
}

}  // namespace vozira_shared::utils
