#pragma once
// The one way this project starts a child process: the NATS server, a relaunched program,
// a test's helper. The child gets exactly the environment it is given (nothing of this
// process's own leaks in), default signal handling, its standard streams where the caller
// routes them, and by default dies with the thread that started it.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/utils/result.hpp"

namespace vozira_shared::process {

// Where one standard stream of the child goes.
struct StreamRoute {
    enum class Kind { discard, inherit, descriptor };
    Kind kind = Kind::discard;
    int fd = -1;  // for a descriptor: the caller keeps it and closes it after the spawn

    static StreamRoute discard() { return {}; }                   // /dev/null
    static StreamRoute inherit() { return {Kind::inherit, -1}; }  // this process's own stream
    static StreamRoute to(int fd) { return {Kind::descriptor, fd}; }
};

struct SpawnRequest {
    std::string program{};                  // a path; the search path is not consulted
    std::vector<std::string> arguments{};   // after the program itself, which is argv[0]
    std::vector<std::string> environment{}; // "NAME=value" entries, the child's whole environment
    std::string working_directory{};        // empty: this program's; one that cannot be entered fails the start
    StreamRoute input{}, output{}, error{};
    // The child is killed when the thread that spawned it ends (PR_SET_PDEATHSIG): spawn
    // from a thread that lives as long as the child should.
    bool die_with_parent = true;
    bool new_session = false;  // setsid: no terminal signals from this program's session
};

// A started child. The handle neither kills nor reaps it when released.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    pid_t pid() const noexcept { return pid_; }

    // Without blocking: nothing while it runs, its wait status once it has ended (and is
    // reaped), or the poll's errno.
    Result<std::optional<int>, int> try_wait() const;
    // Blocks until it has ended and reaps it; its wait status, or -1 when it cannot be waited for.
    int wait() const;
    // SIGKILL; the errno when refused.
    Result<std::monostate, int> kill() const;

private:
    pid_t pid_;
};

// Starts the child; the failure's text (a failed exec included: the program is missing,
// not executable, …) when it does not run.
Result<Child, std::string> spawn(const SpawnRequest& request);

// This process's environment without the variables named in `left_out`.
std::vector<std::string> current_environment(const std::vector<std::string_view>& left_out = {});

// A wait status as text: "exit status: 3", "signal: 9".
std::string status_text(int status);

}  // namespace vozira_shared::process
