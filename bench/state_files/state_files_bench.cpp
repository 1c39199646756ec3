// Saving and loading state files, each against nlohmann-json doing the same in the same run:
// - load: settings.json, and a workspace of 50 windows plus 200 panel states, read from
//   disk and decoded strictly into our records, against reading the same text and parsing
//   it into nlohmann's tree (which checks less and builds no record);
// - save: the same records written as indented text and saved atomically (temporary file,
//   fsync, rename, fsync of the folder), against dumping nlohmann's tree of the same text
//   with the same atomic write.
// Each reports both costs, the ratio peer / ours (above 1: ours is faster) with the machine's
// load, for loads the file read both share and the ratio of what each spends beyond it, and,
// for saves, the share of our save spent outside encoding (the file system and its fsyncs).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/support/bench_folder.hpp"
#include "desktop/infra/persistence/dtos/settings_file.hpp"
#include "desktop/infra/persistence/dtos/workspace_files.hpp"
#include "desktop/infra/persistence/dtos/workspace_state_files.hpp"
#include "desktop/infra/persistence/persistence.hpp"
#include "shared/utils/private_files.hpp"
#include "shared/utils/regular_file.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = vozira_shared::json;
namespace persistence = vozira_kelvo::infra::persistence;
namespace dtos = persistence::dtos;
using Clock = std::chrono::steady_clock;

fs::path bench_folder() {
    static const fs::path folder = vk_bench::bench_folder("vk-state-bench");
    return folder;
}

dtos::SettingsFile settings() {
    dtos::SettingsFile file;
    file.timestamps = dtos::Timestamps::now();
    file.remembered_login_usernames = {"anna", "bo", "chen"};
    return file;
}

dtos::WorkspaceFile workspace() {
    dtos::WorkspaceFile file{"desk", "Default Workspace", {}, dtos::Timestamps::now()};
    for (unsigned i = 0; i < 50; ++i) {
        dtos::WindowFile w;
        w.label = "chart_" + std::to_string(i);
        w.title = "Chart " + std::to_string(i);
        w.x = 10.5 * i, w.y = 20.25 * i, w.width = 1200.0, w.height = 800.0;
        w.z_index = i + 1;
        w.url = "/chart?id=" + std::to_string(i);
        file.windows.push_back(w);
    }
    return file;
}

// 200 grid panels, each with ten column states, a sort and a filter.
dtos::PanelsStateFile panels() {
    json::JsonArray columns;
    for (int c = 0; c < 10; ++c)
        columns.push_back(*json::parse(R"({"colId":"c)" + std::to_string(c) +
                                       R"(","width":120,"hide":false,"pinned":null,"sort":null,"flex":1.5})"));
    json::JsonObject view;
    view.insert_or_assign("version", std::uint64_t{2});
    view.insert_or_assign("columnState", std::move(columns));
    view.insert_or_assign("sortModel", *json::parse(R"([{"colId":"c1","sort":"asc"}])"));
    view.insert_or_assign("filterModel", *json::parse(R"({"c2":{"type":"contains","filter":"ES"}})"));
    dtos::PanelsStateFile file{"desk", {}, dtos::Timestamps::now()};
    for (int i = 0; i < 200; ++i) {
        const std::string id = "panel-" + std::to_string(i);
        file.panel_snapshots["main:orders:" + id] = {
            "main", "orders", id, "orders", {dtos::PanelUiState{"grid", json::JsonValue(view), std::nullopt}, std::nullopt}};
    }
    return file;
}

struct Costs {
    Clock::duration ours{}, peer{}, ours_encode{}, peer_encode{}, file_read{};
};

