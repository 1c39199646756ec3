// What one log call costs the thread that makes it while the writer is slow: standard
// output is a pipe drained by a deliberately slow reader, so the writer lags and the
// queue runs full. Each call is timed on its own; the median and the 99th percentile are
// reported, for our logger and for spdlog's async logger with its non-blocking overflow
// policy (overrun the oldest line) on the same pipe.

#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>
#include <spdlog/async.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "shared/utils/logging.hpp"

namespace {

namespace utils = vozira_shared::utils;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t calls = 1'000'000;
constexpr std::string_view target = "vozira_kelvo::orders";

// Drains the pipe behind standard output 4 KiB per millisecond (about 4 MB/s) until
// told to hurry, which lets the writers finish at exit.
class SlowReader {
public:
    explicit SlowReader(int fd) : thread_([this, fd] { run(fd); }) {}
    ~SlowReader() { thread_.join(); }  // returns once every write end is closed
    void hurry() { hurry_ = true; }

private:
    void run(int fd) {
        char buf[4096];
        while (::read(fd, buf, sizeof buf) > 0)
            if (!hurry_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<bool> hurry_{false};
    std::thread thread_;
};

struct Figures {
    double median_ns;
    double p99_ns;
};
std::map<std::string, Figures> results;

// Times every call of `log_one(i)` separately.
template <class LogOne>
void measure(benchmark::State& state, const std::string& name, LogOne log_one) {
    std::vector<std::int64_t> samples;
    samples.reserve(calls);
    std::uint64_t i = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        log_one(i++);
        samples.push_back((Clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    Figures f{static_cast<double>(samples[samples.size() / 2]), static_cast<double>(samples[samples.size() * 99 / 100])};
    state.counters["median_ns"] = f.median_ns;
    state.counters["p99_ns"] = f.p99_ns;
    results[name] = f;
}

void ours(std::uint64_t i) {
    auto id = std::to_string(i);
    utils::log(utils::LogLevel::info, target, "order accepted", {{"order_id", id}, {"qty", "10"}});
}

std::shared_ptr<spdlog::logger> peer;

void BM_Ours(benchmark::State& state) { measure(state, "ours", ours); }

// The same, while three other threads flood the same logger.
void BM_OursUnderFlood(benchmark::State& state) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> flood;
    for (int t = 0; t < 3; ++t)
        flood.emplace_back([&] {
            for (std::uint64_t i = 0; !stop; ++i) ours(i);
        });
    measure(state, "ours under flood", ours);
    stop = true;
    for (auto& t : flood) t.join();
}

void BM_SpdlogAsyncOverrunOldest(benchmark::State& state) {
    measure(state, "spdlog async", [](std::uint64_t i) { peer->info("order accepted order_id={} qty=10", i); });
}

BENCHMARK(BM_Ours)->Iterations(calls);
BENCHMARK(BM_OursUnderFlood)->Iterations(calls);
BENCHMARK(BM_SpdlogAsyncOverrunOldest)->Iterations(calls);

}  // namespace

int main(int argc, char** argv) {
    // Reports go to the real standard output; the loggers write into the pipe.
    __gnu_cxx::stdio_filebuf<char> report_buf(::dup(STDOUT_FILENO), std::ios::out);
    std::ostream report(&report_buf);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return 1;
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[1]);
    std::optional<SlowReader> reader(std::in_place, pipe_fds[0]);

    ::setenv(std::string(utils::log_filter_variable).c_str(), "info", 1);
    ::setenv("NO_COLOR", "1", 1);
    std::optional<utils::LogGuard> guard = utils::init_stdout_non_blocking("info");
    spdlog::init_thread_pool(utils::log_queue_capacity, 1);
    peer = spdlog::create_async_nb<spdlog::sinks::stdout_sink_mt>("peer");
    peer->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %5l %v", spdlog::pattern_time_type::utc);

    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter console(benchmark::ConsoleReporter::OO_Tabular);
    console.SetOutputStream(&report);
    console.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&console);

    for (const auto& [name, f] : results)
        report << name << ": median " << f.median_ns << " ns, p99 " << f.p99_ns << " ns\n";
    auto o = results.find("ours");
    auto p = results.find("spdlog async");
    if (o != results.end() && p != results.end())
        report << "median ratio spdlog/ours: " << p->second.median_ns / o->second.median_ns << '\n';
    report.flush();

    reader->hurry();
    guard.reset();
    spdlog::shutdown();
    peer.reset();
    ::close(STDOUT_FILENO);
    reader.reset();
    benchmark::Shutdown();
    return 0;
}
