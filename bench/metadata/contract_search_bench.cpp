// The contract search as the pickers call it (limit 100) over 40,000 cached contracts,
// against a bare loop over the same contracts that upper-cases each contract id and tests
// whether it contains the upper-cased query, in the same run.
//
// Goals: each search at most 4 times the bare loop's time (at least 0.25 of its rate), and
// under 5 ms. A miss is printed, not fatal: timings depend on the machine.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/peer_ratios.hpp"
#include "tests/desktop/metadata_services_fixture.hpp"
#include "shared/utils/ascii.hpp"

namespace {

using namespace vozira_kelvo;
namespace mdm = domain::metadata_dm;
using vozira_shared::nats::nats_payload::ostrel::Contract;

const char* const queries[] = {"b00042", "cu2607", "2607", "KMX\\cu\\2026"};

std::string month(int year, int month) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d%02d", year, month);
    return text;
}

// KMX\cu with 24 months, and bulk products of 12 months each: 40,000 contracts.
state::ContractMetadataState::Lists catalogue() {
    state::ContractMetadataState::Lists lists;
    auto months = [](int count) {
        std::vector<Contract> contracts;
        for (int i = 0; i < count; ++i) {
            Contract c;
            c.contract_date = month(2026 + i / 12, 1 + i % 12);
            c.tick_size = 1;
            contracts.push_back(std::move(c));
        }
        return contracts;
    };
    lists["KMX\\cu"] = months(24);
    for (int i = 0; (40'000 - 24) / 12 > i; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "KMX\\b%05d", i);
        lists[key] = months(12);
    }
    lists["KMX\\al"] = months((40'000 - 24) % 12);
    return lists;
}

struct Setup {
    vk_test::MetadataServices services;                  // no bus: the search never asks a worker
    std::vector<std::pair<std::string, Contract>> flat;  // the bare loop's copy

    Setup() {
        const auto lists = catalogue();
        services.contracts.upsert_contracts(lists, services.contracts.generation());
        for (const auto& [key, list] : lists)
            for (const auto& c : list) flat.emplace_back(key, c);
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void rate(benchmark::State& state) {
    state.counters["searches_per_second"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SearchContracts(benchmark::State& state, int query) {
    auto& s = setup();
    const mdm::ContractSearchRequest req{queries[query], std::nullopt, 100};
    std::size_t found = 0;
    for (auto _ : state) {
        auto items = s.services.manager.search_contracts(req);
        found = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.SetLabel(std::to_string(found) + " found");
    rate(state);
}

void BM_BareContainmentLoop(benchmark::State& state, int query_index) {
    auto& s = setup();
    const auto query = vozira_shared::utils::to_ascii_upper(queries[query_index]);
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const auto& [key, contract] : s.flat) {
            const auto id = vozira_shared::utils::to_ascii_upper(key + "\\" + contract.contract_date);
            if (id.find(query) != std::string::npos) ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(std::to_string(found) + " contain it");
    rate(state);
}

// Named by query index: b00042, cu2607, 2607, KMX\cu\2026.
BENCHMARK_CAPTURE(BM_SearchContracts, q0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchContracts, q1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchContracts, q2, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchContracts, q3, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareContainmentLoop, q0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareContainmentLoop, q1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareContainmentLoop, q2, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareContainmentLoop, q3, 3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<vk_bench::PeerRatio> ratios;
    for (int i = 0; i < 4; ++i) {
        const auto arg = "/q" + std::to_string(i);
        ratios.push_back({std::string("search '") + queries[i] + "' against the bare loop", "BM_SearchContracts" + arg,
                          "BM_BareContainmentLoop" + arg, "searches_per_second", 0.25, ">="});
    }
    return vk_bench::run_against_peers(argc, argv, 5, std::move(ratios));
}
