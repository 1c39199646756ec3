#pragma once
// The sweep before the Zelk worker is launched: workers of the same key that an earlier run
// of this profile left behind are killed, so that only one answers on its subjects. Every
// worker carries its profile's data folder in its environment (`worker_profile_variable`);
// only one program runs per profile, so a worker of this profile that is not this program's
// child belongs to a run whose program is gone. Workers of other profiles or other users,
// and unmarked ones, are none of ours.

#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <variant>

#include "desktop/infra/nats_manager/process_table.hpp"
#include "shared/error/error_handler.hpp"

namespace vozira_kelvo::services::broker_services {

// The worker's environment entry naming the data folder of the run that started it.
inline constexpr std::string_view worker_profile_variable = "VOZIRA_WORKER_PROFILE";

// "ostrel".
bool process_name_matches_worker(std::string_view name);

// Started as a worker of this adapter and instance: both pairs present exactly (anywhere,
// in either order), and the process is a worker by its name or an argument's last path
// component.
bool is_worker_of(const infra::nats_manager::ProcessInfo& process, std::string_view adapter,
                  std::string_view instance);

// Kills every stale worker of the key of the profile whose data folder is `profile`,
// passing over this program's children and `recycled` (the process of an entry just
// removed). A process gone before the kill counts as killed; any other refused kill ends
// the sweep with BW0005. Does not wait for the killed processes.
vozira_shared::Result<std::monostate, vozira_shared::error::ApiError> sweep_stale_workers(
    infra::nats_manager::ProcessTable& table, const std::filesystem::path& profile, std::string_view adapter,
    std::string_view instance, std::optional<pid_t> recycled);

}  // namespace vozira_kelvo::services::broker_services
