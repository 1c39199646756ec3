#pragma once
// What a client does between the server's greeting and its own CONNECT: it checks that the
// server is the one this run started and proves itself by signing the greeting's nonce
// with the run's user key. libnats calls the signature handler on every connection it
// makes, the first one and each reconnection, before it sends a single byte; a refusal
// there ends that attempt with nothing sent.

#include <nats/nats.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/nats/nats_client/client.hpp"

namespace vozira_shared::nats {

class ConnectCredentials {
public:
    // Nothing when the options carry no user seed; a failure's text for a seed that is
    // not a user seed or a URL whose host and port cannot be read.
    static Result<std::unique_ptr<ConnectCredentials>, std::string> of(const ClientOptions& options,
                                                                      std::string_view url);

    // Sets the public key and the signature handler on `opts`; this object must outlive
    // every connection made with them.
    natsStatus install(natsOptions* opts);

private:
    ConnectCredentials(std::string seed, std::string public_key, std::optional<std::string> server_name,
                       std::string host, std::uint16_t port);

    static natsStatus sign_nonce(char** error_text, unsigned char** signature, int* signature_length,
                                 const char* nonce, void* closure);

    std::string seed_;
    std::string public_key_;
    std::optional<std::string> server_name_;
    std::string host_;
    std::uint16_t port_;
};

// Whether the NATS server answering on host:port greets with this server name. It reads
// the greeting (the INFO line) on a connection of its own and sends nothing.
//
// What the check gives: a client never signs for a server that is not this run's, for
// example another program that took the port after the bus server died, even on a
// connection without TLS. It is no proof of identity: the name can be read on the server's
// monitoring port and copied. The proof is the run's certificate (ClientOptions::
// server_certificate): a copier cannot finish the TLS handshake, which comes before the
// signature, so it gets neither the signature nor the connection's traffic.
bool server_greeting_names(const std::string& host, std::uint16_t port, std::string_view server_name);

}  // namespace vozira_shared::nats
