// Saving the active workspace as a switch or the closing of the main window does: the
// dock layouts, panel states and window shells merged into their files, then workspace.json
// (with its backup) and meta.json, for 12 open windows with 60 grid panels. The peer writes
// the very bytes of those five files with the same atomic write (temporary file, fsync,
// rename, fsync of the folder), so the difference is what the save costs beyond its fsyncs.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/app/app_handle.hpp"
#include "desktop/bootstrap/register_services.hpp"
#include "desktop/bootstrap/register_state.hpp"
#include "desktop/services/general_services/dockview_manager.hpp"
#include "desktop/services/general_services/panel_state_manager.hpp"
#include "desktop/services/window_services/window_shell_manager.hpp"
#include "desktop/services/window_services/workspace_manager.hpp"
#include "shared/utils/private_files.hpp"
#include "shared/utils/regular_file.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = vozira_shared::json;
namespace wdm = vozira_kelvo::domain::workspace_dm;
namespace dtos = vozira_kelvo::infra::persistence::dtos;
using namespace vozira_kelvo::services;
using Clock = std::chrono::steady_clock;

// Fills a workspace's caches with made-up windows, layouts, panel states and shells, then times
// the save that carries them to disk. Workspace registers the states, the window source and the
// services in that order, loads from its folder and only then fills the caches with the JSON that
// layout() and grid_view() build. BM_SaveWholeWorkspace saves once before the loop and reads the
// resulting files back. Inside the loop it alternates the real save with a plain rewrite of those
// texts, with separate clock readings for the two halves.
constexpr int window_count = 12;
// Used in two places that must agree: fill_caches() stores this many panel states per window, 12 x
// 5 = 60, and layout() lists as many view names.
constexpr int panels_per_window = 5;
const std::vector<std::string> layout_keys{"dashboard", "order-entry", "orders",     "trades",
                                           "positions", "market-depth", "options",   "iv-surface",
                                           "options-payoff", "horizontal-dom", "audit-events"};

// Index 0 gives "main", 1 to 11 give "popup-1" to "popup-11". The open windows and the cached
// entries both take their labels from here, so the cached entries belong to windows that are
// reported open.
std::string label_of(int i) { return i == 0 ? "main" : "popup-" + std::to_string(i); }

// Twelve windows on screen, each with a plain stored record.
class TwelveWindows final : public window_services::OpenWindows {
public:
    vozira_shared::Result<std::vector<dtos::WindowFile>, vozira_shared::error::ApiError> records() override {
        std::vector<dtos::WindowFile> windows;
        // Dereferenced without a check because record() below has no path that returns an error.
        for (int i = 0; i < window_count; ++i) windows.push_back(*record(label_of(i)));
        return windows;
    }
    std::vector<std::string> labels() override {
        std::vector<std::string> labels;
        for (int i = 0; i < window_count; ++i) labels.push_back(label_of(i));
        return labels;
    }
    // Answers for whatever label it is given, known or not, with the same geometry and address;
    // only the label and title differ.
    vozira_shared::Result<dtos::WindowFile, vozira_shared::error::ApiError> record(std::string_view label) override {
        dtos::WindowFile w;
        w.label = std::string(label);
        w.title = w.label;
        w.x = 40.0, w.y = 30.0, w.width = 1200.0, w.height = 800.0;
        w.url = "/popup?layoutKey=orders";
        return w;
    }
    // Reports success and closes nothing, so the set of open windows stays the same from one save
    // to the next.
    vozira_shared::Result<std::monostate, vozira_shared::error::ApiError> request_close(std::string_view) override {
        return std::monostate{};
    }
    boost::asio::awaitable<vozira_shared::Result<std::monostate, vozira_shared::error::ApiError>> open_window(
        std::optional<dtos::WindowFile>, std::string, std::optional<std::string>,
        std::optional<wdm::WindowContext>) override {
        co_return std::monostate{};
    }
};

// A docking area of three groups, about as large as the screens save.
json::JsonValue layout(const std::string& key) {
    std::string views;
    // For the key "orders" this gives "orders-0","orders-1" and so on up to "orders-4", with a
    // comma before every name but the first. The active view below is the name ending in -0, which
    // is always in the list.
    for (int p = 0; p < panels_per_window; ++p) views += (p ? ",\"" : "\"") + key + "-" + std::to_string(p) + "\"";
    // The key is spliced into the text unescaped, so it must hold no quote or backslash; the
    // entries of layout_keys are letters and hyphens.
    return *json::parse(R"({"activeGroup":"1","grid":{"height":940,"orientation":"HORIZONTAL","root":{"type":"branch",)"
                        R"("size":940,"data":[{"type":"leaf","size":860,"data":{"id":"1","views":[)" +
                        views + R"(],"activeView":")" + key + R"(-0"}},{"type":"leaf","size":860,"data":{"id":"2",)"
                        R"("views":[],"activeView":null}}]},"width":1720},"panels":{")" +
                        key + R"(-0":{"id":")" + key + R"(-0","contentComponent":"orders","tabComponent":"EditableTab",)"
                        R"("title":"Orders"}}})");
}

// A grid's view with ten columns, a sort and a filter.
json::JsonValue grid_view() {
    std::string columns;
    // Columns c0 to c9; the sort on c1 and the filter on c2 below refer to two of them.
    for (int c = 0; c < 10; ++c)
        columns += (c ? "," : "") + std::string(R"({"colId":"c)") + std::to_string(c) +
                   R"(","width":120,"hide":false,"pinned":null,"sort":null,"flex":1.5})";
    return *json::parse(R"({"version":2,"columnState":[)" + columns +
                        R"(],"sortModel":[{"colId":"c1","sort":"asc"}],"filterModel":{"c2":{"type":"contains",)"
                        R"("filter":"ES"}}})");
}

