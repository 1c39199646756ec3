#pragma once
// The Zelk back-end simulator (tests/peers/zelk_sim) as a child process of a test: started
// on free loopback ports, its start-up announcement read, and its control port (plain
// HTTP, JSON) reachable to script faults and read back what it received.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

namespace vk_test {

class ZelkSim {
public:
    // Extra command-line options (for example {"--mode", "plain"}); throws when the
    // simulator does not announce itself.
    explicit ZelkSim(std::vector<std::string> options = {});

    const nlohmann::json& announcement() const { return announcement_; }
    std::uint16_t port() const { return announcement_.at("port").get<std::uint16_t>(); }
    std::string username() const { return announcement_.at("demo_user").at("username"); }
    std::string password() const { return announcement_.at("demo_user").at("password"); }

    // A control request; its JSON answer (throws on a status other than 200).
    nlohmann::json control(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr) const;

    // A REST request to a simulator in plain mode, with an access token when given; its JSON
    // answer, the back-end's envelope (throws on a status other than 200).
    nlohmann::json rest(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr,
                        const std::string& token = "") const;

    // The REST requests received so far (method, path, headers, body), in order.
    nlohmann::json rest_requests() const;
    // How many times "/tls/certificate" was fetched.
    int certificate_fetches() const;
    void clear_received() const { control("POST", "/received/clear"); }

private:
    std::unique_ptr<ChildProcess> process_;
    nlohmann::json announcement_;
};

}  // namespace vk_test
