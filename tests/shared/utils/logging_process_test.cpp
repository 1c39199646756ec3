// The log output as the programs install it, observed from outside: log_child runs with a
// controlled environment and its standard output is read back.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

namespace {

using vk_test::ChildOutput;
using vk_test::ChildProcess;
using vk_test::EnvChange;

// The variables that steer the child's log output. An empty optional stands for an unset variable,
// which is a different case from one set to an empty string.
struct Env {
    std::optional<std::string> filter;
    // Plain output is the default because the record pattern below has no room for colour codes.
    std::optional<std::string> no_color = "1";

    std::vector<EnvChange> changes() const { return {{"VOZIRA_LOG", filter}, {"NO_COLOR", no_color}}; }
};

ChildOutput run(const std::vector<std::string>& args, const Env& env = {}) {
    return vk_test::run_child(LOG_CHILD_PATH, args, env.changes());
}

// The records of plain output without their timestamps (" INFO message"), each line
// checked for the record shape.
std::vector<std::string> records(const std::string& out) {
    // The outer group keeps the level with its padding and the rest of the line; the time is
    // checked but not captured. Compiling a std::regex is slow, so it is done once for all calls.
    static const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z ((TRACE|DEBUG| INFO| WARN|ERROR) .*))");
    std::vector<std::string> result;
    std::size_t start = 0;
    // Text counts as a line once its line feed is found. The increment also runs after continue,
    // so a bad line is reported and skipped. After the last complete line start equals the size of
    // the output, and the check behind the loop uses this to find a tail without a line feed.
    for (std::size_t eol; (eol = out.find('\n', start)) != std::string::npos; start = eol + 1) {
        std::smatch m;
        std::string line = out.substr(start, eol - start);
        if (!std::regex_match(line, m, shape)) {
            ADD_FAILURE() << "not a record: " << line;
            continue;
        }
        result.push_back(m[1]);
    }
    EXPECT_EQ(start, out.size()) << "unterminated last line";
    return result;
}

struct FilterCase {
    const char* name;
    std::optional<std::string> filter;
    std::vector<std::string> expected;
    friend void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }
};

// The probe lines come from below the target vozira_shared and the other lines from elsewhere: in
// the per_target case, warn,vozira_shared=trace lets the probe lines through from TRACE up but the
// other lines from WARN up.
const std::vector<std::string> info_and_above{" INFO probe-info", " INFO other-info", " WARN probe-warn",
                                              " WARN other-warn", "ERROR probe-error", "ERROR other-error"};

class LogLevelFilter : public testing::TestWithParam<FilterCase> {};

TEST_P(LogLevelFilter, ComesFromTheEnvironmentElseInfo) {
    // The braces set the filter alone, so no_color keeps its default and the output stays plain.
    auto out = run({"levels"}, {GetParam().filter});
    EXPECT_EQ(out.exit_status, 0);
    EXPECT_EQ(records(out.out), GetParam().expected);
}

// A value that does not parse is dropped as a whole: "debug,probe=loud" gives no debug lines
// although its first directive is valid. An empty value counts as unset. For "off" the child must
// print nothing, which records turns into an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogLevelFilter,
    testing::Values(FilterCase{"unset", std::nullopt, info_and_above},
                    FilterCase{"empty", "", info_and_above},
                    FilterCase{"unparsable", "verbose", info_and_above},
                    FilterCase{"partly_unparsable", "debug,probe=loud", info_and_above},
                    FilterCase{"debug", "debug",
                               {"DEBUG probe-debug", "DEBUG other-debug", " INFO probe-info", " INFO other-info",
                                " WARN probe-warn", " WARN other-warn", "ERROR probe-error", "ERROR other-error"}},
                    FilterCase{"per_target", "warn,vozira_shared=trace",
                               {"TRACE probe-trace", "DEBUG probe-debug", " INFO probe-info", " WARN probe-warn",
                                " WARN other-warn", "ERROR probe-error", "ERROR other-error"}},
                    FilterCase{"off", "off", {}}));

TEST(LogOutput, LineShowsSpansMessageAndFieldsButNoSourceAndStaysOneLine) {
    auto out = run({"format"});
    // Comparing with a list of one element also proves that the line feed inside the message did
    // not start a second line.
    EXPECT_EQ(records(out.out), std::vector<std::string>{
                                    " INFO request: login: first\\nsecond \\u{1b}[31mred user=anna"});
    // Searches the raw output, because the name could also stand in a part that records cuts away.
    EXPECT_EQ(out.out.find("vozira_shared"), std::string::npos);
}

TEST(LogOutput, ColouredUnlessNoColorHoldsAValue) {
    // By the NO_COLOR convention an empty value counts as unset, hence the middle case.
    const std::pair<std::optional<std::string>, bool> cases[] = {{std::nullopt, true}, {"", true}, {"1", false}};
    for (const auto& [no_color, coloured] : cases) {
        // The output is searched as it is and not passed through records, whose pattern coloured
        // lines do not fit.
        auto out = run({"format"}, {std::nullopt, no_color});
        SCOPED_TRACE(no_color.value_or("(unset)"));
        EXPECT_EQ(out.out.find('\x1b') != std::string::npos, coloured) << out.out;
        if (coloured) {
            // The padding space of the level lies inside the green part.
            EXPECT_NE(out.out.find("\x1b[32m INFO\x1b[0m"), std::string::npos) << out.out;
        }
    }
}

