/*
 * Clears the way for a new local NATS server by killing leftover ones started with the same
 * configuration path. One process snapshot feeds both the matching and the ownership test, and a
 * matching server that a running desktop program owns ends the sweep with a port-unavailable
 * error. After the kills it waits first for the processes to end, then for the client port to stop
 * accepting connections. If nothing was killed, it succeeds without probing the port.
 */
#include "desktop/infra/nats_manager/stale_sweep.hpp"

#include <algorithm>
#include <unordered_map>

#include "shared/utils/ascii.hpp"
#include "desktop/infra/nats_manager/nats_log.hpp"

namespace vozira_kelvo::infra::nats_manager {

namespace {

std::string_view strip_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), vozira_shared::utils::to_ascii_lower);
    return out;
}

bool is_server_file_name(std::string_view name) { return name == "nats-server" || name == "nats-server.exe"; }

std::string file_name_part(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

ApiError startup_failed(std::string detail) {
    return ApiError::from_code("NT0002").with_key("NT0002.startupFailed").with_var("detail", std::move(detail));
}

std::string joined(const std::vector<pid_t>& ids) {
    std::string out;
    for (pid_t id : ids) {
        if (!out.empty()) out += ',';
        out += std::to_string(id);
    }
    return out;
}

// Whether the server's parent is a running desktop program like this one.
bool owned_by_running_instance(const ProcessInfo& server, const std::unordered_map<pid_t, const ProcessInfo*>& by_pid,
                               const ProcessInfo* self) {
    // Process 1 adopts orphans, so a server below it has lost the program that started it.
    if (!server.parent_pid || *server.parent_pid == 1) return false;
    const auto parent = by_pid.find(*server.parent_pid);
    if (parent == by_pid.end()) return false;
    // When this program is missing from the snapshot there is no name to compare, so a parent
    // found there counts as an owner and its server is spared.
    return !self || parent->second->name == self->name;
}

Result<std::monostate, ApiError> wait_for_exit(const ProcessTable& table, const std::vector<pid_t>& killed,
                                               const NatsWaits& waits) {
    // Makes up to 20 checks with a pause after each, and succeeds as soon as none of the killed
    // processes runs.
    for (int check = 1;; ++check) {
        if (std::ranges::none_of(killed, [&](pid_t pid) { return table.is_running(pid); })) return std::monostate{};
        waits.pause(wait_pause);
        if (check == stale_exit_checks)
            return startup_failed("timed out waiting for stale nats-server pid(s) " + joined(killed) + " to exit");
    }
}

Result<std::monostate, ApiError> wait_for_port_close(const NatsWaits& waits) {
    const auto deadline = waits.now() + port_close_deadline;
    for (;;) {
        // The clock is read before each probe, so a port that stays open cannot hold the start
        // beyond the deadline by more than one round.
        if (waits.now() >= deadline) return nats_port_unavailable_error();
        if (!waits.client_port_accepting()) return std::monostate{};
        waits.pause(wait_pause);
    }
}

}  // namespace

// Makes differently written paths comparable: "C:\Run\Nats.conf", quotes included, becomes
// c:/run/nats.conf. It works on the text alone, so relative paths and symbolic links are not
// resolved.
std::string normalize_for_match(std::string_view path) {
    std::string out = ascii_lower(strip_quotes(path));
    std::ranges::replace(out, '\\', '/');
    return out;
}

bool is_nats_server_process(const ProcessInfo& process) {
    const std::string name = ascii_lower(process.name);
    if (is_server_file_name(name) || name == "nats-serv") return true;
    return !process.command.empty() && is_server_file_name(ascii_lower(file_name_part(strip_quotes(process.command[0]))));
}

bool is_started_with_config(const ProcessInfo& process, std::string_view config_path) {
    const std::string wanted = normalize_for_match(config_path);
    const auto& args = process.command;
    // Testing i + 1 keeps an empty command or a trailing "-c" from reading past the end. Only "-c"
    // with the path as a separate argument matches.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-c" && normalize_for_match(args[i + 1]) == wanted) return true;
    return false;
}

Result<std::monostate, ApiError> cleanup_stale_embedded_nats_processes(ProcessTable& table,
                                                                       std::string_view config_path,
                                                                       const NatsWaits& waits) {
    const pid_t own = table.own_pid();
    const auto processes = table.snapshot();
    // The map points into the snapshot, which therefore has to stay alive and unmodified while the
    // map is used.
    std::unordered_map<pid_t, const ProcessInfo*> by_pid;
    for (const auto& p : processes) by_pid.emplace(p.pid, &p);
    const auto self = by_pid.find(own);
    const ProcessInfo* self_info = self == by_pid.end() ? nullptr : self->second;

    std::vector<pid_t> killed;
    for (const auto& process : processes) {
        if (process.pid == own || !is_nats_server_process(process) || !is_started_with_config(process, config_path))
            continue;
        // Ownership is tested before the kill, so a running instance keeps its server. Stale
        // servers met earlier in the loop have already been killed by then.
        if (owned_by_running_instance(process, by_pid, self_info)) return nats_port_unavailable_error();
        nats_log.warn("[NATS] Cleaning stale embedded nats-server '" + process.name + "' (pid=" +
                      std::to_string(process.pid) + ")");
        if (!table.kill(process.pid)) return startup_failed("failed to terminate stale nats-server pid " + std::to_string(process.pid));
        killed.push_back(process.pid);
    }
    if (killed.empty()) return std::monostate{};

    if (auto gone = wait_for_exit(table, killed, waits); !gone) return gone;
    return wait_for_port_close(waits);
}

}  // namespace vozira_kelvo::infra::nats_manager
