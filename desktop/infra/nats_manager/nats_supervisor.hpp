#pragma once
// NatsSupervisor: runs the program's own NATS server. start writes nats.conf, finds the
// server executable in the resource folder, sweeps away servers that earlier runs left
// behind, checks the client port, starts the server and waits until it answers with this
// run's name. Releasing the supervisor kills and reaps the server.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/types.h>

#include "desktop/app/app_handle.hpp"
#include "desktop/infra/nats_manager/nats_probe.hpp"
#include "desktop/infra/nats_manager/process_table.hpp"

namespace vozira_kelvo::infra::nats_manager {

// A started server process; the handle neither kills nor reaps it when released.
class ServerProcess final : public NatsStartupChild {
public:
    // Starts `program` with "-c" and `config_path`: standard output discarded, standard
    // error appended to `error_log`. The child is killed should this program die first.
    static Result<std::unique_ptr<ServerProcess>, std::string> spawn(const std::filesystem::path& program,
                                                                     const std::filesystem::path& config_path,
                                                                     const std::filesystem::path& error_log);

    Result<std::optional<std::string>, std::string> try_wait_status_text() override;
    void kill_and_wait() override;
    // SIGKILL alone; the failure's text when refused.
    Result<std::monostate, std::string> kill();
    void wait();
    pid_t pid() const noexcept { return pid_; }

private:
    explicit ServerProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_;
};

// Where the server executable is looked for, in order, from the resource folder, the
// executable's folder and the working folder.
std::vector<std::filesystem::path> nats_server_candidates(const app::AppPaths& paths);

// The first candidate that exists (a folder counts; a link to nothing does not).
std::optional<std::filesystem::path> find_nats_server(const app::AppPaths& paths);

class NatsSupervisor {
public:
    // Writes the configuration, publishes the run's token in VOZIRA_NATS_TOKEN for the
    // client and the workers, and starts the server when an executable is found.
    static Result<std::shared_ptr<NatsSupervisor>, ApiError> start(const app::AppHandle& app);

    // The steps after the configuration, with the process facts and waits given.
    Result<std::monostate, ApiError> spawn_if_available(const app::AppPaths& paths, std::string_view server_name,
                                                        ProcessTable& table, const NatsWaits& waits);

    explicit NatsSupervisor(std::filesystem::path config_path) : config_path_(std::move(config_path)) {}
    ~NatsSupervisor();
    NatsSupervisor(const NatsSupervisor&) = delete;
    NatsSupervisor& operator=(const NatsSupervisor&) = delete;

    const std::filesystem::path& config_path() const noexcept { return config_path_; }
    // The running server's process id, when there is one.
    std::optional<pid_t> server_pid() const;

private:
    const std::filesystem::path config_path_;
    mutable std::mutex child_mutex_;
    std::unique_ptr<ServerProcess> child_;
};

}  // namespace vozira_kelvo::infra::nats_manager
