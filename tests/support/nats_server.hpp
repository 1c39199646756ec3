#pragma once
// A real nats-server for a test: on a free loopback port, optionally admitting only one
// user key and serving its monitoring pages, stopped (killed) and started again on the
// same ports at will, and killed at the end (or when the test process dies).
//
// A server that admits only one user key stands in for the program's own bus server, so
// it also runs TLS on its client port, as that one does, with a certificate of its own
// (`access` gives a client everything it needs to join). Without a key it is a plain
// server, for tests of the client itself.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "shared/nats/nats_client/client.hpp"
#include "tests/support/child_process.hpp"

namespace vk_test {

struct NatsServerOptions {
    std::optional<std::string> user_nkey{};    // the public key of the only user admitted
    std::optional<std::string> server_name{};  // the name the server greets with
    bool monitor = false;                      // HTTP monitoring on a free loopback port
    std::optional<int> max_payload_mib{};      // the largest message; the server's default when none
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
    // The certificate (PEM) the server shows; empty for a plain server.
    const std::string& certificate() const { return certificate_; }
    // `options` with what a client of the run's bus holds: the user key's seed, the server's
    // name when it has one, and its certificate.
    vozira_shared::nats::ClientOptions access(std::string seed, vozira_shared::nats::ClientOptions options = {}) const;

    void stop();   // kills the server at once, as a crash would
    void start();  // starts it again on the same ports

private:
    void launch();

    NatsServerOptions options_;
    std::filesystem::path folder_;  // the configuration and the key, readable by their owner only
    std::string certificate_;
    std::uint16_t port_ = 0;
    std::uint16_t monitor_port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace vk_test
