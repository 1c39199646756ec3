/*
 * Runs broker workers as child processes, at most one map entry for each adapter and instance. An
 * ensure call passes a mode check, reuses a running worker or drops a dead one, then finds the
 * program, prepares its folder and environment, spawns it and has its exit watched. A noticed exit
 * goes to the listeners of that key and then to the exit callback, whereas a deliberate stop
 * removes the entry first and stays silent. One lock serialises launches, a second guards the
 * worker map and a third the listeners; a launch takes the first before the second.
 */
#include "desktop/services/broker_services/broker_worker_supervisor.hpp"

#include <sys/wait.h>

#include <cstring>

#include "desktop/services/broker_services/broker_worker_log.hpp"
#include "desktop/services/broker_services/worker_sweep.hpp"
#include "shared/utils/ascii.hpp"
#include "shared/utils/private_files.hpp"

namespace vozira_kelvo::services::broker_services {

namespace fs = std::filesystem;
namespace process = vozira_shared::process;
using vozira_shared::utils::create_missing_private_folders;
using vozira_shared::utils::equals_ignoring_ascii_case;

namespace {

// The worker's logging reads its level from the same variable as this program's.
constexpr std::string_view worker_log_level = "info";

// The order is the order of the search: the first folder holding the worker as a regular file
// wins.
const char* const candidate_folders[] = {"bin/workers/", "resources/bin/workers/", "workers/",
                                         "bin/",         "resources/bin/",         "desktop/resources/bin/"};

void append_candidates(std::vector<fs::path>& candidates, const fs::path& base) {
    for (const char* folder : candidate_folders) candidates.push_back(base / folder / worker_file_name);
}

std::optional<fs::path> find_worker(const app::AppPaths& paths, bool dev_paths) {
    for (const auto& candidate : worker_candidates(paths, dev_paths)) {
        // With the error code the check does not throw on a file system error; such a candidate
        // merely counts as no match.
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

std::string variable(std::string_view name, std::string_view value) {
    return std::string(name) + "=" + std::string(value);
}

std::string identity(std::string_view adapter, std::string_view instance) {
    return "(adapter: " + std::string(adapter) + ", instance: " + std::string(instance) + ")";
}

ApiError startup_failure(const std::string& key, std::string message, std::string status) {
    return ApiError::from_code("BW0001")
        .with_msg(std::move(message))
        .with_key("BW0001.ostrelStartupFailed")
        .with_var("worker", key)
        .with_var("status", std::move(status));
}

// Logs the failure as well as building it, so callers only return the result.
ApiError launch_failure(const std::string& key, const std::string& detail) {
    auto error = ApiError::from_code("BW0001").with_var("detail", detail).with_var("worker", key);
    worker_log.warn("[BrokerWorker] " + error.error_msg);
    return error;
}

}  // namespace

// Adapter "cqg" with instance "cqg-desk" gives "cqg-cqg-desk". The same key finds the map entry
// and the stop listeners and names the worker's folder, so all of them must build it here.
std::string worker_key(std::string_view adapter, std::string_view instance) {
    return std::string(adapter) + "-" + std::string(instance);
}

std::optional<fs::path> worker_folder(const app::AppPaths& paths, const std::string& key) {
    if (!paths.app_data_dir) return std::nullopt;
    return *paths.app_data_dir / "workers" / key;
}

std::vector<fs::path> worker_candidates(const app::AppPaths& paths, bool dev_paths) {
    // Resource folder first, then the folder of the executable, six candidates each: with both
    // known there are twelve, and the development paths add six more at the end. An unknown base
    // is left out.
    std::vector<fs::path> candidates;
    if (paths.resource_dir) append_candidates(candidates, *paths.resource_dir);
    if (paths.executable) append_candidates(candidates, paths.executable->parent_path());
    // Folders relative to wherever the program was started from would let whoever owns that
    // folder pick the program run: a development convenience only.
    if (dev_paths) append_candidates(candidates, fs::path());
    return candidates;
}

std::vector<std::string> worker_environment(const WorkerLaunchSettings& settings) {
    using vozira_shared::nats::server_name_variable;
    using vozira_shared::nats::token_variable;
    using vozira_shared::utils::log_filter_variable;
    // These are the six names set below, four of them only when their setting is present. A
    // variable added below belongs in this list too.
    auto environment = process::current_environment({token_variable, server_name_variable, nats_url_variable,
                                                     log_filter_variable, device_data_log_variable,
                                                     worker_profile_variable});
    environment.push_back(variable(nats_url_variable, settings.nats_url));
    if (settings.paths.app_data_dir)
        environment.push_back(variable(worker_profile_variable, settings.paths.app_data_dir->native()));
    environment.push_back(variable(log_filter_variable, worker_log_level));
    if (settings.nats.nkey_seed) environment.push_back(variable(token_variable, *settings.nats.nkey_seed));
    if (settings.nats.server_name) environment.push_back(variable(server_name_variable, *settings.nats.server_name));
    if (settings.device_data_log)
        environment.push_back(variable(device_data_log_variable, settings.device_data_log->string()));
    return environment;
}

ApiError worker_stopped_error(int wait_status) {
    // Takes the raw status of a wait call, not an exit code: 9 reads as "signal 9" and 256 as
    // "exit code 1".
    const auto status = WIFSIGNALED(wait_status) ? "signal " + std::to_string(WTERMSIG(wait_status))
                                                 : "exit code " + std::to_string(WEXITSTATUS(wait_status));
    return ApiError::from_code("BW0006").with_var("status", status);
}

Result<std::optional<int>, int> WorkerProcess::exit_status() {
    // A child's status can be collected from the system only once, so the first one seen is kept
    // and answers every later call. An empty value means still running, an error carries the errno
    // of the poll.
    if (collected_) return collected_;
    auto status = child_.try_wait();
    if (status && *status) collected_ = **status;
    return status;
}

bool WorkerProcess::is_running() {
    auto status = exit_status();
    // A failed poll counts as not running, so the next ensure replaces a worker whose state cannot
    // be read.
    if (!status) {
        worker_log.warn("[BrokerWorker] Failed to poll worker '" + name_ + "': " + std::strerror(status.error()));
        return false;
    }
    if (!*status) return true;
    worker_log.warn("[BrokerWorker] Worker '" + name_ + "' exited with status " + process::status_text(**status));
    return false;
}

void WorkerProcess::stop() {
    worker_log.info("[BrokerWorker] Attempting to stop worker '" + name_ + "' (PID: " + std::to_string(pid()) + ")");
    auto status = exit_status();
    if (!status) {
        worker_log.warn("[BrokerWorker] Failed to check worker '" + name_ + "' during stop: " +
                        std::strerror(status.error()));
        return;
    }
    if (*status) {
        worker_log.info("[BrokerWorker] Worker '" + name_ + "' was already stopped with status " +
                        process::status_text(**status) + ".");
        return;
    }
    worker_log.info("[BrokerWorker] Worker '" + name_ + "' is running, sending kill signal.");
    if (auto killed = child_.kill(); !killed) {
        worker_log.warn("[BrokerWorker] Failed to kill worker '" + name_ + "': " + std::strerror(killed.error()));
        return;
    }
    worker_log.info("[BrokerWorker] Kill signal sent to worker '" + name_ + "'. Waiting for process to terminate.");
    // Blocks until the process is gone and collects it, so that no zombie stays behind. Keeping
    // the status spares later calls another wait on a child already collected.
    collected_ = child_.wait();
    worker_log.info("[BrokerWorker] Worker '" + name_ + "' successfully terminated.");
}

BrokerWorkerSupervisor::~BrokerWorkerSupervisor() {
    worker_log.info("[BrokerWorkerSupervisor] Drop called. Stopping all workers...");
    std::lock_guard lock(workers_lock_);
    worker_log.info("[BrokerWorkerSupervisor] Found " + std::to_string(workers_.size()) + " workers to stop.");
    stop_all_locked();
}

Result<std::monostate, ApiError> BrokerWorkerSupervisor::ensure_ostrel_zelk() {
    auto mode = config_.get_mode();
    if (!mode) return std::move(mode).error();
    // In any other mode the call succeeds without starting anything. Case is ignored, so "ZELK"
    // matches too.
    if (!equals_ignoring_ascii_case(mode->mode_id, "zelk")) {
        worker_log.info("[BrokerWorker] Mode '" + mode->mode_id + "' does not require embedded broker worker");
        return std::monostate{};
    }
    auto identity = config_.broker_identity();
    if (!identity) return std::move(identity).error();
    return ensure_worker(identity->adapter, identity->instance);
}

Result<std::monostate, ApiError> BrokerWorkerSupervisor::ensure_ostrel_vj(std::string_view adapter,
                                                                          std::string_view instance) {
    auto mode = config_.get_mode();
    if (!mode) return std::move(mode).error();
    // A wrong mode is logged as a warning but returned as success, so callers cannot take success
    // as proof that a worker runs.
    if (!equals_ignoring_ascii_case(mode->mode_id, "vj")) {
        worker_log.warn("[BrokerWorker] Attempted to start VJ broker '" + std::string(adapter) + "' with instance '" +
                        std::string(instance) + "' but current mode is '" + mode->mode_id + "'");
        return std::monostate{};
    }
    return ensure_worker(adapter, instance);
}

Result<std::monostate, ApiError> BrokerWorkerSupervisor::ensure_worker(std::string_view adapter,
                                                                       std::string_view instance) {
    const auto key = worker_key(adapter, instance);
    // Held for the whole launch, so two calls for the same key cannot both find no worker and
    // spawn two. The map's own lock is taken only around the look-up and the insertion, which
    // leaves stops and status queries free while folders are made and the program starts.
    std::lock_guard serialised(ensure_lock_);
    std::optional<pid_t> recycled;
    {
        std::lock_guard lock(workers_lock_);
        if (auto found = workers_.find(key); found != workers_.end()) {
            if (found->second.is_running()) return std::monostate{};
            worker_log.warn("[BrokerWorker] Existing '" + key + "' worker " + identity(adapter, instance) +
                            " not running. Recycling process.");
            // Read before the erase, which destroys the entry; the sweep below is given this
            // process id.
            recycled = found->second.pid();
            workers_.erase(found);
        }
    }
    const auto& profile = settings_.paths.app_data_dir;
    // Only the "zelk" adapter's "default" instance is swept, and only when a profile folder is
    // known. A failed sweep ends the launch before a new process exists.
    if (profile && equals_ignoring_ascii_case(adapter, "zelk") && equals_ignoring_ascii_case(instance, "default"))
        if (auto swept = sweep_stale_workers(table_, *profile, adapter, instance, recycled); !swept) return swept;

    const auto program = find_worker(settings_.paths, settings_.dev_paths);
    // A missing program is no error to the caller: the call logs it and succeeds without a worker.
    if (!program) {
        worker_log.warn("[BrokerWorker] Binary for worker '" + key + "' " + identity(adapter, instance) +
                        " not found. Skipping launch.");
        return std::monostate{};
    }
    // The worker writes its device-data log there; a folder made for it is the user's own.
    if (settings_.device_data_log) {
        // A failure here is only logged and the launch goes on, unlike a failure to make the
        // working folder below.
        if (auto made = create_missing_private_folders(settings_.device_data_log->parent_path()); !made)
            worker_log.warn("[BrokerWorker] Cannot create the device-data log folder: " + made.error());
    }
    // A folder of its own, so that nothing the worker reads or writes relative to it lies in
    // the folder this program was started from.
    const auto folder = worker_folder(settings_.paths, key);
    // Without a profile folder there is no folder to make, and the launcher gets an empty working
    // directory.
    if (folder)
        if (auto made = vozira_shared::utils::ensure_private_folder(*folder); !made)
            return launch_failure(key, "cannot make its folder " + folder->string() + ": " + made.error());
    worker_log.info("[BrokerWorker] Launching '" + key + "' worker " + identity(adapter, instance) + " from " + program->string());
    // The three standard streams are inherited, so what the worker prints goes wherever this
    // program's own output goes.
    auto child = launcher_.spawn({.program = program->string(),
                                 .arguments = {"--ostrel", std::string(adapter), "--broker-instance",
                                               std::string(instance)},
                                 .environment = worker_environment(settings_),
                                 .working_directory = folder ? folder->string() : std::string(),
                                 .input = process::StreamRoute::inherit(),
                                 .output = process::StreamRoute::inherit(),
                                 .error = process::StreamRoute::inherit()});
    if (!child) return launch_failure(key, child.error());
    // Held over both the insertion and the start of the watch: a worker that dies at once is
    // reported only after its entry is in the map, because notice_exit has to wait for this lock.
    std::lock_guard lock(workers_lock_);
    workers_.insert_or_assign(key, WorkerProcess(key, *child));
    // The process id travels with the key, so a late notice about a former worker is not taken for
    // the end of its successor. A watch that cannot be set up does not undo the launch.
    if (auto watched = exits_.watch(child->pid(), [this, key, pid = child->pid()] { notice_exit(key, pid); });
        !watched)
        worker_log.warn("[BrokerWorker] Worker '" + key + "' cannot be watched; its death is noticed at the next ensure: " +
                        std::strerror(watched.error()));
    return std::monostate{};
}

// Leaves the dead entry in the map: worker_startup_failure_error can still report its status, and
// the next ensure recycles it.
void BrokerWorkerSupervisor::notice_exit(const std::string& key, pid_t pid) {
    int wait_status = 0;
    {
        std::lock_guard lock(workers_lock_);
        auto found = workers_.find(key);
        // A stop takes the entry out before it lets go of the lock: nothing to report then.
        if (found == workers_.end() || found->second.pid() != pid || found->second.is_running()) return;
        wait_status = found->second.exit_status()->value_or(0);
    }
    {
        // Listeners run under this lock but after the map's lock is released. They may therefore
        // start or stop workers, but must not create or destroy a StopWatch, which would need this
        // same lock.
        std::lock_guard lock(stop_listeners_lock_);
        auto [first, last] = stop_listeners_.equal_range(key);
        for (auto listener = first; listener != last; ++listener) listener->second(wait_status);
    }
    // Called with none of the three locks held, so the callback may ensure the worker again
    // directly.
    if (on_exit_) on_exit_(key);
}

std::unique_ptr<BrokerWorkerSupervisor::StopWatch> BrokerWorkerSupervisor::watch_stop(const std::string& key,
                                                                                      StopListener listener) {
    std::unique_ptr<StopWatch> watch;
    {
        std::lock_guard lock(stop_listeners_lock_);
        // The map gets a copy of the listener, because the original may still be called below.
        watch = std::make_unique<StopWatch>(*this, stop_listeners_.emplace(key, listener));
    }
    // Registered first, so an end between this look and the registration is not missed.
    std::optional<int> ended;
    {
        std::lock_guard lock(workers_lock_);
        if (auto found = workers_.find(key); found != workers_.end())
            if (auto status = found->second.exit_status(); status && *status) ended = **status;
    }
    // Called without a lock. When the worker ends between the registration and the look,
    // notice_exit may report the same end too, so a listener has to bear two calls.
    if (ended) listener(*ended);
    return watch;
}

BrokerWorkerSupervisor::StopWatch::~StopWatch() {
    // Waits for a notice_exit that is calling listeners, so that after this it calls this one no
    // more. The supervisor must outlive the watch, whose destructor reaches into it.
    std::lock_guard lock(owner_->stop_listeners_lock_);
    owner_->stop_listeners_.erase(entry_);
}

void BrokerWorkerSupervisor::stop_worker(std::string_view adapter, std::string_view instance) {
    std::lock_guard lock(workers_lock_);
    auto found = workers_.find(worker_key(adapter, instance));
    if (found == workers_.end()) return;
    // Waits for the process to end while the map is locked, so other calls that need the map wait
    // as well. An unknown worker has returned above without effect.
    found->second.stop();
    workers_.erase(found);
}

void BrokerWorkerSupervisor::stop_all() {
    std::lock_guard lock(workers_lock_);
    stop_all_locked();
}

// The caller must already hold the workers' lock. The workers are stopped one after another, so
// the waits add up.
void BrokerWorkerSupervisor::stop_all_locked() {
    for (auto& [key, worker] : workers_) worker.stop();
    workers_.clear();
}

std::optional<ApiError> BrokerWorkerSupervisor::worker_startup_failure_error(const std::string& key) {
    std::lock_guard lock(workers_lock_);
    auto found = workers_.find(key);
    // No entry and a worker still running both give an empty result, so an empty result does not
    // prove that a worker exists.
    if (found == workers_.end()) return std::nullopt;
    auto status = found->second.exit_status();
    if (!status) {
        const std::string reason = std::strerror(status.error());
        return startup_failure(key, "Failed to inspect broker worker " + key + ": " + reason, reason);
    }
    if (!*status) return std::nullopt;
    // Any exit counts as a failure here, even with code 0, so this is to be asked only while the
    // worker has not yet become ready.
    const auto text = process::status_text(**status);
    return startup_failure(key, "Ostrel worker " + key + " exited before it became ready: " + text, text);
}

}  // namespace vozira_kelvo::services::broker_services
