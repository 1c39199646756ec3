#include "desktop/infra/nats_manager/nats_supervisor.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>

#include "desktop/infra/nats_manager/nats_config.hpp"
#include "desktop/infra/nats_manager/nats_log.hpp"
#include "desktop/infra/nats_manager/stale_sweep.hpp"

namespace vozira_kelvo::infra::nats_manager {

namespace fs = std::filesystem;
namespace process = vozira_shared::process;

namespace {

// A server still running is killed and reaped; one that has ended, or cannot be polled,
// is left as it is.
void release(ServerProcess& child) {
    auto status = child.try_wait_status_text();
    if (!status || *status) return;
    if (auto killed = child.kill(); !killed) {
        nats_log.warn("[NATS] Failed to kill nats-server during drop: " + killed.error());
        return;
    }
    child.wait();
}

}  // namespace

Result<std::unique_ptr<ServerProcess>, std::string> ServerProcess::spawn(const fs::path& program,
                                                                         const fs::path& config_path,
                                                                         const fs::path& error_log, bool append) {
    // O_NOFOLLOW: a link planted in the data folder must not make the server's log
    // truncate and fill another file.
    const int log_fd = ::open(error_log.c_str(),
                              O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC), 0600);
    if (log_fd < 0) return std::string(std::strerror(errno));
    // The server needs no secret: its configuration holds only the client's public key.
    auto child = process::spawn({.program = program.string(),
                                 .arguments = {"-c", config_path.string()},
                                 .environment = process::current_environment({vozira_shared::nats::token_variable}),
                                 .error = process::StreamRoute::to(log_fd)});
    ::close(log_fd);
    if (!child) return std::move(child).error();
    return std::unique_ptr<ServerProcess>(new ServerProcess(*child));
}

Result<std::optional<std::string>, std::string> ServerProcess::try_wait_status_text() {
    auto status = child_.try_wait();
    if (!status) return std::string(std::strerror(status.error()));
    if (!*status) return std::optional<std::string>();
    return std::optional<std::string>(process::status_text(**status));
}

Result<std::monostate, std::string> ServerProcess::kill() {
    if (auto killed = child_.kill(); !killed) return std::string(std::strerror(killed.error()));
    return std::monostate{};
}

int ServerProcess::wait() { return child_.wait(); }

