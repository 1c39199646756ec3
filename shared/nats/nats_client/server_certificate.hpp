#pragma once
// The bus server's proof of identity for one run: a self-signed certificate for 127.0.0.1
// over a fresh P-256 key, made at every start. The server shows it on its client port;
// the program and its workers trust it and nothing else, so a process that takes the port
// after the server died cannot finish the TLS handshake, whatever greeting it copies, and
// never sees a client's sign-in.

#include <string>
#include <string_view>

#include "shared/utils/result.hpp"

namespace vozira_shared::nats {

// The host the certificate is made for: the server listens on loopback only.
inline constexpr std::string_view server_certificate_host = "127.0.0.1";

struct ServerCertificate {
    std::string certificate;  // PEM: what the clients trust, not secret
    std::string private_key;  // PEM (PKCS #8): only the server's owner-only key file holds it
};

// A fresh key and its certificate; the failure's text when the crypto library refuses.
Result<ServerCertificate, std::string> new_server_certificate();

}  // namespace vozira_shared::nats
