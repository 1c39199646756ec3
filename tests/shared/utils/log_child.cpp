// The program the logging process tests run: installs the log output as both programs do
// and logs what the scenario named by the first argument asks for.

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shared/error/error_handler.hpp"
#include "shared/utils/date.hpp"
#include "shared/utils/logging.hpp"

namespace {

using namespace vozira_shared::utils;
using vozira_shared::Result;
using vozira_shared::error::api;
using vozira_shared::error::ApiError;

constexpr std::string_view probe = "vozira_shared::probe";

// One record per level for two targets: "probe-info", "other-warn", ...
void levels() {
    const std::pair<LogLevel, const char*> all[] = {{LogLevel::trace, "trace"},
                                                    {LogLevel::debug, "debug"},
                                                    {LogLevel::info, "info"},
                                                    {LogLevel::warn, "warn"},
                                                    {LogLevel::error, "error"}};
    for (auto [level, name] : all) {
        log(level, probe, std::string("probe-") + name);
        log(level, "other::component", std::string("other-") + name);
    }
}

void format() {
    LogSpan outer("request");
    LogSpan inner("login");
    log(LogLevel::info, probe, "first\nsecond \x1b[31mred", {{"user", "anna"}});
}

// `threads` threads log `lines` numbered lines each: "t=T n=N".
void log_from_threads(int threads, int lines) {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t, lines] {
            for (int n = 0; n < lines; ++n)
                log(LogLevel::info, probe, "t=" + std::to_string(t) + " n=" + std::to_string(n));
        });
    for (auto& th : pool) th.join();
}

void api_conversions() {
    // A success is passed through without a record.
    if (!api(Result<int, std::string>(1), "AU0109")) return;
    // The record keeps the key of the conversion, whatever key is set afterwards.
    auto rekeyed = api(Result<int, std::string>(std::string("boom")), "AU0109").error().with_key("AU0109.missingToken");
    std::fprintf(stderr, "%s\n", rekeyed.error_key->c_str());
    api(Result<int, ApiError>(ApiError::from_code("US0002")), "AU0110");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) return 2;
    auto guard = init_stdout_non_blocking("info");
    auto scenario = args[0];
    if (scenario == "levels") {
        levels();
    } else if (scenario == "format") {
        format();
    } else if (scenario == "burst" && args.size() == 3) {
        log_from_threads(std::stoi(std::string(args[1])), std::stoi(std::string(args[2])));
    } else if (scenario == "flood" && args.size() == 3) {
        log_from_threads(std::stoi(std::string(args[1])), std::stoi(std::string(args[2])));
        std::fputs("flood done\n", stderr);
        std::fflush(stderr);
    } else if (scenario == "twice") {
        auto second = init_stdout_non_blocking("info");
        log(LogLevel::info, probe, "after second init");
    } else if (scenario == "date") {
        for (std::size_t i = 1; i < args.size(); ++i) normalize_date_only(args[i]);
    } else if (scenario == "api") {
        api_conversions();
    } else {
        return 2;
    }
    return 0;
}
