#pragma once
// The process's log lines while a test's step runs, read back from standard output. The
// log output is installed once per process: a case that needs it is skipped when an
// earlier case of the same run installed it already (ctest runs each case on its own).

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/utils/logging.hpp"
#include "tests/desktop/temp_folder.hpp"

namespace vk_test {

// The lines logged at `filter` while `step` ran; nothing when the output was installed before
// (a case run again in one process), though the step runs all the same.
inline std::optional<std::vector<std::string>> captured_log(const std::string& filter,
                                                            const std::function<void()>& step) {
    if (vozira_shared::utils::log_enabled(vozira_shared::utils::LogLevel::error, "vozira_kelvo")) {
        step();
        return std::nullopt;
    }
    TempFolder folder;
    const auto path = folder.path() / "stdout.log";
    std::fflush(stdout);
    const int saved = ::dup(1);
    std::FILE* file = std::fopen(path.c_str(), "w");
    ::dup2(::fileno(file), 1);
    ::setenv("NO_COLOR", "1", 1);
    ::unsetenv("VOZIRA_LOG");
    {
        auto guard = vozira_shared::utils::init_stdout_non_blocking(filter);
        step();
    }
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    std::fclose(file);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace vk_test
