// The updater's own costs against floors measured in the same run:
// - one line appended to the runtime log by four threads at once, each call timed on its
//   own: our append (folder check, inspection for rotation, the record written from its JSON
//   value) against a bare O_APPEND open, write and close of the same line under one lock;
// - the hash a downloaded 200 MB artefact's signature is checked against, taken as the
//   download streams it (64 KiB pieces), against `b2sum` of the same file.
// Medians and 99th percentiles, their ratios and the load average go to standard output.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/infra/signatures/minisign.hpp"
#include "desktop/services/general_services/update_runtime_log.hpp"
#include "shared/json/codec.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = vozira_shared::json;
using Clock = std::chrono::steady_clock;

constexpr int calls_per_thread = 5000;

fs::path scratch() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "vk-updater-bench-XXXXXX").string();
        return fs::path(::mkdtemp(pattern.data()));
    }();
    return folder;
}

// A phase payload as the pages send it: versions, times and the diagnostics.
const json::JsonValue& payload() {
    static const auto value = json::parse(
        R"({"currentVersion":"0.2.16","elapsedMs":412,"update":{"currentVersion":"0.2.16","version":"0.3.0","date":null,)"
        R"("body":"Faster fills"},"diagnostics":{"platform":"linux","currentExe":"/opt/kelvo/vozira-kelvo",)"
        R"("appBundlePath":null,"installParentPath":null,"resourceDir":"/opt/kelvo","isAppTranslocated":false,)"
        R"("appBundleQuarantine":"not_app_bundle","executableQuarantine":"error_No such file or directory"}})")
                                  .value();
    return value;
}

std::mutex samples_mutex;
std::map<std::string, std::vector<std::int64_t>> samples;

template <class Append>
void measure(benchmark::State& state, const std::string& name, Append append) {
    std::vector<std::int64_t> own;
    own.reserve(calls_per_thread);
    for (auto _ : state) {
        const auto start = Clock::now();
        append();
        own.push_back((Clock::now() - start).count());
    }
    std::lock_guard lock(samples_mutex);
    auto& all = samples[name];
    all.insert(all.end(), own.begin(), own.end());
}

void BM_AppendUpdateRuntimeLog(benchmark::State& state) {
    const auto folder = scratch() / "ours";
    measure(state, "ours", [&] {
        if (!vozira_kelvo::services::general_services::append_update_runtime_log(folder, "check-success", payload()))
            std::abort();
    });
}

void BM_BareAppend(benchmark::State& state) {
    static std::mutex lock;
    const auto file = scratch() / "bare.log";
    const auto line = R"({"payload":)" + json::write_text(payload()) + R"(,"phase":"check-success","timestampMs":1765000000000})" + "\n";
    measure(state, "bare", [&] {
        std::lock_guard held(lock);
        const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
        ::close(fd);
    });
}

// Interleaved, so that both meet the same machine.
BENCHMARK(BM_BareAppend)->Threads(4)->Iterations(calls_per_thread);
BENCHMARK(BM_AppendUpdateRuntimeLog)->Threads(4)->Iterations(calls_per_thread);
BENCHMARK(BM_BareAppend)->Threads(4)->Iterations(calls_per_thread);
BENCHMARK(BM_AppendUpdateRuntimeLog)->Threads(4)->Iterations(calls_per_thread);

constexpr std::size_t artefact_bytes = 200 * 1024 * 1024;

fs::path artefact() {
    static const fs::path file = [] {
        const auto path = scratch() / "artefact.tar.gz";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::vector<char> piece(1 << 20);
        for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 2654435761u >> 13);
        for (std::size_t written = 0; written < artefact_bytes; written += piece.size()) std::fwrite(piece.data(), 1, piece.size(), out);
        std::fclose(out);
        return path;
    }();
    return file;
}

void BM_ArtefactHash(benchmark::State& state) {
    const auto file = artefact();
    std::vector<char> piece(64 * 1024);
    measure(state, "hash", [&] {
        std::FILE* in = std::fopen(file.c_str(), "rb");
        vozira_kelvo::infra::signatures::FileHasher hasher;
        for (std::size_t n; (n = std::fread(piece.data(), 1, piece.size(), in)) > 0;) hasher.update({piece.data(), n});
        benchmark::DoNotOptimize(hasher.finish());
        std::fclose(in);
    });
}

void BM_B2sum(benchmark::State& state) {
    const auto command = "b2sum '" + artefact().string() + "' > /dev/null";
    measure(state, "b2sum", [&] {
        if (std::system(command.c_str()) != 0) std::abort();
    });
}

BENCHMARK(BM_B2sum)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArtefactHash)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

double at(std::vector<std::int64_t>& values, double share) {
    std::sort(values.begin(), values.end());
    return static_cast<double>(values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))]);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto& ours = samples["ours"];
    auto& bare = samples["bare"];
    const double p50 = at(ours, 0.5), p99 = at(ours, 0.99), bare50 = at(bare, 0.5), bare99 = at(bare, 0.99);
    double load[1] = {-1};
    ::getloadavg(load, 1);
    std::printf("append_update_runtime_log, 4 threads: p50 %.0f ns, p99 %.0f ns\n", p50, p99);
    std::printf("bare O_APPEND under one lock, 4 threads: p50 %.0f ns, p99 %.0f ns\n", bare50, bare99);
    std::printf("ratio ours/bare: p50 %.2fx (goal <= 2), p99 %.2fx (goal <= 3), load average %.2f\n", p50 / bare50,
                p99 / bare99, load[0]);
    const double hash = at(samples["hash"], 0.5), b2sum = at(samples["b2sum"], 0.5);
    std::printf("200 MB artefact hashed for its signature: median %.1f ms, b2sum %.1f ms, ratio %.2fx (goal <= 1.2), "
                "load average %.2f\n", hash / 1e6, b2sum / 1e6, hash / b2sum, load[0]);
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
    return 0;
}
