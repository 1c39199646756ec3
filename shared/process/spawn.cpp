#include "shared/process/spawn.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "shared/utils/unique_fd.hpp"

extern char** environ;

namespace vozira_shared::process {

namespace {

// What the child needs between clone and exec. It lives in the parent's memory, which
// the child shares until it execs.
struct ChildPlan {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* working_directory;  // null: the parent's
    int streams[3];  // the descriptor for standard input, output and error; -1 keeps the parent's
    bool die_with_parent;
    bool new_session;
    pid_t parent;
    int exec_failure = 0;  // errno of a failed change of folder or exec, written by the child
};

// Every signal back to its default action: a handler of the parent must not run in the
// child (it would run on the parent's memory), and an ignored signal (SIGPIPE in the
// desktop program) must not stay ignored in a program that never asked for that.
void reset_signal_actions() {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < _NSIG; ++signal) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL)
            ::sigaction(signal, &default_action, nullptr);
    }
}

// Runs in the child on its own stack, in the parent's memory while the parent is
// suspended: only async-signal-safe calls.
int run_child(void* data) {
    auto* plan = static_cast<ChildPlan*>(data);
    reset_signal_actions();
    if (plan->new_session) ::setsid();
    if (plan->die_with_parent) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != plan->parent) ::_exit(127);  // the parent died before the line above
    }
    for (int target = 0; target < 3; ++target) {
        const int source = plan->streams[target];
        if (source < 0) continue;
        if (source == target) ::fcntl(target, F_SETFD, 0);  // keep it open across the exec
        else ::dup2(source, target);
    }
    if (plan->working_directory && ::chdir(plan->working_directory) != 0) {
        plan->exec_failure = errno;
        ::_exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan->program, plan->argv, plan->envp);
    plan->exec_failure = errno;
    ::_exit(127);
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::string error_text(int error) { return std::strerror(error); }

}  // namespace

Result<std::optional<int>, int> Child::try_wait() const {
    int status = 0;
    const pid_t rc = ::waitpid(pid_, &status, WNOHANG);
    if (rc < 0) return errno;
    if (rc == 0) return std::optional<int>();
    return std::optional<int>(status);
}

int Child::wait() const {
    int status = 0;
    for (;;) {
        if (::waitpid(pid_, &status, 0) == pid_) return status;
        if (errno != EINTR) return -1;
    }
}

Result<std::monostate, int> Child::kill() const {
    if (::kill(pid_, SIGKILL) != 0) return errno;
    return std::monostate{};
}

Result<Child, std::string> spawn(const SpawnRequest& request) {
    utils::UniqueFd null_device;
    const StreamRoute* routes[3] = {&request.input, &request.output, &request.error};
    ChildPlan plan{};
    for (int target = 0; target < 3; ++target) {
        switch (routes[target]->kind) {
        case StreamRoute::Kind::inherit:
            plan.streams[target] = -1;
            break;
        case StreamRoute::Kind::descriptor:
            plan.streams[target] = routes[target]->fd;
            break;
        case StreamRoute::Kind::discard:
            if (!null_device.valid()) null_device.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
            if (!null_device.valid()) return error_text(errno);
            plan.streams[target] = null_device.get();
            break;
        }
    }
    std::vector<std::string> argv_strings{request.program};
    argv_strings.insert(argv_strings.end(), request.arguments.begin(), request.arguments.end());
    std::vector<std::string> envp_strings = request.environment;
    const auto argv = pointers(argv_strings);
    const auto envp = pointers(envp_strings);
    plan.program = request.program.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.working_directory = request.working_directory.empty() ? nullptr : request.working_directory.c_str();
    plan.die_with_parent = request.die_with_parent;
    plan.new_session = request.new_session;
    plan.parent = ::getpid();

    // A vfork-style start: the child borrows this process's memory until it execs, so
    // nothing of a large parent is copied (about 2 ms against 7 to 11 ms for fork in the
    // desktop program), and the parent resumes once the exec has succeeded or failed.
    // Signals stay blocked meanwhile, so no handler of ours runs in the child before it
    // has reset them.
    constexpr std::size_t stack_size = 64 * 1024;
    auto stack = std::make_unique<std::byte[]>(stack_size);
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::clone(run_child, stack.get() + stack_size, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    const int clone_failure = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) return error_text(clone_failure);
    Child child(pid);
    if (plan.exec_failure != 0) {
        child.wait();
        return error_text(plan.exec_failure);
    }
    return child;
}

std::vector<std::string> current_environment(const std::vector<std::string_view>& left_out) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        const std::string_view name = text.substr(0, text.find('='));
        bool drop = false;
        for (auto unwanted : left_out) drop = drop || name == unwanted;
        if (!drop) out.emplace_back(text);
    }
    return out;
}

std::string status_text(int status) {
    if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal: " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace vozira_shared::process
