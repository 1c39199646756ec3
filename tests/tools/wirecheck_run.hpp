#pragma once
// Runs wirecheck as a developer would: the input on standard input, the output and the
// exit status back.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

struct WirecheckRun {
    std::string out;
    int status;
};

inline WirecheckRun wirecheck(const std::string& args, const std::string& input) {
    // One input file per test: ctest runs the tests in parallel.
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string path = testing::TempDir() + "wirecheck_" + test->test_suite_name() + "_" + test->name() + ".json";
    std::ofstream(path, std::ios::binary) << input;
    std::string command = std::string(WIRECHECK_PATH) + " " + args + " < " + path;
    FILE* pipe = popen(command.c_str(), "r");
    WirecheckRun run{"", -1};
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) run.out.append(buf, n);
    run.status = WEXITSTATUS(pclose(pipe));
    return run;
}
