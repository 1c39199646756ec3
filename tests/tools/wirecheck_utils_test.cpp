// wirecheck's utility verbs as a developer drives them: arguments in, results on stdout.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

namespace {

// Arguments travel as a list, so `two words` or a date ending in a line break stays one argument
// without shell quoting.
vk_test::ChildOutput wirecheck(const std::vector<std::string>& args) { return vk_test::run_child(WIRECHECK_PATH, args); }

TEST(WirecheckError, PrintsJsonThenDisplayText) {
    auto out = wirecheck({"error", "TH0002"});
    EXPECT_EQ(out.exit_status, 0);
    EXPECT_EQ(out.out,
              "{\"errorCode\":\"TH0002\",\"errorMsg\":\"Theme could not be applied\",\"errorAction\":\"RETRY\","
              "\"errorKey\":\"TH0002\",\"errorFields\":[]}\n"
              "[TH0002] Theme could not be applied\n");
}

// A --var splits at its first equals sign, so theme=dark=blue gives the key theme and the value
// dark=blue. A --msg drops the error key: a --key given after it lasts, while one given before it
// is gone from the output.
TEST(WirecheckError, AppliesOptionsInTheOrderGiven) {
    auto out = wirecheck({"error", "TH0001", "--var", "theme=dark=blue", "--msg", "two words", "--key", "TH0001.k"});
    EXPECT_EQ(out.out,
              "{\"errorCode\":\"TH0001\",\"errorMsg\":\"two words\",\"errorAction\":\"CHOOSE_LIGHT_OR_DARK\","
              "\"errorKey\":\"TH0001.k\",\"errorFields\":[{\"key\":\"theme\",\"value\":\"dark=blue\"}]}\n"
              "[TH0001] two words\n");
    auto key_then_msg = wirecheck({"error", "NT0101", "--key", "NT0101.k", "--msg", "m"});
    EXPECT_EQ(key_then_msg.out,
              "{\"errorCode\":\"NT0101\",\"errorMsg\":\"m\",\"errorAction\":null,\"errorFields\":[]}\n[NT0101] m\n");
}

// The four cases are a missing code, a --var without its value, a --var value without an equals
// sign, and an unknown option.
TEST(WirecheckError, RefusesMalformedOptions) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"error"}, {"error", "TH0001", "--var"}, {"error", "TH0001", "--var", "theme"}, {"error", "X", "--bad", "1"}}) {
        auto out = wirecheck(args);
        EXPECT_EQ(out.exit_status, 2) << args.size();
        EXPECT_EQ(out.out, "");
    }
}

// Halves round away from zero: 100.175 is 2003.5 steps of 0.05 and becomes 2004 steps, 100.2, and
// the negative price mirrors it. 7 is 3.5 steps of 2 and becomes 8.0, while 0.02 is 0.4 of a step
// and falls to 0.0.
TEST(WirecheckSnap, PrintsTheSnappedPriceOrNone) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"snap", "100.175", "0.05"}, "100.2\n"}, {{"snap", "-100.175", "0.05"}, "-100.2\n"},
        {{"snap", "0.02", "0.05"}, "0.0\n"},      {{"snap", "7", "2"}, "8.0\n"},
        {{"snap", "1", "0"}, "none\n"},           {{"snap", "nan", "0.5"}, "none\n"}};
    for (const auto& [args, expected] : cases) {
        auto out = wirecheck(args);
        EXPECT_EQ(out.exit_status, 0);
        EXPECT_EQ(out.out, expected) << args[1] << " " << args[2];
    }
    // Text that is not wholly a number, or a missing step, is a usage error; a zero step or nan is
    // a valid call that prints none.
    EXPECT_EQ(wirecheck({"snap", "1.5x", "0.5"}).exit_status, 2);
    EXPECT_EQ(wirecheck({"snap", "1.5"}).exit_status, 2);
}

// Surrounding blanks are dropped and a time after the date is cut off, but slashes are not
// accepted as separators.
TEST(WirecheckDate, PrintsTheNormalisedDateOrNone) {
    EXPECT_EQ(wirecheck({"date", " 20250315\n"}).out, "2025-03-15\n");
    EXPECT_EQ(wirecheck({"date", "2025-03-15T08:30:00Z"}).out, "2025-03-15\n");
    EXPECT_EQ(wirecheck({"date", "2025/03/15"}).out, "none\n");
    EXPECT_EQ(wirecheck({"date"}).exit_status, 2);
}

}  // namespace