struct Workspace {
    fs::path folder;
    vozira_kelvo::app::AppHandle app;

    static vozira_kelvo::app::AppPaths paths_in(const fs::path& folder) {
        vozira_kelvo::app::AppPaths paths;
        paths.app_config_dir = folder;
        return paths;
    }
    // app is built from the member folder and not from f, which has been moved from by then. That
    // works only while folder is declared before app. The window source goes in before the
    // services, so it is in place when they are registered.
    explicit Workspace(fs::path f) : folder(std::move(f)), app(paths_in(folder)) {
        vozira_kelvo::bootstrap::register_states(app);
        app.state().manage<window_services::OpenWindows>(std::make_shared<TwelveWindows>());
        vozira_kelvo::bootstrap::register_services(app);
        (void)manager().load_meta();
        (void)manager().load_from_repo(std::nullopt);
        // Comes after both loads, so neither load runs over the entries put in here.
        fill_caches();
    }
    window_services::WorkspaceManager& manager() { return app.state().get<window_services::WorkspaceManager>(); }

    // Per window: 11 layouts, 5 panel states and one shell, so 132 layouts, 60 panel states and 12
    // shells in total. The grid view is parsed once and reused for the 60 panels.
    void fill_caches() {
        const auto view = grid_view();
        for (int i = 0; i < window_count; ++i) {
            const auto label = label_of(i);
            // The layouts start as an empty value and not as nullopt, because the loop below adds
            // to them through the arrow.
            wdm::DockviewLayoutDto layouts{label, "default", wdm::DockviewSingleLayoutDto{}, std::nullopt, std::nullopt};
            for (const auto& key : layout_keys) layouts.dockview_layouts->emplace(key, layout(key));
            (void)app.state().get<general_services::DockviewManager>().update_layout_in_cache(layouts);
            for (int p = 0; p < panels_per_window; ++p) {
                // The panel ids "orders-0" to "orders-4" are the view names that layout() writes
                // for the key "orders".
                wdm::PanelStateUiUpdateDto save{label, "default", "orders", "orders-" + std::to_string(p), "orders",
                                                wdm::PanelUiStateDto{{"grid", view, std::nullopt}}, false};
                (void)app.state().get<general_services::PanelStateManager>().update_panel_ui_state_in_cache(save);
            }
            (void)app.state().get<window_services::WindowShellManager>().update_shell_in_cache(
                {label, "default", {{"orders", false, true}}});
        }
    }
};

fs::path bench_folder() {
    std::string pattern = (fs::temp_directory_path() / "vk-workspace-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and pattern then holds the real folder name.
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

void BM_SaveWholeWorkspace(benchmark::State& state) {
    const auto folder = bench_folder();
    Workspace workspace(folder / "ours");
    // Outside the timing: it creates the five files read back below, so the saves in the loop
    // replace files that already exist.
    if (!workspace.manager().persist_runtime_state_for_switch()) state.SkipWithError("the first save failed");
    // The peer writes what our save wrote, file for file.
    const auto files = folder / "ours" / "guest" / "workspaces";
    std::vector<std::pair<fs::path, std::string>> peer_files;
    for (const auto& name : {"dockview.json", "panels.json", "window_shell.json", "workspace.json"})
        peer_files.emplace_back(name, *vozira_shared::utils::read_regular_file(files / "default" / name, 64 << 20));
    // Read apart from the others because it lies one level up, beside the "default" folder.
    peer_files.emplace_back("meta.json", *vozira_shared::utils::read_regular_file(files / "meta.json", 64 << 20));
    // Beside "ours" under the same temporary folder, so both sides write to the same place on
    // disk.
    fs::create_directories(folder / "peer");
    // The braces matter: a duration declared without them starts with an indeterminate value, and
    // these two are summed into.
    Clock::duration ours{}, peer{};
    // The library's own time per iteration covers both halves, the save and the peer's writes; the
    // counters below tell them apart.
    for (auto _ : state) {
        auto start = Clock::now();
        auto saved = workspace.manager().persist_runtime_state_for_switch();
        auto middle = Clock::now();
        for (const auto& [name, text] : peer_files)
            if (!vozira_shared::utils::write_file_atomically(folder / "peer" / name, text))
                state.SkipWithError("a peer write failed");
        peer += Clock::now() - middle;
        ours += middle - start;
        if (!saved) state.SkipWithError("a save failed");
    }
    const double runs = static_cast<double>(state.iterations());
    // Turns a sum over the loop into a mean: 800 ms over 40 iterations becomes 20 ms.
    auto ms = [runs](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / runs; };
    state.counters["ours_ms"] = ms(ours);
    state.counters["atomic_writes_ms"] = ms(peer);
    // A difference of two means, so noise in the fsyncs can push it up or down, even below zero.
    state.counters["beyond_fsyncs_ms"] = ms(ours) - ms(peer);
    std::size_t bytes = 0;
    // The size of one save, not multiplied by the iterations.
    for (const auto& [name, text] : peer_files) bytes += text.size();
    state.counters["bytes"] = static_cast<double>(bytes);
    std::error_code ignored;
    // With the error code a failed removal leaves the folder behind instead of throwing.
    fs::remove_all(folder, ignored);
}

// The fixed count keeps the library from choosing its own number of iterations, so the means are
// taken over 40 saves.
BENCHMARK(BM_SaveWholeWorkspace)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
