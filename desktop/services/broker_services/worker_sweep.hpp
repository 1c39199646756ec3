#pragma once
// The sweep before the Zelk worker is launched: workers of the same key that an earlier run
// of the desktop program left behind are killed, so that only one answers on its subjects.
// Only this user's processes are candidates: another user's session is none of ours.

#include <optional>
#include <string_view>
#include <sys/types.h>
#include <variant>

#include "desktop/infra/nats_manager/process_table.hpp"
#include "shared/error/error_handler.hpp"

namespace vozira_kelvo::services::broker_services {

// "ostrel", or "cargo" (the development build tool that runs the worker from source), the
// latter with or without ".exe".
bool process_name_matches_worker(std::string_view name);

// Started as a worker of this adapter and instance: both pairs present exactly (anywhere,
// in either order), and the process is a worker by its name, an argument's last path
// component, or "--bin ostrel".
bool is_worker_of(const infra::nats_manager::ProcessInfo& process, std::string_view adapter,
                  std::string_view instance);

// Kills every stale worker of the key, passing over this program and `recycled` (the
// process of an entry just removed). A process gone before the kill counts as killed; any
// other refused kill ends the sweep with BW0005. Does not wait for the killed processes.
vozira_shared::Result<std::monostate, vozira_shared::error::ApiError> sweep_stale_workers(
    infra::nats_manager::ProcessTable& table, std::string_view adapter, std::string_view instance,
    std::optional<pid_t> recycled);

}  // namespace vozira_kelvo::services::broker_services