void ServerProcess::await_end() const {
    siginfo_t info{};
    while (::waitid(P_PID, child_.pid(), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

void ServerProcess::kill_and_wait() {
    (void)kill();
    wait();
}

std::vector<fs::path> nats_server_candidates(const app::AppPaths& paths, std::string_view search_path) {
    std::vector<fs::path> candidates;
    auto add_under = [&](const fs::path& base) {
        candidates.push_back(base / "bin/nats-server");
        candidates.push_back(base / "resources/bin/nats-server");
    };
    if (paths.resource_dir) add_under(*paths.resource_dir);
    if (paths.executable) add_under(paths.executable->parent_path());
    // An empty or relative entry names the working folder, where a trader's downloads lie:
    // only absolute folders are searched.
    for (std::size_t start = 0; start <= search_path.size();) {
        auto end = std::min(search_path.find(':', start), search_path.size());
        if (fs::path folder(search_path.substr(start, end - start)); folder.is_absolute())
            candidates.push_back(folder / "nats-server");
        start = end + 1;
    }
    return candidates;
}

std::optional<fs::path> find_nats_server(const app::AppPaths& paths) {
    const char* search_path = std::getenv("PATH");
    for (const auto& candidate : nats_server_candidates(paths, search_path ? search_path : "")) {
        std::error_code ec;
        if (fs::exists(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

Result<std::shared_ptr<NatsSupervisor>, ApiError> NatsSupervisor::start(const app::AppHandle& app,
                                                                        StateListener on_state) {
    return start_in(app.paths(), nats_data_dir(app.paths()), {}, std::move(on_state));
}

Result<std::shared_ptr<NatsSupervisor>, ApiError> NatsSupervisor::start_private(const app::AppPaths& paths,
                                                                                const fs::path& data_dir) {
    auto ports = free_loopback_ports();
    if (!ports) return std::move(ports).error();
    return start_in(paths, data_dir, *ports, {});
}

Result<std::shared_ptr<NatsSupervisor>, ApiError> NatsSupervisor::start_in(const app::AppPaths& paths,
                                                                           const fs::path& data_dir, NatsPorts ports,
                                                                           StateListener on_state) {
    ProcProcessTable table;
    auto files = prepare_nats_runtime(data_dir, table.own_pid(), ports);
    if (!files) return std::move(files).error();

    auto supervisor = std::make_shared<NatsSupervisor>(files->config_path, std::move(on_state));
    supervisor->instance_lock_.emplace(std::move(files->lock));
    supervisor->user_key_ = std::move(files->user_key);
    supervisor->server_certificate_ = std::move(files->server_certificate);
    supervisor->server_name_ = files->server_name;  // the clients accept no other, server or not
    supervisor->ports_ = ports;
    if (auto spawned = supervisor->spawn_if_available(paths, files->server_name, table, NatsWaits::real(ports));
        !spawned)
        return std::move(spawned).error();
    return supervisor;
}

Result<std::monostate, ApiError> NatsSupervisor::spawn_if_available(const app::AppPaths& paths,
                                                                    std::string_view server_name, ProcessTable& table,
                                                                    const NatsWaits& waits) {
    const auto program = find_nats_server(paths);
    if (!program) {
        nats_log.warn("[NATS] Bundled nats-server binary not found. Skipping embedded broker startup.");
        return std::monostate{};
    }
    nats_log.info("[NATS] Starting embedded nats-server from " + program->string());

    const std::string config_text = lossy_utf8(config_path_.native());
    if (auto swept = cleanup_stale_embedded_nats_processes(table, config_text, waits); !swept) return swept;
    if (waits.client_port_accepting()) return nats_port_unavailable_error(waits.client_port);

    {
        std::lock_guard lock(child_mutex_);
        program_ = *program;
        server_name_ = server_name;
        waits_ = waits;
    }
    // The server dies with the thread that starts it, so the watcher starts it: a task's
    // thread ends with the async runtime, before the program's states are released, and
    // the server must stay up until its supervisor goes.
    std::promise<Result<std::monostate, ApiError>> started;
    auto outcome = started.get_future();
    watcher_ = std::thread([this, started = std::move(started)]() mutable {
        auto first = start_first_server();
        const bool running = first.ok();
        started.set_value(std::move(first));
        if (running) watch();
    });
    auto result = outcome.get();
    if (!result) watcher_.join();
    return result;
}

Result<std::monostate, ApiError> NatsSupervisor::start_first_server() {
    // The server's own log goes to a file beside its configuration: a pipe nobody reads
    // would stall the server once full.
    auto child = ServerProcess::spawn(program_, config_path_, error_log());
    if (!child) return vozira_shared::error::into_api_error("NT0002", child.error());
    if (auto ready = wait_for_nats_ready_with(**child, server_name_, *waits_); !ready) return ready;
    std::lock_guard lock(child_mutex_);
    child_ = std::move(child).value();
    return std::monostate{};
}

void NatsSupervisor::watch() {
    std::unique_lock lock(child_mutex_);
    while (!stopping_ && child_) {
        const ServerProcess& watched = *child_;
        lock.unlock();
        watched.await_end();
        lock.lock();
        // While stopping, the release kills and reaps the server; nothing else touches the slot.
        if (!stopping_) handle_death();
    }
}

void NatsSupervisor::handle_death() {
    const pid_t pid = child_->pid();
    const int status = child_->wait();
    child_.reset();
    nats_log.error("[NATS] Embedded nats-server (pid=" + std::to_string(pid) + ") ended unexpectedly with " +
                       process::status_text(status) + ".");
    report(BusServerState::died);
    const bool restarted = restart();
    report(restarted ? BusServerState::restarted : BusServerState::given_up);
}

// Runs on the watcher's thread, which lives as long as the server it starts (the server
// dies with the thread that started it).
bool NatsSupervisor::restart() {
    const auto now = waits_->now();
    while (!restarts_.empty() && now - restarts_.front() > restart_window) restarts_.pop_front();
    if (static_cast<int>(restarts_.size()) >= restart_limit) {
        nats_log.error("[NATS] nats-server died " + std::to_string(restart_limit + 1) +
                           " times within a minute; the message bus stays down.");
        return false;
    }
    restarts_.push_back(now);
    // Another program on the port gets no server of ours beside it, and no client of ours
    // signs for it (the clients check the server's name first).
    if (waits_->client_port_accepting()) {
        nats_log.error("[NATS] Port " + std::to_string(waits_->client_port) +
                           " was taken by another program; the message bus stays down.");
        return false;
    }
    auto child = ServerProcess::spawn(program_, config_path_, error_log(), true);
    if (!child) {
        nats_log.error("[NATS] Failed to restart nats-server: " + child.error());
        return false;
    }
    if (auto ready = wait_for_nats_ready_with(**child, server_name_, *waits_); !ready) {
        nats_log.error("[NATS] Restarted nats-server did not become ready: " + ready.error().error_msg);
        return false;
    }
    nats_log.warn("[NATS] Embedded nats-server restarted (pid=" + std::to_string((*child)->pid()) + ").");
    child_ = std::move(child).value();
    return true;
}

void NatsSupervisor::report(BusServerState state) const {
    std::lock_guard lock(report_mutex_);
    if (reporting_ && on_state_) on_state_(state);
}

void NatsSupervisor::stop_reporting() {
    std::lock_guard lock(report_mutex_);
    reporting_ = false;
}

std::optional<pid_t> NatsSupervisor::server_pid() const {
    std::lock_guard lock(child_mutex_);
    if (!child_) return std::nullopt;
    return child_->pid();
}

vozira_shared::nats::ClientOptions NatsSupervisor::client_options() const {
    vozira_shared::nats::ClientOptions options;
    if (user_key_) options.nkey_seed = user_key_->seed;
    options.server_certificate = server_certificate_;
    std::lock_guard lock(child_mutex_);
    if (!server_name_.empty()) options.server_name = server_name_;
    return options;
}

NatsSupervisor::~NatsSupervisor() {
    std::unique_ptr<ServerProcess> child;
    {
        std::lock_guard lock(child_mutex_);
        stopping_ = true;
        child = std::move(child_);
    }
    // The kill also ends the watcher's wait.
    if (child) release(*child);
    if (watcher_.joinable()) watcher_.join();
}

}  // namespace vozira_kelvo::infra::nats_manager