void report(benchmark::State& state, const Costs& costs, double runs, bool save) {
    auto ns = [runs](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count() / runs; };
    state.counters["ours_us"] = ns(costs.ours) / 1000;
    state.counters["nlohmann_us"] = ns(costs.peer) / 1000;
    state.counters["nlohmann/ours"] = ns(costs.peer) / ns(costs.ours);
    // The machine's load while it ran: ratios taken under load are not comparable.
    if (double load[1]; ::getloadavg(load, 1) == 1) state.counters["load_1min"] = load[0];
    if (save) {
        // The text alone, without the file system: where the two differ most.
        state.counters["ours_encode_us"] = ns(costs.ours_encode) / 1000;
        state.counters["nlohmann/ours_encode"] = ns(costs.peer_encode) / ns(costs.ours_encode);
        state.counters["ours_fsync_share"] = 1.0 - ns(costs.ours_encode) / ns(costs.ours);
    }
    if (!save) {
        // Both loads read the same file the same way: what each spends beyond that.
        state.counters["file_read_us"] = ns(costs.file_read) / 1000;
        state.counters["nlohmann/ours_beyond_read"] =
            (ns(costs.peer) - ns(costs.file_read)) / (ns(costs.ours) - ns(costs.file_read));
    }
}

template <class Record>
void load(benchmark::State& state, const Record& record, const char* name) {
    const fs::path file = bench_folder() / name;
    if (!persistence::persist_to_file(file, record)) state.SkipWithError("the file could not be written");
    Costs costs;
    for (auto _ : state) {
        auto start = Clock::now();
        auto ours = persistence::load_from_file<Record>(file);
        auto middle = Clock::now();
        auto text = vozira_shared::utils::read_regular_file(file, persistence::state_file_limit);
        costs.file_read += Clock::now() - middle;
        auto peer = nlohmann::json::parse(*text);
        costs.peer += Clock::now() - middle;
        costs.ours += middle - start;
        benchmark::DoNotOptimize(ours);
        benchmark::DoNotOptimize(peer);
    }
    report(state, costs, static_cast<double>(state.iterations()), false);
}

template <class Record>
void save(benchmark::State& state, const Record& record, const char* name) {
    const fs::path ours_file = bench_folder() / name;
    const fs::path peer_file = bench_folder() / (std::string("peer-") + name);
    const auto tree = nlohmann::json::parse(json::write_text(record));
    Costs costs;
    for (auto _ : state) {
        auto start = Clock::now();
        auto text = persistence::encode_state(record);
        auto encoded = Clock::now();
        auto saved = persistence::persist_to_file(ours_file, record);
        auto middle = Clock::now();
        auto peer_text = tree.dump(2);
        costs.peer_encode += Clock::now() - middle;
        auto peer_saved = vozira_shared::utils::write_file_atomically(peer_file, peer_text);
        costs.peer += Clock::now() - middle;
        costs.ours += middle - encoded;
        costs.ours_encode += encoded - start;
        benchmark::DoNotOptimize(text);
        if (!saved || !peer_saved) state.SkipWithError("a save failed");
    }
    report(state, costs, static_cast<double>(state.iterations()), true);
}

void BM_LoadSettings(benchmark::State& state) { load(state, settings(), "settings.json"); }
void BM_LoadWorkspace(benchmark::State& state) { load(state, workspace(), "workspace.json"); }
void BM_LoadPanels(benchmark::State& state) { load(state, panels(), "panels.json"); }
void BM_SaveSettings(benchmark::State& state) { save(state, settings(), "settings.json"); }
void BM_SaveWorkspace(benchmark::State& state) { save(state, workspace(), "workspace.json"); }
void BM_SavePanels(benchmark::State& state) { save(state, panels(), "panels.json"); }

BENCHMARK(BM_LoadSettings);
BENCHMARK(BM_LoadWorkspace);
BENCHMARK(BM_LoadPanels);
BENCHMARK(BM_SaveSettings)->Iterations(200);
BENCHMARK(BM_SaveWorkspace)->Iterations(200);
BENCHMARK(BM_SavePanels)->Iterations(100);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(bench_folder(), ignored);
    return 0;
}
