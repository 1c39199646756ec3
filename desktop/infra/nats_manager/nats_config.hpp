#pragma once
// The local NATS server's files: the data folder with its "store" folder, and nats.conf,
// written anew at every start with a server name unique to the run and a fresh user key.
//
// Beyond the server's name, ports, payload limit and JetStream store, the file binds both
// ports to the loopback address and admits only clients that sign with the run's user key.
// It holds the public key alone: the seed stays in the program's memory and goes only to
// the processes that join the bus. The folders are the user's own (0700), and an instance
// lock in the data folder keeps a second program from touching a running one's files.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "desktop/app/app_handle.hpp"
#include "desktop/infra/nats_manager/instance_lock.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_client/nkey.hpp"

namespace vozira_kelvo::infra::nats_manager {

inline constexpr std::uint16_t nats_client_port = 4222;
inline constexpr std::uint16_t nats_monitor_port = 8222;

// The server's two loopback ports: the clients' and the monitoring one.
struct NatsPorts {
    std::uint16_t client = nats_client_port;
    std::uint16_t monitor = nats_monitor_port;
};

// Two ports the system has just handed out on the loopback address and taken back: free for
// the server of a run of its own (a tool's private bus). Should another program take one
// first, the readiness wait refuses the server it finds there. NT0002 when none is given.
vozira_shared::Result<NatsPorts, vozira_shared::error::ApiError> free_loopback_ports();

// The largest message the bus carries. The biggest record is the product list, sent as one
// acknowledgement however long it is: at about 260 bytes a product, 8 MB holds some 30,000
// products. Event batches stay far below (at most 500 entries of under a kilobyte each). A
// larger limit only lets one hostile message cost its readers hundreds of megabytes.
inline constexpr int nats_max_payload_mib = 8;

struct NatsRuntimeFiles {
    InstanceLock lock;  // held for the whole run
    std::filesystem::path config_path;
    std::string server_name;
    vozira_shared::nats::UserNkey user_key;
};

// The app data folder, else the temporary folder's "vozira-kelvo/nats".
std::filesystem::path nats_data_dir(const app::AppPaths& paths);

// "vozira-kelvo-<pid>-<epoch milliseconds>", with 0 for a time before 1970.
std::string nats_server_name(pid_t pid, std::chrono::system_clock::time_point now);

// The whole text of nats.conf, admitting the user of `user_public_key`.
std::string nats_config_text(std::string_view server_name, std::string_view store_path,
                             std::string_view user_public_key, NatsPorts ports = {});

// Makes sure the data folder (and the folder holding it) is the user's own, takes the
// instance lock, then creates the store folder and writes nats.conf (mode 0600). Another
// running instance is NT0002.portUnavailable (its files untouched); any other failure is
// NT0001, logged.
vozira_shared::Result<NatsRuntimeFiles, vozira_shared::error::ApiError> prepare_nats_runtime(
    const std::filesystem::path& data_dir, pid_t pid, NatsPorts ports = {});

}  // namespace vozira_kelvo::infra::nats_manager
