#pragma once
// The release host (tests/peers/release_server) as a child process of a test: it serves a
// temporary folder over HTTPS on a free loopback port, with a test CA and a throw-away
// signing key, and ends with the test.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/child_process.hpp"

namespace vk_test {

class ReleaseServer {
public:
    // Serves `root`; throws when the server does not announce itself.
    explicit ReleaseServer(const std::filesystem::path& root);
    ~ReleaseServer();

    std::uint16_t port() const { return announcement_.at("port").get<std::uint16_t>(); }
    std::filesystem::path ca_file() const { return announcement_.at("ca_file").get<std::string>(); }
    // The signing key's base64 line, as the program takes its update key.
    std::string public_key() const { return announcement_.at("public_key"); }
    std::filesystem::path public_key_file() const { return announcement_.at("public_key_file").get<std::string>(); }
    // "https://localhost:<port>" followed by `path`.
    std::string url(const std::string& path) const { return "https://localhost:" + std::to_string(port()) + path; }

private:
    std::unique_ptr<ChildProcess> process_;
    nlohmann::json announcement_;
};

}  // namespace vk_test
