#include "tests/support/nats_server.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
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

std::string port_text(std::uint16_t port) { return port ? std::to_string(port) : "-1"; }

}  // namespace

NatsServer::NatsServer(NatsServerOptions options) : options_(std::move(options)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vk-nats-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    launch();
}

NatsServer::~NatsServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void NatsServer::stop() { process_.reset(); }

void NatsServer::start() { launch(); }

void NatsServer::launch() {
    auto config = folder_ / "nats.conf";
    {
        std::ofstream out(config);
        out << "listen: 127.0.0.1:" << port_text(port_) << "\n";
        if (options_.monitor) out << "http: 127.0.0.1:" << port_text(monitor_port_) << "\n";
        if (options_.server_name) out << "server_name: \"" << *options_.server_name << "\"\n";
        if (options_.user_nkey) out << "authorization { users = [ { nkey: \"" << *options_.user_nkey << "\" } ] }\n";
    }
    ::chmod(config.c_str(), 0600);
    process_ = std::make_unique<ChildProcess>(VK_NATS_SERVER, std::vector<std::string>{"-c", config.string()});
    while (auto line = process_->read_error_line(std::chrono::seconds(10))) {
        if (auto port = announced_port(*line, listening)) port_ = *port;
        if (auto port = announced_port(*line, monitoring)) monitor_port_ = *port;
        if (line->find("Server is ready") != std::string::npos) return;
    }
    throw std::runtime_error("nats-server did not start");
}

}  // namespace vk_test
