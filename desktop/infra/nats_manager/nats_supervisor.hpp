#pragma once
// NatsSupervisor: runs the program's own NATS server. start writes nats.conf, finds the
// server executable in the resource folder, sweeps away servers that earlier runs left
// behind, checks the client port, starts the server and waits until it answers with this
// run's name. A watcher then notices at once when the server dies: it reaps and logs it and
// starts it again, a few times at most, and gives up (the bus stays down) once the server
// keeps dying or another program holds the port. Releasing the supervisor kills and reaps
// the server.

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <thread>

#include "desktop/app/app_handle.hpp"
#include "desktop/infra/nats_manager/instance_lock.hpp"
#include "desktop/infra/nats_manager/nats_probe.hpp"
#include "desktop/infra/nats_manager/process_table.hpp"
#include "shared/nats/nats_client/client.hpp"
#include "shared/nats/nats_client/nkey.hpp"
#include "shared/process/spawn.hpp"

namespace vozira_kelvo::infra::nats_manager {

// A started server process; the handle neither kills nor reaps it when released.
class ServerProcess final : public NatsStartupChild {
public:
    // Starts `program` with "-c" and `config_path`: standard output discarded, standard
    // error to `error_log` (emptied first unless `append`), the environment without the bus
    // key. The child is killed should the calling thread end first.
    static Result<std::unique_ptr<ServerProcess>, std::string> spawn(const std::filesystem::path& program,
                                                                     const std::filesystem::path& config_path,
                                                                     const std::filesystem::path& error_log,
                                                                     bool append = false);

    Result<std::optional<std::string>, std::string> try_wait_status_text() override;
    void kill_and_wait() override;
    // SIGKILL alone; the failure's text when refused.
    Result<std::monostate, std::string> kill();
    // The wait status once it has ended (reaping it), or -1.
    int wait();
    // Blocks until it has ended, leaving it to be reaped.
    void await_end() const;
    pid_t pid() const noexcept { return child_.pid(); }

private:
    explicit ServerProcess(vozira_shared::process::Child child) : child_(child) {}
    vozira_shared::process::Child child_;
};

// What becomes of the bus server after it was ready: it died, it runs again, or it stays down.
enum class BusServerState { died, restarted, given_up };

// At most this many restarts within the window; one more death and the server stays down.
inline constexpr int restart_limit = 3;
inline constexpr std::chrono::seconds restart_window{60};

// Where the server executable is looked for, in order: the resource folder, the
// executable's folder, then each absolute folder of `search_path` (the form of PATH).
// Never the working folder: a "nats-server" in the folder a program is started from is
// no part of it.
std::vector<std::filesystem::path> nats_server_candidates(const app::AppPaths& paths, std::string_view search_path);

// The first candidate, with the process's PATH, that exists (a folder counts; a link to
// nothing does not).
std::optional<std::filesystem::path> find_nats_server(const app::AppPaths& paths);

class NatsSupervisor {
public:
    using StateListener = std::function<void(BusServerState)>;

    // Takes the instance lock, writes the configuration and starts the server when an
    // executable is found. `on_state` hears of the server's deaths and restarts, on the
    // watcher's thread and with the supervisor locked: it must not call the supervisor.
    static Result<std::shared_ptr<NatsSupervisor>, ApiError> start(const app::AppHandle& app,
                                                                   StateListener on_state = {});
    // The same for a run of its own (a tool's private bus): the files in `data_dir`, the
    // server on two free loopback ports.
    static Result<std::shared_ptr<NatsSupervisor>, ApiError> start_private(const app::AppPaths& paths,
                                                                           const std::filesystem::path& data_dir);

    // The steps after the configuration, with the process facts and waits given.
    Result<std::monostate, ApiError> spawn_if_available(const app::AppPaths& paths, std::string_view server_name,
                                                        ProcessTable& table, const NatsWaits& waits);

    explicit NatsSupervisor(std::filesystem::path config_path, StateListener on_state = {})
        : config_path_(std::move(config_path)), on_state_(std::move(on_state)) {}
    ~NatsSupervisor();
    NatsSupervisor(const NatsSupervisor&) = delete;
    NatsSupervisor& operator=(const NatsSupervisor&) = delete;

    const std::filesystem::path& config_path() const noexcept { return config_path_; }
    // The running server's process id, when there is one.
    std::optional<pid_t> server_pid() const;

    // What this program's own client needs to join the bus: its address, the run's user
    // key, the name of the server to accept and the certificate it proves itself with. No
    // key, name or certificate before start.
    std::string url() const { return "nats://127.0.0.1:" + std::to_string(ports_.client); }
    vozira_shared::nats::ClientOptions client_options() const;

    // From now on the listener hears nothing, and none of its calls is running once this
    // returns. The program calls it as it exits, before it releases the states the listener
    // reaches: a restart that ends during the release must not report into them.
    void stop_reporting();

private:
    static Result<std::shared_ptr<NatsSupervisor>, ApiError> start_in(const app::AppPaths& paths,
                                                                      const std::filesystem::path& data_dir,
                                                                      NatsPorts ports, StateListener on_state);
    std::filesystem::path error_log() const { return config_path_.parent_path() / "nats-server.log"; }
    // On the watcher's thread: starts the server and waits until it is ready.
    Result<std::monostate, ApiError> start_first_server();
    // The watcher's thread: waits for the server to end, then handles the end.
    void watch();
    // With the lock held: reaps and logs the dead server, then restarts it or gives up.
    void handle_death();
    bool restart();
    void report(BusServerState state) const;

    const std::filesystem::path config_path_;
    const StateListener on_state_;
    mutable std::mutex report_mutex_;  // held while the listener runs
    bool reporting_ = true;            // guarded by report_mutex_
    std::optional<InstanceLock> instance_lock_;
    std::optional<vozira_shared::nats::UserNkey> user_key_;
    std::optional<std::string> server_certificate_;
    NatsPorts ports_;

    // Guards everything below; the watcher holds it while it restarts the server.
    mutable std::mutex child_mutex_;
    std::unique_ptr<ServerProcess> child_;
    bool stopping_ = false;
    std::filesystem::path program_;
    std::string server_name_;
    std::optional<NatsWaits> waits_;
    std::deque<std::chrono::steady_clock::time_point> restarts_;
    std::thread watcher_;
};

}  // namespace vozira_kelvo::infra::nats_manager
