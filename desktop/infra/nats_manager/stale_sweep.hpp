#pragma once
// The sweep before the local NATS server starts: servers that earlier runs of the desktop
// program left behind (started with this run's configuration path) are killed, while a
// server that another running desktop program owns stops the start.
//
// A server counts as another instance's only when its parent is a running desktop program
// like this one. An orphan re-parented to a sub-reaper (a session manager, a container's
// init) has a living parent too, yet nobody owns it: it is stale.

#include <string>
#include <string_view>
#include <variant>

#include "desktop/infra/nats_manager/nats_probe.hpp"
#include "desktop/infra/nats_manager/process_table.hpp"

namespace vozira_kelvo::infra::nats_manager {

inline constexpr int stale_exit_checks = 20;
inline constexpr std::chrono::seconds port_close_deadline{2};

// The comparison form of a path: surrounding double quotes removed, backslashes turned
// into slashes, ASCII letters lower-cased.
std::string normalize_for_match(std::string_view path);

// By its name ("nats-server", "nats-server.exe", "nats-serv") or its program's file name.
bool is_nats_server_process(const ProcessInfo& process);

// A NATS server started with "-c" and a path matching `config_path`.
bool is_started_with_config(const ProcessInfo& process, std::string_view config_path);

Result<std::monostate, ApiError> cleanup_stale_embedded_nats_processes(ProcessTable& table,
                                                                       std::string_view config_path,
                                                                       const NatsWaits& waits);

}  // namespace vozira_kelvo::infra::nats_manager
