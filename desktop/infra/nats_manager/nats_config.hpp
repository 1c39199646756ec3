#pragma once
// The local NATS server's files: the data folder with its "store" folder, and nats.conf,
// written anew at every start with a server name unique to the run and a fresh token.
//
// Beyond the server's name, ports, payload limit and JetStream store, the file binds both
// ports to the loopback address and requires the run's token from every client, so that
// nothing outside this user's programs reaches the bus. The file is readable by its owner
// only, and the token never appears in a log line.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "desktop/app/app_handle.hpp"
#include "shared/error/error_handler.hpp"

namespace vozira_kelvo::infra::nats_manager {

inline constexpr std::uint16_t nats_client_port = 4222;
inline constexpr std::uint16_t nats_monitor_port = 8222;

struct NatsRuntimeFiles {
    std::filesystem::path config_path;
    std::string server_name;
    std::string token;
};

// The app data folder, else the temporary folder's "vozira-kelvo/nats".
std::filesystem::path nats_data_dir(const app::AppPaths& paths);

// "vozira-kelvo-<pid>-<epoch milliseconds>", with 0 for a time before 1970.
std::string nats_server_name(pid_t pid, std::chrono::system_clock::time_point now);

// 32 bytes from the system's random source, in lower-case hex.
std::string new_nats_token();

// The whole text of nats.conf.
std::string nats_config_text(std::string_view server_name, std::string_view store_path, std::string_view token);

// Creates the data and store folders and writes nats.conf (mode 0600); a failure is NT0001,
// logged.
vozira_shared::Result<NatsRuntimeFiles, vozira_shared::error::ApiError> prepare_nats_runtime(
    const std::filesystem::path& data_dir, pid_t pid);

}  // namespace vozira_kelvo::infra::nats_manager
