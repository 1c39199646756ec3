#include "desktop/infra/nats_manager/nats_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "desktop/infra/nats_manager/process_table.hpp"
#include "shared/utils/clock.hpp"
#include "shared/utils/random_hex.hpp"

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

Result<std::monostate, std::error_code> write_owner_only(const fs::path& file, std::string_view text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::error_code(errno, std::generic_category());
    // An older file keeps its mode through O_CREAT; the token must not stay readable.
    bool ok = ::fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    const std::error_code failure(ok ? 0 : errno, std::generic_category());
    ::close(fd);
    if (!ok) return failure;
    return std::monostate{};
}

}  // namespace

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

std::string new_nats_token() {
    return vozira_shared::utils::random_hex(32);
}

std::string nats_config_text(std::string_view server_name, std::string_view store_path, std::string_view token) {
    return "\nserver_name: " + quoted(server_name) +
           "\n"
           "port: " + std::to_string(nats_client_port) +
           "\n"
           "host: 127.0.0.1\n"
           "http: 127.0.0.1:" + std::to_string(nats_monitor_port) +
           "\n"
           "max_payload: 32MB\n"
           "authorization { token: " + quoted(token) +
           " }\n"
           "jetstream {\n"
           "  store_dir: " + quoted(store_path) + "\n}\n";
}

Result<NatsRuntimeFiles, ApiError> prepare_nats_runtime(const fs::path& data_dir, pid_t pid) {
    std::error_code ec;
    const fs::path store_dir = data_dir / "store";
    fs::create_directories(data_dir, ec);
    if (!ec) fs::create_directories(store_dir, ec);
    if (ec) return vozira_shared::error::into_api_error("NT0001", ec);

    NatsRuntimeFiles files{data_dir / "nats.conf", nats_server_name(pid, std::chrono::system_clock::now()),
                           new_nats_token()};
    const auto text = nats_config_text(files.server_name, lossy_utf8(store_dir.native()), files.token);
    if (auto written = write_owner_only(files.config_path, text); !written)
        return vozira_shared::error::into_api_error("NT0001", written.error());
    return files;
}

}  // namespace vozira_kelvo::infra::nats_manager
