// From ensure to ready with the real worker: the Zelk readiness step launches `Ostrel`,
// probes it until it answers and pushes its endpoints, on a server that admits only the
// run's user key, as the program's own does. Peers in the same run: the same worker run
// to its end with `--version` (starting the process at all), and the launch followed by a
// probe sent every millisecond (the worker's own time to serve, without the readiness
// step's pauses between attempts). Figures in milliseconds; the goal is under 300.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "desktop/services/broker_services/zelk_service.hpp"
#include "shared/nats/nats_client/nkey.hpp"
#include "shared/process/spawn.hpp"
#include "tests/support/nats_server.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace nats = vozira_shared::nats;
namespace broker = vozira_kelvo::services::broker_services;
using Clock = std::chrono::steady_clock;

// A table with no other process in it: a sweep on the real one would kill the Zelk
// workers of any other program of this user running on the machine.
class NoOtherProcesses final : public vozira_kelvo::infra::nats_manager::ProcessTable {
public:
    pid_t own_pid() const override { return getpid(); }
    uid_t own_uid() const override { return getuid(); }
    std::vector<vozira_kelvo::infra::nats_manager::ProcessInfo> snapshot() const override { return {}; }
    std::optional<std::string> environment_value(pid_t, std::string_view) const override { return std::nullopt; }
    bool is_running(pid_t) const override { return false; }
    vozira_shared::Result<std::monostate, std::string> kill(pid_t) override { return std::monostate{}; }
};

vozira_kelvo::app::AppPaths resource_folder(const fs::path& root) {
    vozira_kelvo::app::AppPaths paths;
    paths.resource_dir = root;
    return paths;
}

// The program's side of the readiness step, with the worker linked into a resource folder.
struct Desktop {
    const nats::UserNkey key = nats::new_user_nkey();
    vk_test::NatsServer server{{.user_nkey = key.public_key, .server_name = "vk-bench"}};
    fs::path root = fs::temp_directory_path() / ("vk-worker-ready-" + std::to_string(getpid()));
    vozira_kelvo::state::ModeState modes;
    vozira_kelvo::app::AppPaths paths = resource_folder(root);
    vozira_kelvo::services::config_services::GeneralConfigService config{modes, paths};
    NoOtherProcesses table;
    vozira_kelvo::state::SettingsState settings;
    broker::ZelkService zelk{settings};
    nats::ClientOptions options = bus_options();
    std::unique_ptr<nats::NatsConnectionManager> bus =
        nats::NatsConnectionManager::new_disconnected(server.url(), {options});
    broker::BrokerWorkerSupervisor workers{config, table, {.nats_url = server.url(), .nats = options, .paths = paths}};
    asio::thread_pool pool{2};

    Desktop() {
        fs::create_directories(root / "bin/workers");
        fs::create_symlink(OSTREL_PATH, root / "bin/workers/ostrel");
        vozira_kelvo::infra::config::ModeConfig mode;
        mode.mode_id = mode.mode_type = "zelk";
        modes.set_mode(mode);
    }
    ~Desktop() {
        workers.stop_all();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    nats::ClientOptions bus_options() const {
        nats::ClientOptions o;
        o.nkey_seed = key.seed;
        o.server_name = "vk-bench";
        return o;
    }

    void ensure_ready() {
        auto step = [](broker::ZelkReadiness readiness) -> asio::awaitable<std::string> {
            auto ready = co_await broker::ensure_ostrel_zelk_ready(std::move(readiness));
            co_return ready ? std::string() : ready.error().display_text();
        };
        broker::ZelkReadiness readiness{workers, config, zelk, *bus};
        if (auto failure = asio::co_spawn(pool, step(readiness), asio::use_future).get(); !failure.empty())
            throw std::runtime_error(failure);
    }

    // The worker's first answer to a probe sent every millisecond from its launch on.
    void launch_and_probe() {
        if (!workers.ensure_ostrel_zelk()) throw std::runtime_error("launch failed");
        auto client = bus->ensure_client().value();
        for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
            auto probe = [&client]() -> asio::awaitable<bool> {
                co_return (co_await client.request("broker.zelk.default.sys.ready.req", "null")).ok();
            };
            if (asio::co_spawn(pool, probe(), asio::use_future).get()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        throw std::runtime_error("the worker never answered");
    }
};

Desktop& desktop() {
    static Desktop instance;
    return instance;
}

template <class Step>
void timed(benchmark::State& state, Step step) {
    auto& d = desktop();
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        d.workers.stop_all();
        state.ResumeTiming();
        auto start = Clock::now();
        step(d);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}

void BM_EnsureToReady(benchmark::State& state) {
    timed(state, [](Desktop& d) { d.ensure_ready(); });
}

void BM_LaunchToFirstAnswer(benchmark::State& state) {
    timed(state, [](Desktop& d) { d.launch_and_probe(); });
}

void BM_WorkerVersionRun(benchmark::State& state) {
    timed(state, [](Desktop&) {
        auto child = vozira_shared::process::spawn({.program = OSTREL_PATH, .arguments = {"--version"}});
        if (!child || child->wait() != 0) throw std::runtime_error("the worker did not run");
    });
}

BENCHMARK(BM_EnsureToReady)->Iterations(15)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaunchToFirstAnswer)->Iterations(15)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerVersionRun)->Iterations(15)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
