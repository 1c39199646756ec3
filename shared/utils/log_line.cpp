/*
 * Renders a log record as text appended to the caller's string, in a fixed order: time, level,
 * span names, message, fields. Span names, message and fields go through control escaping, while
 * colour sequences are added around the escaped text and so stay intact. The only state kept
 * between calls is a per-thread copy of the last formatted second, which needs no lock.
 */
#include "shared/utils/log_line.hpp"

#include <array>
#include <charconv>
#include <ctime>
#include <optional>

#include "shared/json/debug_text.hpp"

namespace vozira_shared::utils {

namespace {

namespace ansi {
constexpr std::string_view reset = "\x1b[0m";
constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view bold = "\x1b[1m";
constexpr std::string_view italic = "\x1b[3m";
}  // namespace ansi

struct LevelStyle {
    std::string_view name;  // right-aligned to five characters
    std::string_view colour;
};

// Indexed by LogLevel's numeric value: the order must follow the enum, and a new level needs an
// entry here.
constexpr std::array<LevelStyle, 5> level_styles{{
    {"TRACE", "\x1b[35m"},
    {"DEBUG", "\x1b[34m"},
    {" INFO", "\x1b[32m"},
    {" WARN", "\x1b[33m"},
    {"ERROR", "\x1b[31m"},
}};

// Pads with zeros on the left and never cuts: 42 at width 6 gives 000042, 12345 at width 4 stays
// whole. A minus sign would land after the zeros, so the fraction must be made non-negative before
// it gets here. The buffer holds any 64-bit number with its sign, so the conversion cannot run out
// of room.
void append_padded(std::string& out, long long value, int width) {
    std::array<char, 24> digits{};
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    for (auto n = end - digits.data(); n < width; ++n) out += '0';
    out.append(digits.data(), end);
}

// "YYYY-MM-DDTHH:MM:SS": a thread keeps the text of its last second, since most records
// of a thread share their second with the one before.
void append_date_time(std::string& out, std::time_t seconds) {
    thread_local std::optional<std::time_t> cached_seconds;
    thread_local std::string cached_text;
    // An empty optional differs from every time, so a thread's first call always fills the text.
    if (seconds != cached_seconds) {
        std::tm tm{};
        gmtime_r(&seconds, &tm);
        cached_text.clear();
        // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
        append_padded(cached_text, tm.tm_year + 1900LL, 4);
        cached_text += '-';
        append_padded(cached_text, tm.tm_mon + 1, 2);
        cached_text += '-';
        append_padded(cached_text, tm.tm_mday, 2);
        cached_text += 'T';
        append_padded(cached_text, tm.tm_hour, 2);
        cached_text += ':';
        append_padded(cached_text, tm.tm_min, 2);
        cached_text += ':';
        append_padded(cached_text, tm.tm_sec, 2);
        cached_seconds = seconds;
    }
    out += cached_text;
}

void append_timestamp(std::string& out, std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
    // Division rounds toward zero, so times before 1970 leave a negative remainder: -1 microsecond
    // gives second 0 and fraction -1, corrected below to second -1 and 999999, which prints as
    // 23:59:59.999999 on 1969-12-31.
    auto seconds = micros / 1'000'000;
    auto fraction = micros % 1'000'000;
    if (fraction < 0) {  // before 1970: the second below, counted up
        fraction += 1'000'000;
        --seconds;
    }
    append_date_time(out, static_cast<std::time_t>(seconds));
    out += '.';
    append_padded(out, fraction, 6);
    out += 'Z';
}

// Text between style_on and style_off takes the style when colour is on.
void style_on(std::string& out, std::string_view style, bool colour) {
    if (colour) out += style;
}

void style_off(std::string& out, bool colour) {
    if (colour) out += ansi::reset;
}

}  // namespace

void append_log_line(std::string& out, const LogRecord& record, bool colour) {
    style_on(out, ansi::dim, colour);
    append_timestamp(out, record.time);
    style_off(out, colour);
    out += ' ';
    const auto& level = level_styles[static_cast<std::size_t>(record.level)];
    style_on(out, level.colour, colour);
    out += level.name;
    style_off(out, colour);
    out += ' ';
    // Each name gets its own colon and space, so nested spans a and b read "a: b: " before the
    // message.
    for (const auto& span : record.spans) {
        style_on(out, ansi::bold, colour);
        json::append_control_escaped(out, span);
        style_off(out, colour);
        out += ": ";
    }
    json::append_control_escaped(out, record.message);
    for (const auto& field : record.fields) {
        out += ' ';
        style_on(out, ansi::italic, colour);
        json::append_control_escaped(out, field.name);
        style_off(out, colour);
        out += '=';
        json::append_control_escaped(out, field.value);
    }
    // LineWriter joins queued lines without adding separators, so the newline has to be part of
    // the line.
    out += '\n';
}

}  // namespace vozira_shared::utils
