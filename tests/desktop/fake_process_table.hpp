#pragma once
// A made-up process table: what the sweep sees (with the processes' environments), which
// kills it asked for, and processes that die when killed (or after some checks, or never).

#include <algorithm>
#include <map>
#include <set>

#include "desktop/infra/nats_manager/process_table.hpp"

namespace vk_test {

using vozira_kelvo::infra::nats_manager::ProcessInfo;

class FakeProcessTable final : public vozira_kelvo::infra::nats_manager::ProcessTable {
public:
    pid_t own = 100;
    uid_t own_user = 1000;
    std::vector<ProcessInfo> processes;
    std::map<pid_t, std::map<std::string, std::string, std::less<>>> environments;  // by process, then name
    std::set<pid_t> refuse_kill;       // kill fails for these
    std::set<pid_t> survive_kill;      // still running after the kill
    mutable std::vector<pid_t> killed;

    pid_t own_pid() const override { return own; }
    uid_t own_uid() const override { return own_user; }
    std::vector<ProcessInfo> snapshot() const override { return processes; }
    std::optional<std::string> environment_value(pid_t pid, std::string_view name) const override {
        auto process = environments.find(pid);
        if (process == environments.end()) return std::nullopt;
        auto value = process->second.find(name);
        if (value == process->second.end()) return std::nullopt;
        return value->second;
    }
    bool is_running(pid_t pid) const override {
        const bool listed = std::ranges::any_of(processes, [&](const auto& p) { return p.pid == pid; });
        const bool was_killed = std::ranges::find(killed, pid) != killed.end();
        return listed && (!was_killed || survive_kill.contains(pid));
    }
    vozira_shared::Result<std::monostate, std::string> kill(pid_t pid) override {
        if (refuse_kill.contains(pid)) return std::string("Operation not permitted");
        killed.push_back(pid);
        return std::monostate{};
    }
};

}  // namespace vk_test
