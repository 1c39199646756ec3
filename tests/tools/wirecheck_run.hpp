#pragma once
// Runs a developer tool (wirecheck, optcheck) as a developer would: the input on standard
// input, the output and the exit status back.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/desktop/temp_folder.hpp"

struct WirecheckRun {
    std::string out;
    int status;
};

inline WirecheckRun run_tool(const std::string& program, const std::string& args, const std::string& input) {
    // A folder of its own: the same test may run at once in another build tree.
    vk_test::TempFolder temp;
    const std::string path = temp.write("input.json", input).string();
    std::string command = program + " " + args + " < " + path;
    FILE* pipe = popen(command.c_str(), "r");
    WirecheckRun run{"", -1};
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) run.out.append(buf, n);
    run.status = WEXITSTATUS(pclose(pipe));
    return run;
}

#ifdef WIRECHECK_PATH
inline WirecheckRun wirecheck(const std::string& args, const std::string& input) {
    return run_tool(WIRECHECK_PATH, args, input);
}
#endif
