// optcheck as reviewers and checks drive it: a request on stdin, the record or the error on
// stdout.

#include <gtest/gtest.h>

#include <string>

#include "tests/tools/wirecheck_run.hpp"

namespace {

// Runs the tool with args on its command line and input as its stdin, so a test reads back both
// the printed text (out) and the exit code (status).
WirecheckRun optcheck(const std::string& args, const std::string& input = "") {
    return run_tool(OPTCHECK_PATH, args, input);
}

// The valuation time is fixed at 0, so expiry_ms is also the time left to expiry. std::to_string
// writes six decimals (90 becomes 90.000000), so a strike finer than that would be rounded. The
// default flags ask for both Greeks and diagnostics.
std::string request(const std::string& kind, double strike, long long expiry_ms, int flags = 3) {
    return R"({"model":"Black76","option":{"kind":")" + kind + R"(","strike":)" + std::to_string(strike) +
           R"(},"market":{"underlying":100,"rate":0,"dividend_yield":0,"asof_epoch_ms":0,"expiry_epoch_ms":)" +
           std::to_string(expiry_ms) + R"(,"day_count":"Act365F"},"vol":0.3,"flags":)" + std::to_string(flags) + "}";
}

// 365 days of 86,400,000 ms, which Act365F counts as exactly one year; too large for 32 bits.
constexpr long long year_ms = 31'536'000'000;

TEST(Optcheck, PricesWithScalesAndNamesTheUnits) {
    // The whole line is compared, so field order and number format (10.0, not 10) are pinned too.
    // Flags 3 are LOW_VEGA (1) plus NEAR_EXP (2).
    auto at_expiry = optcheck("price", request("Call", 90, 0));
    EXPECT_EQ(at_expiry.out,
              R"({"price":10.0,"greeks":{"delta":1.0,"gamma":0.0,"vega":0.0,"theta":0.0,"rho":0.0},"used_vol":0.3,)"
              R"("greek_units":{"theta":"PerYear","vega":"Per1Vol"},)"
              R"("diagnostics":{"warning_flags":3,"iterations":0,"converged":true}})"
              "\n");
    EXPECT_EQ(at_expiry.status, 0);
    auto scaled = optcheck("price --theta-days 252 --vega-divisor 100", request("Put", 100, year_ms));
    EXPECT_NE(scaled.out.find(R"("greek_units":{"theta":"PerDay252","vega":"Per1Pct"})"), std::string::npos)
        << scaled.out;
    // With flags 0, converged is false because diagnostics were not requested, not because pricing
    // failed.
    auto bare = optcheck("price", request("Call", 100, year_ms, 0));
    EXPECT_NE(bare.out.find(R"("diagnostics":{"warning_flags":0,"iterations":0,"converged":false})"),
              std::string::npos);
}

TEST(Optcheck, SolvesImpliedVolatility) {
    // Flags 18 are NEAR_EXP (2) plus INTRINSIC (16); the floor of 1e-6 comes back without any
    // search for the price of 3.
    auto near_expiry = optcheck("iv --price 3", request("Call", 100, 0));
    EXPECT_EQ(near_expiry.out, R"({"iv":1e-6,"diagnostics":{"warning_flags":18,"iterations":0,"converged":false}})"
                               "\n");
    // The price is that of this call at volatility 0.3, so the search can still converge after the
    // guess of 7 is clamped.
    auto clamped = optcheck("iv --price 11.923541921989774 --guess 7", request("Call", 100, year_ms));
    EXPECT_NE(clamped.out.find(R"("warning_flags":4,)"), std::string::npos) << clamped.out;
    EXPECT_NE(clamped.out.find(R"("converged":true)"), std::string::npos) << clamped.out;
}

TEST(Optcheck, PrintsErrorsWithTheirKind) {
    auto early = optcheck("price", request("Call", 100, -1));
    EXPECT_EQ(early.out, "error: InvalidInput: expiry must be on or after asof\n");
    EXPECT_EQ(early.status, 1);
    EXPECT_EQ(optcheck("iv --price 0", request("Call", 100, year_ms)).out,
              "error: InvalidInput: market price must be positive\n");
    // rfind from position 0 is a prefix test, leaving whatever the parser adds after the field
    // name unpinned.
    auto unreadable = optcheck("price", R"({"model":"Black76"})");
    EXPECT_EQ(unreadable.out.rfind("error: missing field `option`", 0), 0u) << unreadable.out;
    EXPECT_EQ(unreadable.status, 1);
    // A bad command line exits with 2, while a request that cannot be read or priced exits with 1.
    EXPECT_EQ(optcheck("iv", request("Call", 100, year_ms)).status, 2) << "a price is required";
    EXPECT_EQ(optcheck("price --theta-days x", request("Call", 100, year_ms)).status, 2);
}

TEST(Optcheck, ListsLabels) {
    EXPECT_EQ(optcheck("labels 127").out,
              R"(["LOW_VEGA","NEAR_EXP","VOL_CLAMP","MAX_ITER","INTRINSIC","SURFACE","STALE"])"
              "\n");
    EXPECT_EQ(optcheck("labels 128").out, "[]\n");
    EXPECT_EQ(optcheck("labels -1").status, 2);
}

TEST(Optcheck, RunsASurfaceScript) {
    // One run keeps the same surface from line to line, so the order of the operations matters.
    // Updates and removals print nothing; each lookup prints one line.
    auto run = optcheck("surface", R"({"op":"update","expiry":1000,"strike":90,"iv":0.3,"width":0.5,"last_update_ms":0,"flags":0}
{"op":"update","expiry":1000,"strike":110,"iv":0.2,"width":null,"last_update_ms":5,"flags":1}
{"op":"smile","expiry":1000,"now":10,"max_age":10000,"strike":100}
{"op":"best","expiry":1000,"now":10,"max_age":10000,"strike":100,"mode":1}
{"op":"remove","expiry":1000,"strike":90}
{"op":"smile","expiry":1000,"now":10,"max_age":10000,"strike":100}
{"op":"term","expiry":1000,"now":10,"max_age":10000,"strike":110}
)");
    // The smile at 100 lies between 90 and 110. Mode 1 finds no term for strike 100, hence the
    // first null; removing 90 takes away the lower neighbour, hence the second. The last lookup
    // hits the stored 110 quote directly.
    EXPECT_EQ(run.out,
              R"({"bid_ask_width":0.5,"diagnostics":{"warning_flags":33,"iterations":0,"converged":true},)"
              R"("iv":0.2474958137683343,"last_update_ms":5,"source":"Interpolated"})"
              "\nnull\nnull\n"
              R"({"bid_ask_width":null,"diagnostics":{"warning_flags":1,"iterations":0,"converged":true},)"
              R"("iv":0.2,"last_update_ms":5,"source":"Direct"})"
              "\n");
    EXPECT_EQ(run.status, 0);
    auto unknown = optcheck("surface", R"({"op":"grow","expiry":1,"strike":1})");
    EXPECT_EQ(unknown.out, "error: unknown op grow\n");
    EXPECT_EQ(unknown.status, 1);
}

}  // namespace
