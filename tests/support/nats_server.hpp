#pragma once
// A real nats-server for a test: on a free loopback port, optionally requiring a token,
// stopped (killed) and started again on the same port at will, and killed at the end.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/child_process.hpp"

namespace vk_test {

class NatsServer {
public:
    // Starts the server; throws when it does not report ready within a few seconds.
    explicit NatsServer(std::optional<std::string> token = std::nullopt);
    ~NatsServer();
    NatsServer(const NatsServer&) = delete;
    NatsServer& operator=(const NatsServer&) = delete;

    std::string url() const { return "nats://127.0.0.1:" + std::to_string(port_); }
    std::uint16_t port() const { return port_; }

    void stop();   // kills the server at once, as a crash would
    void start();  // starts it again on the same port

private:
    void launch(std::uint16_t port);

    std::optional<std::string> token_;
    std::filesystem::path folder_;  // the configuration, readable by its owner only
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace vk_test
