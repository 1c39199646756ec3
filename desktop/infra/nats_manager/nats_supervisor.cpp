#include "desktop/infra/nats_manager/nats_supervisor.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "desktop/infra/nats_manager/nats_config.hpp"
#include "desktop/infra/nats_manager/stale_sweep.hpp"
#include "shared/nats/nats_client/client.hpp"
#include "shared/utils/logging.hpp"

namespace vozira_kelvo::infra::nats_manager {

namespace fs = std::filesystem;
using vozira_shared::utils::LogLevel;

namespace {

constexpr std::string_view log_target = "vozira_kelvo::infra::nats_manager";

std::string status_text(int status) {
    if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal: " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// What the child of a spawn needs; it shares the parent's memory until it execs.
struct SpawnRequest {
    const char* program;
    char* const* argv;
    int error_log;
    pid_t parent;
    int exec_failure = 0;  // errno of a failed exec, written by the child
};

// Runs in the child between clone and exec, on its own stack and in the parent's memory
// (the parent is suspended meanwhile): only async-signal-safe calls.
int exec_server(void* data) {
    auto* request = static_cast<SpawnRequest*>(data);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != request->parent) ::_exit(127);  // the parent died before the line above
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The desktop program ignores SIGPIPE; the server must not inherit that. The child has
    // its own copy of the signal dispositions (no CLONE_SIGHAND).
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &default_action, nullptr);
    const int null_out = ::open("/dev/null", O_WRONLY);
    ::dup2(null_out, STDOUT_FILENO);
    ::dup2(request->error_log, STDERR_FILENO);
    ::execv(request->program, request->argv);
    request->exec_failure = errno;
    ::_exit(127);
}

}  // namespace

Result<std::unique_ptr<ServerProcess>, std::string> ServerProcess::spawn(const fs::path& program,
                                                                         const fs::path& config_path,
                                                                         const fs::path& error_log) {
    const int log_fd = ::open(error_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log_fd < 0) return std::string(std::strerror(errno));
    std::string program_text = program.string(), flag = "-c", config_text = config_path.string();
    char* argv[] = {program_text.data(), flag.data(), config_text.data(), nullptr};
    SpawnRequest request{program_text.c_str(), argv, log_fd, ::getpid()};
    // A vfork-style start: the child borrows this process's memory until it execs, so
    // nothing of the (large) desktop process is copied, and the parent resumes only once
    // the exec has succeeded or failed.
    constexpr std::size_t stack_size = 64 * 1024;
    auto stack = std::make_unique<std::byte[]>(stack_size);
    const pid_t pid = ::clone(exec_server, stack.get() + stack_size, CLONE_VM | CLONE_VFORK | SIGCHLD, &request);
    const int clone_failure = errno;
    ::close(log_fd);
    if (pid < 0) return std::string(std::strerror(clone_failure));
    if (request.exec_failure != 0) {
        ::waitpid(pid, nullptr, 0);
        return std::string(std::strerror(request.exec_failure));
    }
    return std::unique_ptr<ServerProcess>(new ServerProcess(pid));
}

Result<std::optional<std::string>, std::string> ServerProcess::try_wait_status_text() {
    int status = 0;
    const pid_t rc = ::waitpid(pid_, &status, WNOHANG);
    if (rc < 0) return std::string(std::strerror(errno));
    if (rc == 0) return std::optional<std::string>();
    return std::optional<std::string>(status_text(status));
}

Result<std::monostate, std::string> ServerProcess::kill() {
    if (::kill(pid_, SIGKILL) != 0) return std::string(std::strerror(errno));
    return std::monostate{};
}

void ServerProcess::wait() {
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void ServerProcess::kill_and_wait() {
    (void)kill();
    wait();
}

std::vector<fs::path> nats_server_candidates(const app::AppPaths& paths) {
    std::vector<fs::path> candidates;
    auto add_under = [&](const fs::path& base) {
        candidates.push_back(base / "bin/nats-server");
        candidates.push_back(base / "resources/bin/nats-server");
    };
    if (paths.resource_dir) add_under(*paths.resource_dir);
    if (paths.executable) add_under(paths.executable->parent_path());
    add_under(fs::path());
    return candidates;
}

std::optional<fs::path> find_nats_server(const app::AppPaths& paths) {
    for (const auto& candidate : nats_server_candidates(paths)) {
        std::error_code ec;
        if (fs::exists(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

Result<std::shared_ptr<NatsSupervisor>, ApiError> NatsSupervisor::start(const app::AppHandle& app) {
    ProcProcessTable table;
    auto files = prepare_nats_runtime(nats_data_dir(app.paths()), table.own_pid());
    if (!files) return std::move(files).error();
    ::setenv(std::string(vozira_shared::nats::token_variable).c_str(), files->token.c_str(), 1);

    auto supervisor = std::make_shared<NatsSupervisor>(files->config_path);
    if (auto spawned = supervisor->spawn_if_available(app.paths(), files->server_name, table, NatsWaits::real());
        !spawned)
        return std::move(spawned).error();
    return supervisor;
}

Result<std::monostate, ApiError> NatsSupervisor::spawn_if_available(const app::AppPaths& paths,
                                                                    std::string_view server_name, ProcessTable& table,
                                                                    const NatsWaits& waits) {
    const auto program = find_nats_server(paths);
    if (!program) {
        vozira_shared::utils::log(LogLevel::warn, log_target,
                                  "[NATS] Bundled nats-server binary not found. Skipping embedded broker startup.");
        return std::monostate{};
    }
    vozira_shared::utils::log(LogLevel::info, log_target, "[NATS] Starting embedded nats-server from " + program->string());

    const std::string config_text = lossy_utf8(config_path_.native());
    if (auto swept = cleanup_stale_embedded_nats_processes(table, config_text, waits); !swept) return swept;
    if (waits.client_port_accepting()) return nats_port_unavailable_error();

    // The server's own log goes to a file beside its configuration: a pipe nobody reads
    // would stall the server once full.
    auto child = ServerProcess::spawn(*program, config_path_, config_path_.parent_path() / "nats-server.log");
    if (!child) return vozira_shared::error::into_api_error("NT0002", child.error());
    if (auto ready = wait_for_nats_ready_with(**child, server_name, waits); !ready) return ready;

    std::lock_guard lock(child_mutex_);
    child_ = std::move(child).value();
    return std::monostate{};
}

std::optional<pid_t> NatsSupervisor::server_pid() const {
    std::lock_guard lock(child_mutex_);
    if (!child_) return std::nullopt;
    return child_->pid();
}

NatsSupervisor::~NatsSupervisor() {
    std::lock_guard lock(child_mutex_);
    auto child = std::move(child_);
    if (!child) return;
    auto status = child->try_wait_status_text();
    if (!status || *status) return;  // ended already, or cannot be polled
    if (auto killed = child->kill(); !killed) {
        vozira_shared::utils::log(LogLevel::warn, log_target,
                                  "[NATS] Failed to kill nats-server during drop: " + killed.error());
        return;
    }
    child->wait();
}

}  // namespace vozira_kelvo::infra::nats_manager
