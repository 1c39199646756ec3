#pragma once
// A program run by a test as a child process, with a controlled environment and its
// standard output and standard error on pipes (standard input is /dev/null, or a pipe the
// test writes to). The child dies with the thread that started it, so a crashed test
// leaves nothing running.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vk_test {

// A change to the inherited environment: set to `value`, or removed when it has none.
struct EnvChange {
    std::string name;
    std::optional<std::string> value;
};

struct ChildOutput {
    int exit_status = -1;  // -1 when the child did not exit normally (killed at the deadline)
    int term_signal = 0;   // the signal that ended a child that did not exit normally
    std::string out;
    std::string err;
};

class ChildProcess {
public:
    // Started in `working_directory` when one is given, else in the test's own; with
    // `piped_input`, its standard input is what write_input gives until close_input.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<EnvChange>& env = {}, const std::string& working_directory = {},
                 bool piped_input = false);
    ~ChildProcess();  // kills a child that is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard error, read without touching standard output; nothing
    // when the stream ends or the deadline passes first.
    std::optional<std::string> read_error_line(std::chrono::milliseconds timeout);
    // The next line of standard output (standard error is read meanwhile too).
    std::optional<std::string> read_output_line(std::chrono::milliseconds timeout);

    pid_t pid() const { return pid_; }

    // Sends the interrupt signal (SIGINT), as Ctrl+C in a terminal would.
    void interrupt();

    // Writes all of `text` to the child's standard input (a piped one); false when it failed.
    bool write_input(std::string_view text);
    // Ends the child's standard input.
    void close_input();

    // Reads both streams to their end and waits for the exit; past the deadline the child
    // is killed and the output so far returned, its threads' stacks at the end of its
    // standard error.
    ChildOutput finish(std::chrono::seconds timeout = std::chrono::seconds(120));

private:
    // Reads what is available on the open streams, waiting at most until `deadline`;
    // false once the deadline has passed.
    bool pump(std::chrono::steady_clock::time_point deadline, bool read_out);
    void kill_and_reap();
    std::optional<std::string> read_line(std::string& text, std::size_t& consumed, bool read_out,
                                         std::chrono::milliseconds timeout);
    static std::string stacks_of(pid_t pid);

    pid_t pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    ChildOutput output_;
    std::size_t err_consumed_ = 0;  // bytes of output_.err already returned as lines
    std::size_t out_consumed_ = 0;  // bytes of output_.out already returned as lines
    bool show_stacks_at_deadline_ = true;
};

// Runs a program to its end.
ChildOutput run_child(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<EnvChange>& env = {});

}  // namespace vk_test
