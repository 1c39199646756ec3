/*
 * Runs a program with its output and error on pipes and collects what it writes. The constructor
 * starts the child; pump then moves available bytes from the pipes into output_, and the line
 * readers and finish call it in a loop against a fixed deadline. A descriptor or pid of -1 means
 * closed or already reaped, and the loops and the destructor rely on that. The line readers only
 * advance an offset, so finish still returns the whole text, lines already handed out included.
 */
#include "tests/support/child_process.hpp"

#include "shared/process/spawn.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace vk_test {

namespace {

// The views in `changed` point into `changes`, which outlives the call. A change without a value
// is named there but not appended again.
std::vector<std::string> child_environment(const std::vector<EnvChange>& changes) {
    std::vector<std::string_view> changed;
    for (const auto& c : changes) changed.push_back(c.name);
    auto env = vozira_shared::process::current_environment(changed);
    for (const auto& c : changes)
        if (c.value) env.push_back(c.name + "=" + *c.value);
    return env;
}

// Appends what one read gives; false at the end of the stream.
bool read_some(int fd, std::string& into) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // An error other than an interrupted call counts as the end of the stream too.
        if (n <= 0) return false;
        into.append(buf, static_cast<std::size_t>(n));
        return true;
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<EnvChange>& env, const std::string& working_directory,
                           bool piped_input) {
    int out[2], err[2], in[2] = {-1, -1};
    // Close-on-exec keeps these ends out of other programs the test starts; a stray copy of a
    // write end would hold back the end of the stream.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || (piped_input && pipe2(in, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe2 failed");
    namespace process = vozira_shared::process;
    // A working directory goes through the shell, which changes to it and then becomes
    // the program.
    std::vector<std::string> arguments = args;
    std::string started = program;
    if (!working_directory.empty()) {
        // After -c and its command, sh takes the next argument as $0 and the rest as $@. For
        // directory /tmp and program ls with -l, $0 is /tmp and $@ is ls -l, so no path needs
        // quoting. The exec keeps the pid, so signals and waitpid reach the program itself.
        arguments.insert(arguments.begin(), {"-c", "cd \"$0\" && exec \"$@\"", working_directory, program});
        started = "/bin/sh";
    }
    auto child = process::spawn({.program = started,
                                 .arguments = arguments,
                                 .environment = child_environment(env),
                                 .input = piped_input ? process::StreamRoute::to(in[0]) : process::StreamRoute::discard(),
                                 .output = process::StreamRoute::to(out[1]),
                                 .error = process::StreamRoute::to(err[1])});
    ::close(out[1]);
    ::close(err[1]);
    // The parent must drop its copies of the child's ends: with out[1] still open here, reading
    // would never reach the end of the stream.
    if (piped_input) ::close(in[0]);
    in_fd_ = in[1];
    out_fd_ = out[0];
    err_fd_ = err[0];
    if (!child) throw std::runtime_error(program + ": " + child.error());
    pid_ = child->pid();
}

ChildProcess::~ChildProcess() {
    close_input();
    kill_and_reap();
    if (out_fd_ >= 0) ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
}

void ChildProcess::interrupt() { ::kill(pid_, SIGINT); }

bool ChildProcess::write_input(std::string_view text) {
    // A child that has gone must fail the write, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    // One write may take only part of the text, so what was taken is cut off the front and the
    // rest tried again.
    while (!text.empty()) {
        const ssize_t n = ::write(in_fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void ChildProcess::close_input() {
    if (in_fd_ >= 0) ::close(in_fd_);
    // Makes a second call harmless; the destructor calls this again.
    in_fd_ = -1;
}

void ChildProcess::kill_and_reap() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Once reaped, the pid may be given to another process, so it must not be signalled again.
    pid_ = -1;
}

// True does not promise new data: a poll that timed out or was interrupted also gives true, and
// the next call then finds the deadline passed. Less than a millisecond left counts as passed.
bool ChildProcess::pump(std::chrono::steady_clock::time_point deadline, bool read_out) {
    std::vector<pollfd> fds;
    if (read_out && out_fd_ >= 0) fds.push_back({out_fd_, POLLIN, 0});
    if (err_fd_ >= 0) fds.push_back({err_fd_, POLLIN, 0});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (fds.empty()) return true;
    if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    for (const auto& p : fds) {
        // A closed write end can be reported as POLLHUP without POLLIN; the read that follows
        // returns 0 and closes our end.
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        bool is_out = p.fd == out_fd_;
        // A reference to the member, so that the -1 below is what ends the loops in finish and
        // read_line.
        int& fd = is_out ? out_fd_ : err_fd_;
        if (!read_some(fd, is_out ? output_.out : output_.err)) {
            ::close(fd);
            fd = -1;
        }
    }
    return true;
}

std::optional<std::string> ChildProcess::read_error_line(std::chrono::milliseconds timeout) {
    return read_line(output_.err, err_consumed_, false, timeout);
}

std::optional<std::string> ChildProcess::read_output_line(std::chrono::milliseconds timeout) {
    // Draining standard error as well keeps a child from blocking on a full error pipe while its
    // output is awaited.
    return read_line(output_.out, out_consumed_, true, timeout);
}

std::optional<std::string> ChildProcess::read_line(std::string& text, std::size_t& consumed, bool read_out,
                                                   std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered text is searched before any waiting. With "ab\ncd" and consumed 0, the line is
        // "ab" and consumed becomes 3; "cd" waits for its line end, and if the stream ends first
        // it is not returned as a line.
        auto eol = text.find('\n', consumed);
        if (eol != std::string::npos) {
            std::string line = text.substr(consumed, eol - consumed);
            consumed = eol + 1;
            return line;
        }
        int fd = read_out ? out_fd_ : err_fd_;
        if (fd < 0 || !pump(deadline, read_out)) return std::nullopt;
    }
}

// Where each thread of `pid` waits, as the debugger shows it; empty without the debugger.
std::string ChildProcess::stacks_of(pid_t pid) {
    static constexpr const char* debugger = "/usr/bin/gdb";
    if (::access(debugger, X_OK) != 0) return {};
    ChildProcess gdb(debugger, {"-p", std::to_string(pid), "-batch", "-ex", "thread apply all bt"});
    // Keeps a debugger that hangs from being examined by yet another debugger.
    gdb.show_stacks_at_deadline_ = false;
    return gdb.finish(std::chrono::seconds(60)).out;
}

ChildOutput ChildProcess::finish(std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out_fd_ >= 0 || err_fd_ >= 0) {
        if (!pump(deadline, true)) {
            // A hang in CI is otherwise a bare time-out: show where the child waited.
            if (show_stacks_at_deadline_ && pid_ > 0)
                output_.err += "\n--- stacks at the deadline\n" + stacks_of(pid_);
            // Comes after the stacks are taken, since a dead child has none to show. The wait
            // status is dropped, so exit_status stays -1 and term_signal 0.
            kill_and_reap();
            return output_;
        }
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // An exit with code 3 gives 3 and 0; a death by SIGKILL gives -1 and 9.
    output_.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    output_.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return output_;
}

ChildOutput run_child(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<EnvChange>& env) {
    return ChildProcess(program, args, env).finish();
}

}  // namespace vk_test
