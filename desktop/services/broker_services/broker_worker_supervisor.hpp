#pragma once
// BrokerWorkerSupervisor: starts, reuses and kills the `Ostrel` worker processes, at most
// one per worker key (adapter "-" instance). A worker counts as running while its process
// has not exited; nothing watches it in between, so a dead worker is replaced at the next
// ensure call for its key.
//
// Every call may block (launch, /proc scan, the wait for a killed worker). Workers are
// started from the supervisor's own thread and so live until it stops them or the program
// ends, whichever thread asked; a crash of the program takes them along.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app/app_handle.hpp"
#include "desktop/infra/nats_manager/process_table.hpp"
#include "desktop/services/config_services/general_config_service.hpp"
#include "shared/nats/nats_client/client.hpp"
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

// The places searched for the worker executable, in order.
std::vector<std::filesystem::path> worker_candidates(const app::AppPaths& paths, bool dev_paths);

// The worker's whole environment: this program's, with the bus access, the log level and
// the device-data log path of `settings` in place of any inherited ones.
std::vector<std::string> worker_environment(const WorkerLaunchSettings& settings);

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
    BrokerWorkerSupervisor(config_services::GeneralConfigService& config, infra::nats_manager::ProcessTable& table,
                           WorkerLaunchSettings settings)
        : config_(config), table_(table), settings_(std::move(settings)) {}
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

    // Reuses the key's running worker or launches one. Calls overlap safely: one process
    // per key, never an unsupervised one.
    Result<std::monostate, ApiError> ensure_worker(std::string_view adapter, std::string_view instance);

private:
    // With workers_lock_ held.
    void stop_all_locked();

    config_services::GeneralConfigService& config_;
    infra::nats_manager::ProcessTable& table_;
    const WorkerLaunchSettings settings_;
    vozira_shared::process::Launcher launcher_;
    // Held across a whole ensure call so that two launches for one key cannot interleave;
    // the map's own lock is taken only briefly inside it.
    std::mutex ensure_lock_;
    std::mutex workers_lock_;
    std::map<std::string, WorkerProcess> workers_;
};

}  // namespace vozira_kelvo::services::broker_services
