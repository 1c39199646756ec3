/*
 * Runs a NATS server from a temporary folder that holds its configuration and, when a user key is
 * given, its certificate and key. launch writes the configuration, starts the process and reads
 * its log until the server is ready, picking up the announced ports on the way. Those ports are
 * kept, so a stop followed by a start brings the server back at the same address.
 */
#include "tests/support/nats_server.hpp"

#include "shared/nats/nats_client/server_certificate.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vk_test {

namespace {

constexpr std::string_view listening = "Listening for client connections on 127.0.0.1:";
constexpr std::string_view monitoring = "Starting http monitor on 127.0.0.1:";

// The port a start-up line announces after `prefix`, if it is that line.
std::optional<std::uint16_t> announced_port(const std::string& line, std::string_view prefix) {
    const auto at = line.find(prefix);
    if (at == std::string::npos) return std::nullopt;
    return static_cast<std::uint16_t>(std::stoi(line.substr(at + prefix.size())));
}

// The server takes -1 as a request for any free port.
std::string port_text(std::uint16_t port) { return port ? std::to_string(port) : "-1"; }

void write_private(const std::filesystem::path& file, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the mode changes.
    std::ofstream(file) << text;
    ::chmod(file.c_str(), 0600);
}

}  // namespace

NatsServer::NatsServer(NatsServerOptions options) : options_(std::move(options)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vk-nats-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` then holds the real folder name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    if (options_.user_nkey) {
        auto made = vozira_shared::nats::new_server_certificate();
        if (!made) throw std::runtime_error(made.error());
        certificate_ = made->certificate;
        write_private(folder_ / "cert.pem", made->certificate);
        write_private(folder_ / "key.pem", made->private_key);
    }
    // Comes last, because the configuration names the certificate files written above.
    launch();
}

vozira_shared::nats::ClientOptions NatsServer::access(std::string seed, vozira_shared::nats::ClientOptions options) const {
    options.nkey_seed = std::move(seed);
    options.server_name = options_.server_name;
    // Without TLS the certificate the caller put in `options` stays as it was.
    if (!certificate_.empty()) options.server_certificate = certificate_;
    return options;
}

NatsServer::~NatsServer() {
    // The server must be gone before its folder is removed.
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void NatsServer::stop() { process_.reset(); }

// Call stop first: launch starts the new process before the old one is released, and the old one
// would still hold the port.
void NatsServer::start() { launch(); }

void NatsServer::launch() {
    auto config = folder_ / "nats.conf";
    std::ostringstream text;
    text << "listen: 127.0.0.1:" << port_text(port_) << "\n";
    if (options_.monitor) text << "http: 127.0.0.1:" << port_text(monitor_port_) << "\n";
    if (options_.server_name) text << "server_name: \"" << *options_.server_name << "\"\n";
    if (options_.max_payload_mib) text << "max_payload: " << *options_.max_payload_mib << "MB\n";
    if (options_.user_nkey) text << "authorization { users = [ { nkey: \"" << *options_.user_nkey << "\" } ] }\n";
    if (!certificate_.empty())
        text << "tls { cert_file: \"" << (folder_ / "cert.pem").string() << "\", key_file: \""
             << (folder_ / "key.pem").string() << "\" }\n";
    write_private(config, text.str());
    process_ = std::make_unique<ChildProcess>(VK_NATS_SERVER, std::vector<std::string>{"-c", config.string()});
    // The ten seconds apply to each line, not to the whole start.
    while (auto line = process_->read_error_line(std::chrono::seconds(10))) {
        if (auto port = announced_port(*line, listening)) port_ = *port;
        if (auto port = announced_port(*line, monitoring)) monitor_port_ = *port;
        if (line->find("Server is ready") != std::string::npos) return;
    }
    throw std::runtime_error("nats-server did not start");
}

}  // namespace vk_test
