// Starting a child from a large process, as the desktop program starts its NATS server:
// the project's spawner (a vfork-style clone) against fork + exec and posix_spawn in the
// same run. Each iteration starts /bin/true and reaps it; the parent holds 512 MB of
// touched memory, which fork must map into the child page by page.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "shared/process/spawn.hpp"

extern char** environ;

namespace {

constexpr std::size_t ballast_size = 512u * 1024 * 1024;

// Memory the parent holds and has touched, like a program with its page engine loaded.
const char* ballast() {
    static const auto memory = [] {
        auto block = std::make_unique<char[]>(ballast_size);
        std::memset(block.get(), 1, ballast_size);
        return block;
    }();
    return memory.get();
}

char* true_argv[] = {const_cast<char*>("/bin/true"), nullptr};

void BM_SpawnProjectSpawner(benchmark::State& state) {
    benchmark::DoNotOptimize(ballast());
    const vozira_shared::process::SpawnRequest request{.program = "/bin/true",
                                                       .environment = vozira_shared::process::current_environment()};
    for (auto _ : state) {
        auto child = vozira_shared::process::spawn(request);
        if (!child) state.SkipWithError(child.error().c_str());
        else child->wait();
    }
}

void BM_SpawnForkExec(benchmark::State& state) {
    benchmark::DoNotOptimize(ballast());
    for (auto _ : state) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execve(true_argv[0], true_argv, environ);
            ::_exit(127);
        }
        ::waitpid(pid, nullptr, 0);
    }
}

void BM_SpawnPosixSpawn(benchmark::State& state) {
    benchmark::DoNotOptimize(ballast());
    for (auto _ : state) {
        pid_t pid = 0;
        ::posix_spawn(&pid, true_argv[0], nullptr, nullptr, true_argv, environ);
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace

BENCHMARK(BM_SpawnProjectSpawner)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpawnForkExec)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpawnPosixSpawn)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
