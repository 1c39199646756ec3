#include "tests/support/nats_server.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vk_test {

namespace {

constexpr std::string_view listening = "Listening for client connections on 127.0.0.1:";

}  // namespace

NatsServer::NatsServer(std::optional<std::string> token) : token_(std::move(token)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vk-nats-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    launch(0);
}

NatsServer::~NatsServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void NatsServer::stop() { process_.reset(); }

void NatsServer::start() { launch(port_); }

void NatsServer::launch(std::uint16_t port) {
    // The token goes into a file of the owner's, never onto a command line others can read.
    auto config = folder_ / "nats.conf";
    {
        std::ofstream out(config);
        out << "listen: 127.0.0.1:" << (port ? std::to_string(port) : "-1") << "\n";
        if (token_) out << "authorization { token: \"" << *token_ << "\" }\n";
    }
    ::chmod(config.c_str(), 0600);
    process_ = std::make_unique<ChildProcess>(VK_NATS_SERVER, std::vector<std::string>{"-c", config.string()});
    while (auto line = process_->read_error_line(std::chrono::seconds(10))) {
        if (auto at = line->find(listening); at != std::string::npos)
            port_ = static_cast<std::uint16_t>(std::stoi(line->substr(at + listening.size())));
        if (line->find("Server is ready") != std::string::npos) return;
    }
    throw std::runtime_error("nats-server did not start");
}

}  // namespace vk_test
