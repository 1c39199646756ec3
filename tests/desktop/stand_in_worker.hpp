#pragma once
// A stand-in for the worker executable, put where the supervisor looks for it: a shell
// loop that notes its process id in "pids" beside itself and stays up. The requests it
// would answer come from a fake worker in the test's process; the test kills it to show
// a worker that ends on its own.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "tests/desktop/temp_folder.hpp"
#include "tests/support/eventually.hpp"

namespace vk_test {

class StandInWorker {
public:
    // Installed as resources/bin/workers/ostrel under `root`.
    explicit StandInWorker(const TempFolder& root) {
        const auto file = root.write("resources/bin/workers/ostrel", script);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        folder_ = file.parent_path();
    }

    // The process ids of every start so far, in order.
    std::vector<pid_t> launched() const {
        std::ifstream in(folder_ / "pids");
        std::vector<pid_t> pids;
        for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
        return pids;
    }

    // Kills the latest worker once `launches` have started.
    void kill_latest(std::size_t launches) const {
        using namespace std::chrono_literals;
        ASSERT_TRUE(eventually([&] { return launched().size() == launches; }, 10s));
        ASSERT_EQ(::kill(launched().back(), SIGKILL), 0);
    }

private:
    static constexpr std::string_view script = R"sh(#!/bin/sh
echo $$ >> "$(dirname "$0")/pids"
while :; do sleep 1; done
)sh";

    std::filesystem::path folder_;
};

}  // namespace vk_test
