#pragma once
// For benchmarks measured against a peer in the same run: the usual table, then each
// counter of ours divided by the peer's (medians over the repetitions), with its goal.
// The machine is shared, so every benchmark runs in repetitions interleaved at random
// with its peer's: a busy moment does not fall on one side only.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace vk_bench {

struct PeerRatio {
    std::string what;
    std::string ours;     // benchmark function names
    std::string peer;
    std::string counter;  // "items_per_second", a latency counter, …
    double goal;
    std::string relation;  // "<=" or ">=", or empty for a ratio shown without a goal
    std::string peer_counter{};  // the peer's counter, when it is named otherwise
};

class PeerRatioReporter : public benchmark::ConsoleReporter {
public:
    explicit PeerRatioReporter(std::vector<PeerRatio> ratios) : ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                for (const auto& [name, counter] : r.counters) counters_[r.run_name.function_name][name] = counter.value;
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& r : ratios_) {
            auto ours = counters_[r.ours].find(r.counter);
            auto peer = counters_[r.peer].find(r.peer_counter.empty() ? r.counter : r.peer_counter);
            if (ours == counters_[r.ours].end() || peer == counters_[r.peer].end() || peer->second == 0) continue;
            std::cout << r.what << " " << r.counter << ": " << ours->second / peer->second;
            if (!r.relation.empty()) std::cout << " (goal " << r.relation << " " << r.goal << ")";
            std::cout << "\n";
        }
    }

private:
    std::vector<PeerRatio> ratios_;
    std::map<std::string, std::map<std::string, double>> counters_;
};

// The machine's one-minute load average, printed before the figures it weighs on.
inline void print_load_average() {
    std::ifstream load("/proc/loadavg");
    std::string one_minute;
    load >> one_minute;
    std::cout << "load average (1 min): " << one_minute << '\n';
}

// Runs every registered benchmark with the interleaved repetitions; flags given on the
// command line come later and win.
inline int run_against_peers(int argc, char** argv, int repetitions, std::vector<PeerRatio> ratios) {
    std::vector<char*> args{argv[0]};
    std::string defaults[] = {"--benchmark_repetitions=" + std::to_string(repetitions),
                              "--benchmark_enable_random_interleaving=true",
                              "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.2"};
    for (auto& d : defaults) args.push_back(d.data());
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    PeerRatioReporter reporter(std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace vk_bench
