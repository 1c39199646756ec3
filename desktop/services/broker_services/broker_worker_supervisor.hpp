#pragma once
// BrokerWorkerSupervisor: starts, reuses and kills the `Ostrel` worker processes, at most
// one per worker key (adapter "-" instance). A worker counts as running while its process
// has not exited. A worker that dies on its own is reaped and reported at once, and replaced
// at the next ensure call for its key.
//
// Every call may block (launch, /proc scan, the wait for a killed worker). Workers are
// started from the supervisor's own thread and so live until it stops them or the program
// ends, whichever thread asked; a crash of the program takes them along.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app/app_handle.hpp"
#include "desktop/infra/nats_manager/process_table.hpp"
#include "desktop/services/config_services/general_config_service.hpp"
#include "shared/nats/nats_client/client.hpp"
#include "shared/process/exit_watcher.hpp"
#include "shared/process/launcher.hpp"

namespace vozira_kelvo::services::broker_services {

using vozira_shared::Result;
using vozira_shared::error::ApiError;

inline constexpr std::string_view worker_file_name = "ostrel";
inline constexpr std::string_view nats_url_variable = "VOZIRA_NATS_URL";
inline constexpr std::string_view device_data_log_variable = "VOZIRA_ZELK_DEVICE_DATA_LOG";
// "1" lets the worker executable be found in folders relative to the current directory.
inline constexpr std::string_view dev_paths_variable = "VOZIRA_DEV_PATHS";

// Everything a launch needs besides the key.
struct WorkerLaunchSettings {
    std::string nats_url;
    // The bus key's seed and the server's name; they reach the worker through its
    // environment only, never its command line.
    vozira_shared::nats::ClientOptions nats{};
    app::AppPaths paths{};
    bool dev_paths = false;
    std::optional<std::filesystem::path> device_data_log{};
};

// adapter + "-" + instance, not escaped.
std::string worker_key(std::string_view adapter, std::string_view instance);

// The worker's own working folder, private, under the data folder: "workers/<key>"; none
// without a data folder (the worker then shares this program's).
std::optional<std::filesystem::path> worker_folder(const app::AppPaths& paths, const std::string& key);

// The places searched for the worker executable, in order.
std::vector<std::filesystem::path> worker_candidates(const app::AppPaths& paths, bool dev_paths);

// The worker's whole environment: this program's, with the bus access, the log level, the
// device-data log path and the profile mark (the data folder, which the stale-worker sweep
// reads) of `settings` in place of any inherited ones.
std::vector<std::string> worker_environment(const WorkerLaunchSettings& settings);

// BW0006 "The broker worker stopped (signal 9)" (or "(exit code 3)") for a worker's wait status.
ApiError worker_stopped_error(int wait_status);

// One launched worker. Dropping it releases the handle only; `stop` kills.
class WorkerProcess {
public:
    WorkerProcess(std::string name, vozira_shared::process::Child child) : name_(std::move(name)), child_(child) {}
    pid_t pid() const noexcept { return child_.pid(); }
    // Without blocking: nothing while it runs, its wait status once it has ended (kept, as
    // the process can be reaped only once), or the poll's errno.
    vozira_shared::Result<std::optional<int>, int> exit_status();
    // Logs why not when it has exited (and is reaped) or cannot be polled.
    bool is_running();
    // Kills a running worker and waits until it is reaped.
    void stop();

private:
    std::string name_;
    vozira_shared::process::Child child_;
    std::optional<int> collected_;
};

class BrokerWorkerSupervisor {
public:
    // Hears the key of a worker that ended on its own (not one stopped here), on the exit
    // watcher's thread and with no supervisor lock held.
    using ExitListener = std::function<void(const std::string& key)>;
    // Hears the wait status of a key's worker that ended on its own; it must not block.
    using StopListener = std::function<void(int wait_status)>;

    // A stop listener for as long as it lives. Once this returns, the listener is not called
    // again.
    class StopWatch {
    public:
        StopWatch(BrokerWorkerSupervisor& owner, std::multimap<std::string, StopListener>::iterator entry)
            : owner_(&owner), entry_(entry) {}
        StopWatch(const StopWatch&) = delete;
        StopWatch& operator=(const StopWatch&) = delete;
        ~StopWatch();

    private:
        BrokerWorkerSupervisor* owner_;
        std::multimap<std::string, StopListener>::iterator entry_;
    };

    BrokerWorkerSupervisor(config_services::GeneralConfigService& config, infra::nats_manager::ProcessTable& table,
                           WorkerLaunchSettings settings, ExitListener on_exit = {})
        : config_(config), table_(table), settings_(std::move(settings)), on_exit_(std::move(on_exit)) {}
    ~BrokerWorkerSupervisor();
    BrokerWorkerSupervisor(const BrokerWorkerSupervisor&) = delete;
    BrokerWorkerSupervisor& operator=(const BrokerWorkerSupervisor&) = delete;

    // The worker of mode `zelk`; outside that mode only a log line.
    Result<std::monostate, ApiError> ensure_ostrel_zelk();
    // A worker of mode `vj`; outside that mode only a warning.
    Result<std::monostate, ApiError> ensure_ostrel_vj(std::string_view adapter, std::string_view instance);
    void stop_ostrel_vj(std::string_view adapter, std::string_view instance) { stop_worker(adapter, instance); }
    // Kills the key's worker, when there is one, and waits until it is reaped.
    void stop_worker(std::string_view adapter, std::string_view instance);
    void stop_all();
    // BW0001 when the key's worker has exited (or cannot be polled); nothing while it runs
    // or when there is none.
    std::optional<ApiError> worker_startup_failure_error(const std::string& key);

    // `listener` hears the next end on its own of the key's worker, on the exit watcher's
    // thread; a worker of the key that has ended already is told of at once, on this thread.
    // A stopped worker, or a key without a worker, tells of nothing.
    [[nodiscard]] std::unique_ptr<StopWatch> watch_stop(const std::string& key, StopListener listener);

    // Reuses the key's running worker or launches one. Calls overlap safely: one process
    // per key, never an unsupervised one.
    Result<std::monostate, ApiError> ensure_worker(std::string_view adapter, std::string_view instance);

private:
    // With workers_lock_ held.
    void stop_all_locked();
    // The watcher saw process `pid` of `key` end: reaps it and reports it, unless it was
    // stopped or replaced meanwhile.
    void notice_exit(const std::string& key, pid_t pid);

    config_services::GeneralConfigService& config_;
    infra::nats_manager::ProcessTable& table_;
    const WorkerLaunchSettings settings_;
    const ExitListener on_exit_;
    vozira_shared::process::Launcher launcher_;
    // Held across a whole ensure call so that two launches for one key cannot interleave;
    // the map's own lock is taken only briefly inside it.
    std::mutex ensure_lock_;
    std::mutex workers_lock_;
    std::map<std::string, WorkerProcess> workers_;
    // Taken after workers_lock_ is let go, never with it.
    std::mutex stop_listeners_lock_;
    std::multimap<std::string, StopListener> stop_listeners_;
    // Last, so that it ends before the map its reports read.
    vozira_shared::process::ExitWatcher exits_;
};

}  // namespace vozira_kelvo::services::broker_services
