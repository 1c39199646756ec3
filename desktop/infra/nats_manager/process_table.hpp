#pragma once
// The process facts the NATS supervision needs, behind an interface so that its logic can
// run against a made-up process table. ProcProcessTable reads them from /proc.

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>
#include <vector>

#include "shared/utils/result.hpp"

namespace vozira_kelvo::infra::nats_manager {

struct ProcessInfo {
    pid_t pid = 0;
    std::optional<pid_t> parent_pid;   // absent for the first process and kernel threads
    std::string name;                  // as the kernel keeps it (at most 15 bytes)
    std::vector<std::string> command;  // the arguments, program first; invalid UTF-8 replaced by U+FFFD
    std::optional<uid_t> uid{};        // the real user; absent when it cannot be read
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    virtual pid_t own_pid() const = 0;
    virtual uid_t own_uid() const = 0;
    virtual std::vector<ProcessInfo> snapshot() const = 0;
    // The value of `name` in the environment the process was started with; none when it is
    // absent or cannot be read (another user's process, one that has ended).
    virtual std::optional<std::string> environment_value(pid_t pid, std::string_view name) const = 0;
    // Whether the process still runs; one that has ended but is not reaped yet does not.
    virtual bool is_running(pid_t pid) const = 0;
    // Sends SIGKILL; the failure's text when the system refuses. A process that is gone
    // already counts as killed.
    virtual vozira_shared::Result<std::monostate, std::string> kill(pid_t pid) = 0;
};

class ProcProcessTable final : public ProcessTable {
public:
    pid_t own_pid() const override;
    uid_t own_uid() const override;
    std::vector<ProcessInfo> snapshot() const override;
    std::optional<std::string> environment_value(pid_t pid, std::string_view name) const override;
    bool is_running(pid_t pid) const override;
    vozira_shared::Result<std::monostate, std::string> kill(pid_t pid) override;
};

// `bytes` with every sequence that is not valid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace vozira_kelvo::infra::nats_manager
