#pragma once
// The CQG WebAPI simulator (tests/peers/cqg_sim) as a child process of a test: started on
// free loopback ports, its start-up announcement read, and its control port reachable to
// script answers and frames and to read back what it received.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

namespace vk_test {

class CqgSim {
public:
    // Extra command-line options (for example {"--mode", "tls"}); throws when the simulator
    // does not announce itself.
    explicit CqgSim(std::vector<std::string> options = {});

    std::uint16_t port() const { return announcement_.at("port").get<std::uint16_t>(); }
    // The address a worker is given: "ws://127.0.0.1:<port>", or "wss://localhost:<port>" in TLS mode.
    std::string address() const;
    // The throw-away CA a TLS simulator's certificate comes from (TLS mode only).
    std::string ca_file() const { return announcement_.at("ca_file"); }

    // Merges `changes` into the simulator's script (its answers to Logon and accounts requests).
    void script(const nlohmann::json& changes) const { control("POST", "/script", changes); }
    // Sends frames on a connection (the latest by default); see tests/peers/cqg_sim/server.py.
    void send(const nlohmann::json& frames, int connection = -1) const;
    // Everything received so far: decoded ClientMsgs and control frames with their times.
    nlohmann::json received() const { return control("GET", "/received").at("received"); }
    // The received entries of one kind ("client_msg", "ping", "pong", "open", "closed").
    std::vector<nlohmann::json> received(const std::string& kind) const;
    int open_connections() const { return control("GET", "/connections").at("open").get<int>(); }

    nlohmann::json control(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr) const;

private:
    std::unique_ptr<ChildProcess> process_;
    nlohmann::json announcement_;
};

}  // namespace vk_test
