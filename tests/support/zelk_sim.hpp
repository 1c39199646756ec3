#pragma once
// The simulated Zelk back-end (tests/peers/zelk_sim) for a C++ test: started as a child
// process in plain mode (HTTP and ws:// on loopback), with its control port and a REST
// login at hand. It is stopped with the object.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shared/json/value.hpp"
#include "tests/support/child_process.hpp"

namespace vk_test {

class ZelkSim {
public:
    // Extra command-line options, for example {"--user", "alice:pw:ACC1"}.
    explicit ZelkSim(std::vector<std::string> options = {});

    std::uint16_t port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // A request to the control port; throws when it is not answered with 200.
    vozira_shared::json::JsonValue control(const std::string& method, const std::string& path,
                                           const std::string& body = "{}") const;

    // The back-end's answer to a REST request (any status), its body parsed.
    vozira_shared::json::JsonValue rest(const std::string& method, const std::string& path, const std::string& body,
                                        const std::string& token = {}) const;

    // The "result" of a successful login; throws on a refusal.
    vozira_shared::json::JsonValue login(const std::string& user, const std::string& password) const;

    // The text frames received on WebSocket connections, oldest first.
    std::vector<std::string> received_texts() const;

private:
    std::unique_ptr<ChildProcess> process_;
    std::uint16_t port_ = 0;
    std::uint16_t control_port_ = 0;
};

// Sends one HTTP/1.1 request to 127.0.0.1:`port` and returns the status and body.
struct HttpReply {
    unsigned status = 0;
    std::string body;
};
HttpReply http_request(std::uint16_t port, const std::string& method, const std::string& target,
                       const std::string& body, const std::vector<std::pair<std::string, std::string>>& headers = {});

}  // namespace vk_test
