/*
 * Pins down the exact text of a formatted log line, plain and coloured, and the shortening of long
 * texts. The line tests build a record from a fixed time, format it through one helper and compare
 * the whole string, so a single changed space or escape code shows.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

#include "shared/utils/log_line.hpp"

namespace {

using namespace std::chrono;
using namespace vozira_shared::utils;

// 2025-03-15T08:30:00.123456Z
const system_clock::time_point when{duration_cast<system_clock::duration>(microseconds(1'742'027'400'123'456))};

std::string line(const LogRecord& record, bool colour) {
    std::string out;
    append_log_line(out, record, colour);
    return out;
}

TEST(LogLine, PlainLineHasTimeLevelSpansMessageAndFields) {
    std::array<std::string, 2> spans{"request", "login"};
    // The extra pair of braces belongs to the plain array inside std::array; the innermost pairs
    // are the fields.
    std::array<LogField, 2> fields{{{"user", "anna"}, {"attempt", "2"}}};
    EXPECT_EQ(line({when, LogLevel::warn, spans, "rejected", fields}, false),
              "2025-03-15T08:30:00.123456Z  WARN request: login: rejected user=anna attempt=2\n");
    EXPECT_EQ(line({when, LogLevel::info, {}, "plain", {}}, false), "2025-03-15T08:30:00.123456Z  INFO plain\n");
}

TEST(LogLine, EveryLevelHasItsFiveCharacterName) {
    // INFO and WARN are padded on the left, so the text after the level starts in the same column
    // at every level.
    const std::pair<LogLevel, const char*> levels[] = {{LogLevel::trace, "TRACE"}, {LogLevel::debug, "DEBUG"},
                                                       {LogLevel::info, " INFO"},  {LogLevel::warn, " WARN"},
                                                       {LogLevel::error, "ERROR"}};
    for (auto [level, name] : levels)
        EXPECT_EQ(line({when, level, {}, "m", {}}, false), std::string("2025-03-15T08:30:00.123456Z ") + name + " m\n");
}

TEST(LogLine, ColourStylesTimeLevelSpansAndFieldNames) {
    std::array<std::string, 1> spans{"job"};
    std::array<LogField, 1> fields{{{"k", "v"}}};
    // The codes are 2 for faint, 31 for red, 1 for bold and 3 for italic. Each styled part ends
    // with a reset, so the separators and the message keep the terminal's default look.
    EXPECT_EQ(line({when, LogLevel::error, spans, "failed", fields}, true),
              "\x1b[2m2025-03-15T08:30:00.123456Z\x1b[0m \x1b[31mERROR\x1b[0m \x1b[1mjob\x1b[0m: failed "
              "\x1b[3mk\x1b[0m=v\n");
}

TEST(LogLine, OutsideTextCannotBreakTheLineOrDriveTheTerminal) {
    std::array<std::string, 1> spans{"a\nb"};
    std::array<LogField, 1> fields{{{"k\r", "v\n\x1b[2J"}}};
    // The bytes c2 9b are the control character U+009B, which some terminals take as the start of
    // a command, so it is escaped like 1b. Quotes, the backslash and the letter in c3 a9 pass
    // unchanged.
    EXPECT_EQ(line({when, LogLevel::info, spans, "one\ntwo\r\t\x1b[31mred\xc2\x9b \"q\" \\ \xc3\xa9", fields}, false),
              "2025-03-15T08:30:00.123456Z  INFO a\\nb: one\\ntwo\\r\\t\\u{1b}[31mred\\u{9b} \"q\" \\ \xc3\xa9 "
              "k\\r=v\\n\\u{1b}[2J\n");
}

TEST(LogLine, TimesBefore1970CountBackFromTheSecondBelow) {
    // Rounding towards zero would give second 0 and a fraction of -1. The second has to be rounded
    // down to -1, which leaves 999999 microseconds.
    const system_clock::time_point before{duration_cast<system_clock::duration>(microseconds(-1))};
    EXPECT_EQ(line({before, LogLevel::info, {}, "m", {}}, false), "1969-12-31T23:59:59.999999Z  INFO m\n");
}

TEST(CappedForLog, LongTextsAreCutAtACharacterBoundaryWithTheirLength) {
    EXPECT_EQ(capped_for_log("short"), "short");
    EXPECT_EQ(capped_for_log(std::string(logged_text_limit, 'x')), std::string(logged_text_limit, 'x'));
    // The two-byte letter begins at the last byte within the limit, so the cut falls before it
    // instead of splitting it. The length given is that of the whole text: 4095 + 2 + 100 = 4197
    // for a limit of 4096.
    auto cut = capped_for_log(std::string(logged_text_limit - 1, 'x') + "\xc3\xa9" + std::string(100, 'y'));
    EXPECT_EQ(cut, std::string(logged_text_limit - 1, 'x') + "… (4197 bytes)");
}

}  // namespace