// Numbered lines "t=T n=N" from each thread: every thread's lines in order, none twice.
std::map<int, int> check_thread_sequences(const std::vector<std::string>& lines) {
    static const std::regex numbered(R"( INFO t=(\d+) n=(\d+))");
    // The lowest number still acceptable from each thread; an unseen thread starts at 0. Gaps
    // pass, since dropped lines leave them, so a caller that needs every line must also check the
    // count.
    std::map<int, int> next;
    for (const auto& line : lines) {
        std::smatch m;
        if (!std::regex_match(line, m, numbered)) {
            ADD_FAILURE() << line;
            continue;
        }
        int t = std::stoi(m[1]);
        int n = std::stoi(m[2]);
        // After n=4 the next value is 5: n=7 passes as a gap, while a second n=4 or a late n=3
        // fails.
        EXPECT_GE(n, next[t]) << "thread " << t << " out of order";
        next[t] = n + 1;
    }
    return next;
}

TEST(LogOutput, LinesLoggedJustBeforeExitAllAppear) {
    // Four threads log 25,000 lines each. The total of 100,000 stays below the queue size of
    // 128,000 named in the next test, so nothing may be dropped even if the writer lags far
    // behind.
    auto out = run({"burst", "4", "25000"});
    EXPECT_EQ(out.exit_status, 0);
    auto lines = records(out.out);
    EXPECT_EQ(lines.size(), 100'000u);
    // The last number of each thread and the exact total together rule out gaps: one lost line
    // would leave 99,999.
    EXPECT_EQ(check_thread_sequences(lines), (std::map<int, int>{{0, 25000}, {1, 25000}, {2, 25000}, {3, 25000}}));
}

TEST(LogOutput, FloodNeverBlocksCallersAndDropsTheExcess) {
    // Nobody reads the child's standard output until its threads are done: the writer is
    // stuck on a full pipe, so every call must return without it.
    ChildProcess child(LOG_CHILD_PATH, {"flood", "8", "50000"}, Env{}.changes());
    // The child has to report on standard error, as its standard output must stay unread up to
    // this point. Calling finish earlier would drain the pipe and take away the condition under
    // test.
    EXPECT_EQ(child.read_error_line(std::chrono::seconds(120)), "flood done");
    auto out = child.finish();
    EXPECT_EQ(out.exit_status, 0);
    auto lines = records(out.out);
    // The full queue of 128,000 lines is written out at exit; lines past it were dropped.
    EXPECT_GE(lines.size(), 128'000u);
    // Eight threads log 50,000 lines each, 400,000 in all, so a smaller number shows that lines
    // were dropped.
    EXPECT_LT(lines.size(), 400'000u);
    // The returned map is not compared, because drops leave gaps at unknown places; order and
    // uniqueness must hold all the same.
    check_thread_sequences(lines);
}

TEST(LogOutput, SecondInstallationIsReportedAndLoggingGoesOn) {
    auto out = run({"twice"});
    EXPECT_EQ(out.exit_status, 0);
    // The failed second installation goes to standard error and leaves the exit status at 0. The
    // record checked below still arrives through the first output.
    EXPECT_EQ(out.err, "log subscriber could not be initialised: a log output is already installed\n");
    EXPECT_EQ(records(out.out), std::vector<std::string>{" INFO after second init"});
}

TEST(LogOutput, DroppedDatesAreWarnedOnceEachBlankOnesNot) {
    // The first input is a valid date once its blanks are trimmed, and the next two are blank, so
    // none of the three may log. The last one is logged trimmed, with its inner line feed escaped
    // to keep the record on one line.
    auto out = run({"date", " 2025-03-15 ", "", "   ", "2025/03/15", "20251301", "\tx\ny "});
    EXPECT_EQ(records(out.out), (std::vector<std::string>{" WARN [date] invalid date-only input dropped: 2025/03/15",
                                                          " WARN [date] invalid date-only input dropped: 20251301",
                                                          " WARN [date] invalid date-only input dropped: x\\ny"}));
}

TEST(LogOutput, ConvertedErrorsAreLoggedOnceWithTheirConversionKey) {
    auto out = run({"api"});
    // Adjacent raw strings are joined, so the six pieces form two records. Raw strings keep the
    // quotes of the logged text readable.
    EXPECT_EQ(records(out.out),
              (std::vector<std::string>{
                  R"( WARN [ApiError] code=AU0109 key=Some("AU0109") msg=Adapter login response missing token )"
                  R"(action=Some("CONTACT_SUPPORT") fields=[ApiErrorField { key: "detail", value: "boom" }])",
                  R"( WARN [ApiError] code=AU0110 key=Some("AU0110") msg=Adapter rejected login request )"
                  R"(action=Some("RETRY") fields=[ApiErrorField { key: "detail", value: "[US0002] User authentication failed" }])"}));
    EXPECT_EQ(out.err, "AU0109.missingToken\n");
}

}  // namespace
