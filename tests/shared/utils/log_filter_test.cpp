/*
 * Checks how a comma-separated list of log directives is parsed and then applied to a level and a
 * target. A table of cases runs through one parameterised test, which parses the list first and
 * questions the resulting filter second. Lists that must be refused have a test of their own,
 * since they give no filter to question.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared/utils/log_filter.hpp"

namespace {

using vozira_shared::utils::LogFilter;
using vozira_shared::utils::LogLevel;

struct FilterCase {
    std::string filter;
    LogLevel level;
    std::string target;
    bool enabled;
    // gtest finds this by argument-dependent lookup when it prints the parameter; without it a
    // failing case would be shown as raw bytes.
    friend void PrintTo(const FilterCase& c, std::ostream* os) {
        *os << '"' << c.filter << "\" level " << static_cast<int>(c.level) << " target " << c.target;
    }
};

class LogFilterEnabled : public testing::TestWithParam<FilterCase> {};

TEST_P(LogFilterEnabled, LetsThroughWhatTheDirectivesAllow) {
    const auto& c = GetParam();
    auto filter = LogFilter::parse(c.filter);
    // This has to stop the test, because the next statement dereferences the result.
    ASSERT_TRUE(filter) << c.filter;
    EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled)
        << c.filter << " / " << static_cast<int>(c.level) << " / " << c.target;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogFilterEnabled,
    testing::Values(FilterCase{"info", LogLevel::info, "a", true}, FilterCase{"info", LogLevel::debug, "a", false},
                    FilterCase{"INFO", LogLevel::info, "a", true}, FilterCase{"debug", LogLevel::debug, "a", true},
                    FilterCase{"debug", LogLevel::trace, "a", false}, FilterCase{"off", LogLevel::error, "a", false},
                    FilterCase{"trace", LogLevel::trace, "", true},
                    // Target directives cover the target and those below it, the longest winning.
                    FilterCase{"warn,a::b=trace", LogLevel::trace, "a::b", true},
                    FilterCase{"warn,a::b=trace", LogLevel::trace, "a::b::c", true},
                    FilterCase{"warn,a::b=trace", LogLevel::info, "a::bc", false},
                    FilterCase{"warn,a::b=trace", LogLevel::info, "a", false},
                    FilterCase{"a=trace,a::b=error", LogLevel::warn, "a::b::c", false},
                    FilterCase{"a::b=error,a=trace", LogLevel::warn, "a::x", true},
                    // Without a bare level, targets no directive names are not written.
                    FilterCase{"a=debug", LogLevel::error, "b", false},
                    FilterCase{" info , a = debug ,", LogLevel::debug, "a::z", true},
                    FilterCase{"debug,info", LogLevel::debug, "a", false}));

// A valid neighbour does not save a bad directive: "info,verbose" is refused although "info" alone
// parses. A list of blanks and commas is refused as well, while a comma left over after valid
// directives is accepted in the table above.
TEST(LogFilter, RefusesTheWholeListOnAnyMalformedDirective) {
    for (const char* bad : {"", " , ", "verbose", "info,verbose", "=info", "a=", "a=b=c", "a b=info", "warning"})
        EXPECT_FALSE(LogFilter::parse(bad)) << '"' << bad << '"';
}

}  // namespace
