#include "desktop/infra/nats_manager/nats_config.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "desktop/infra/nats_manager/nats_probe.hpp"
#include "desktop/infra/nats_manager/process_table.hpp"
#include "shared/utils/clock.hpp"
#include "shared/utils/private_files.hpp"
#include "shared/utils/unique_fd.hpp"

namespace vozira_kelvo::infra::nats_manager {

using vozira_shared::Result;
using vozira_shared::error::ApiError;
namespace fs = std::filesystem;

namespace {

// A double-quoted value of the server's configuration language: a path holding a quote
// or a backslash must not end the string early.
std::string quoted(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// A port the system hands out on the loopback address, held by the returned socket.
Result<std::pair<vozira_shared::utils::UniqueFd, std::uint16_t>, ApiError> loopback_port() {
    vozira_shared::utils::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!socket.valid() || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return vozira_shared::error::into_api_error("NT0002", std::string(std::strerror(errno)));
    return std::pair{std::move(socket), ntohs(address.sin_port)};
}

}  // namespace

Result<NatsPorts, ApiError> free_loopback_ports() {
    // Both held at once, so that the two differ.
    auto client = loopback_port();
    if (!client) return std::move(client).error();
    auto monitor = loopback_port();
    if (!monitor) return std::move(monitor).error();
    return NatsPorts{client->second, monitor->second};
}

fs::path nats_data_dir(const app::AppPaths& paths) {
    if (paths.app_data_dir) return *paths.app_data_dir;
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    return tmp / "vozira-kelvo" / "nats";
}

std::string nats_server_name(pid_t pid, std::chrono::system_clock::time_point now) {
    return "vozira-kelvo-" + std::to_string(pid) + "-" + std::to_string(vozira_shared::utils::epoch_millis(now));
}

std::string nats_config_text(std::string_view server_name, std::string_view store_path,
                             std::string_view user_public_key, NatsPorts ports) {
    return "\nserver_name: " + quoted(server_name) +
           "\n"
           "port: " + std::to_string(ports.client) +
           "\n"
           "host: 127.0.0.1\n"
           "http: 127.0.0.1:" + std::to_string(ports.monitor) +
           "\n"
           "max_payload: " + std::to_string(nats_max_payload_mib) + "MB\n"
           "authorization { users = [ { nkey: " + quoted(user_public_key) + " } ] }\n"
           "jetstream {\n"
           "  store_dir: " + quoted(store_path) + "\n}\n";
}

Result<NatsRuntimeFiles, ApiError> prepare_nats_runtime(const fs::path& data_dir, pid_t pid, NatsPorts ports) {
    using vozira_shared::error::into_api_error;
    // The folder that holds the data folder is checked too: whoever may write there could
    // swap the data folder for one of their own (the shared temporary folder's
    // "vozira-kelvo" above all).
    for (const auto& folder : {data_dir.parent_path(), data_dir})
        if (auto made = vozira_shared::utils::ensure_private_folder(folder); !made)
            return into_api_error("NT0001", std::move(made).error());
    // Before anything is written: a running instance's files stay exactly as they are.
    auto lock = InstanceLock::acquire(data_dir / "instance.lock");
    if (!lock) {
        if (lock.error().held_by_another) return nats_port_unavailable_error();
        return into_api_error("NT0001", std::move(lock.error().text));
    }
    const fs::path store_dir = data_dir / "store";
    if (auto made = vozira_shared::utils::ensure_private_folder(store_dir); !made)
        return into_api_error("NT0001", std::move(made).error());

    NatsRuntimeFiles files{std::move(lock).value(), data_dir / "nats.conf",
                           nats_server_name(pid, std::chrono::system_clock::now()),
                           vozira_shared::nats::new_user_nkey()};
    const auto text =
        nats_config_text(files.server_name, lossy_utf8(store_dir.native()), files.user_key.public_key, ports);
    if (auto written = vozira_shared::utils::write_file_atomically(files.config_path, text, 0600); !written)
        return into_api_error("NT0001", std::move(written).error());
    return files;
}

}  // namespace vozira_kelvo::infra::nats_manager
