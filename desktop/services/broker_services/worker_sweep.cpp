/*
 * Finds worker processes that an earlier run of the same profile left behind and kills them before
 * they can compete with a new worker of the same adapter and instance. The sweep takes a snapshot
 * of the process table and narrows it by owner, command line, program name, parent and profile
 * mark; a process must pass every test to be killed.
 */
#include "desktop/services/broker_services/worker_sweep.hpp"

#include <algorithm>
#include <filesystem>

#include "desktop/services/broker_services/broker_worker_log.hpp"

namespace vozira_kelvo::services::broker_services {

using infra::nats_manager::ProcessInfo;
using vozira_shared::error::ApiError;

namespace {

// Outside the catalogue: the message is the sweep's own, with no key and no action.
constexpr auto stale_kill_failed = vozira_shared::error::ErrorCode::unchecked("BW0005");

// The flag and its value must be two neighbouring arguments: "--ostrel" followed by "cqg" matches,
// a single "--ostrel=cqg" does not.
bool has_pair(const std::vector<std::string>& args, std::string_view flag, std::string_view value) {
    return std::ranges::adjacent_find(args, [&](const std::string& a, const std::string& b) {
               return a == flag && b == value;
           }) != args.end();
}

// Compares the file name alone, so a full path such as "/opt/app/ostrel" matches too.
bool last_component_matches(const std::string& arg) {
    return process_name_matches_worker(std::filesystem::path(arg).filename().native());
}

// Looking through all arguments also finds a worker started through another program, where the
// process name is that program's.
bool looks_like_worker(const ProcessInfo& process) {
    return process_name_matches_worker(process.name) || std::ranges::any_of(process.command, last_component_matches);
}

// Another run's worker of this profile: its program held the profile's one-instance lock,
// which this program now holds, so that program has ended.
bool left_by_earlier_run(const infra::nats_manager::ProcessTable& table, const ProcessInfo& process,
                         const std::filesystem::path& profile) {
    // A child of this process belongs to the current run, even though it carries the same profile.
    if (process.parent_pid == table.own_pid()) return false;
    const auto marked = table.environment_value(process.pid, worker_profile_variable);
    // A process whose profile value cannot be obtained is left alone.
    return marked && *marked == profile.native();
}

}  // namespace

bool process_name_matches_worker(std::string_view name) {
    return name == "ostrel";
}

bool is_worker_of(const ProcessInfo& process, std::string_view adapter, std::string_view instance) {
    return process.command.size() >= 2 && has_pair(process.command, "--ostrel", adapter) &&
           has_pair(process.command, "--broker-instance", instance) && looks_like_worker(process);
}

vozira_shared::Result<std::monostate, ApiError> sweep_stale_workers(infra::nats_manager::ProcessTable& table,
                                                                     const std::filesystem::path& profile,
                                                                     std::string_view adapter,
                                                                     std::string_view instance,
                                                                     std::optional<pid_t> recycled) {
    const pid_t own = table.own_pid();
    const uid_t user = table.own_uid();
    for (const auto& process : table.snapshot()) {
        // An empty `recycled` equals no pid, so it excludes nothing; processes of other users are
        // skipped before their environment is asked for.
        if (process.pid == own || process.pid == recycled || process.uid != user) continue;
        if (!is_worker_of(process, adapter, instance) || !left_by_earlier_run(table, process, profile)) continue;
        worker_log.warn("[BrokerWorker] Cleaning stale singleton worker '" + process.name + "' for adapter '" +
                        std::string(adapter) + "' instance '" + std::string(instance) +
                        "' (pid=" + std::to_string(process.pid) + ")");
        // The first failed kill ends the sweep: workers killed before it stay killed, later ones
        // are not tried.
        if (!table.kill(process.pid))
            return ApiError::from_code(stale_kill_failed).with_msg("Failed to terminate stale singleton broker worker");
    }
    return std::monostate{};
}

}  // namespace vozira_kelvo::services::broker_services
