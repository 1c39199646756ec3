#pragma once
// A program that took the bus's port after the bus server died: it greets every connection
// with a greeting of its choosing (a copy of the real server's, say) and, given a
// certificate of its own, answers the TLS handshake with it. It keeps every byte a client
// sends it (decrypted, when the handshake went through) and refuses a CONNECT.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shared/nats/nats_client/server_certificate.hpp"

namespace vk_test {

// The greeting line (with its line end) the NATS server on 127.0.0.1:`port` sends first.
std::string greeting_of(std::uint16_t port);

// A greeting as a NATS server sends it, under `server_name`, without TLS.
std::string plain_greeting(const std::string& server_name);

class BusSquatter {
public:
    // Listens on 127.0.0.1:`port` (0: a free one).
    BusSquatter(std::uint16_t port, std::string greeting,
                std::optional<vozira_shared::nats::ServerCertificate> tls = std::nullopt);
    ~BusSquatter();
    BusSquatter(const BusSquatter&) = delete;
    BusSquatter& operator=(const BusSquatter&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url() const { return "nats://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_; }
    std::string received();

private:
    struct Tls;
    void serve();
    void handle(int client);
    void keep(const char* data, long length);

    int listener_;
    std::uint16_t port_ = 0;
    std::string greeting_;
    std::unique_ptr<Tls> tls_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> connections_ = 0;
    std::mutex mutex_;
    std::string received_;
    std::vector<std::thread> handlers_;  // one per connection, so that none waits for another
    std::thread thread_;
};

}  // namespace vk_test
