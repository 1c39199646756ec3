#pragma once
// A real nats-server for a test: on a free loopback port, optionally admitting only one
// user key and serving its monitoring pages, stopped (killed) and started again on the
// same ports at will, and killed at the end (or when the test process dies).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/child_process.hpp"

namespace vk_test {

struct NatsServerOptions {
    std::optional<std::string> user_nkey{};    // the public key of the only user admitted
    std::optional<std::string> server_name{};  // the name the server greets with
    bool monitor = false;                      // HTTP monitoring on a free loopback port
};

class NatsServer {
public:
    // Starts the server; throws when it does not report ready within a few seconds.
    explicit NatsServer(NatsServerOptions options = {});
    ~NatsServer();
    NatsServer(const NatsServer&) = delete;
    NatsServer& operator=(const NatsServer&) = delete;

    std::string url() const { return "nats://127.0.0.1:" + std::to_string(port_); }
    std::uint16_t port() const { return port_; }
    std::uint16_t monitor_port() const { return monitor_port_; }

    void stop();   // kills the server at once, as a crash would
    void start();  // starts it again on the same ports

private:
    void launch();

    NatsServerOptions options_;
    std::filesystem::path folder_;  // the configuration, readable by its owner only
    std::uint16_t port_ = 0;
    std::uint16_t monitor_port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace vk_test
