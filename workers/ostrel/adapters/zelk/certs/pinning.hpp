#pragma once
// Certificate pinning of the Zelk back-end, which is configured by IP address and trusted
// through no certificate authority: the first use of an endpoint downloads the server's
// certificate from "/tls/certificate", accepts it only when its Subject Alternative Name
// holds the IP, and keeps it with its SHA-256 in a per-user cache; every later REST client
// and WebSocket connection trusts that certificate alone. A pin is written only when the
// endpoint has none (or half of one) or when VOZIRA_ZELK_TLS_CERT_REFRESH asks for it; a
// pin that the server no longer matches fails and stays as it was. Host-name endpoints
// and plain "http://" ones (loopback only) are not pinned.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "workers/ostrel/adapters/zelk/certs/client.hpp"
#include "workers/ostrel/result.hpp"

namespace boost::asio::ssl {
class context;
}

namespace ostrel::adapters::zelk::certs {

using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

inline constexpr std::string_view cache_dir_variable = "VOZIRA_ZELK_TLS_CERT_CACHE_DIR";
inline constexpr std::string_view refresh_variable = "VOZIRA_ZELK_TLS_CERT_REFRESH";
inline constexpr std::string_view certificate_path = "/tls/certificate";

struct PinnedZelkCertificate {
    std::string certificate;  // DER, as downloaded
    std::string thumbprint;   // sha256_hex of the certificate
    std::filesystem::path certificate_path;
    std::filesystem::path thumbprint_path;
};

struct CertificateCachePaths {
    std::filesystem::path directory;
    std::filesystem::path certificate;  // <key>.cer
    std::filesystem::path thumbprint;   // <key>.sha256
};

// The host of an endpoint's `ip` (scheme, port, path and IPv6 brackets removed), or none.
std::optional<std::string> configured_endpoint_host(std::string_view ip);

// VOZIRA_ZELK_TLS_CERT_CACHE_DIR, else $APPDATA/vozira-kelvo/zelk_tls, else
// $HOME/.vozira-kelvo/zelk_tls; "ZELK1203" when none is set.
Result<std::filesystem::path, ApiError> certificate_cache_dir();

// The two files of the endpoint's base URL, its letters and digits kept (lower-cased) and
// every other character turned into "_": https://192.0.2.10:8443 -> https___192_0_2_10_8443.
CertificateCachePaths certificate_cache_paths(const NetworkEndpoint& endpoint, const std::filesystem::path& directory);

// True for "1", "true", "yes" and "on" in any ASCII case, blanks around allowed.
bool env_flag_enabled(std::string_view name);

// "ZELK1205": the pin and the certificate met differ. Its fields name both digests and the
// pinned certificate file, whose removal lets the next use pin the server's certificate anew.
ApiError certificate_mismatch_error(std::string_view expected, std::string_view actual,
                                    const std::filesystem::path& pinned_certificate);

// "ZELK1206" unless the certificate's Subject Alternative Name holds the endpoint's IP
// (host-name endpoints pass unchecked).
Result<std::monostate, ApiError> validate_certificate_identity(const NetworkEndpoint& endpoint,
                                                               std::string_view certificate_der);

// Both files read and checked against each other ("ZELK1203" unreadable, "ZELK1205"
// disagreeing).
Result<PinnedZelkCertificate, ApiError> read_pinned_certificate(const CertificateCachePaths& paths);

// Both files replaced whole (each through a temporary file renamed into place).
Result<PinnedZelkCertificate, ApiError> write_pinned_certificate(const CertificateCachePaths& paths,
                                                                 std::string_view certificate_der);

// The certificate served at `url` over `client` ("ZELK1201" no answer or not 2xx,
// "ZELK1202" empty).
boost::asio::awaitable<Result<std::string, ApiError>> fetch_certificate_bytes(const ZelkHttpClient& client,
                                                                              std::string url);

// Fetches the certificate through a client that trusts only the pin: "ZELK1205" when the
// server presents or serves another certificate, "ZELK1201" when it cannot be reached.
boost::asio::awaitable<Result<std::monostate, ApiError>> verify_remote_certificate_matches_pin(
    const NetworkEndpoint& endpoint, const PinnedZelkCertificate& pinned);

// The endpoint's pin: a new one when none (or half of one) is cached or `force` is set,
// else the cached one checked against itself, the IP and the live server.
boost::asio::awaitable<Result<PinnedZelkCertificate, ApiError>> ensure_pinned_certificate_with_options(
    const NetworkEndpoint& endpoint, const std::filesystem::path& directory, bool force);

// The REST client of an endpoint: pinned for an IP endpoint over TLS, without trust anchor
// otherwise.
boost::asio::awaitable<Result<ZelkHttpClient, ApiError>> http_client_for_endpoint(const NetworkEndpoint& endpoint);

// The WebSocket TLS configuration of an endpoint: trusting only the pin for an IP endpoint;
// none for a host-name endpoint (the WebSocket client's own TLS handling applies).
boost::asio::awaitable<Result<std::optional<std::shared_ptr<boost::asio::ssl::context>>, ApiError>>
ws_connector_for_endpoint(const NetworkEndpoint& endpoint);

// A TLS client configuration whose only trust anchor is the pin ("ZELK1204" when it
// cannot be added). The caller checks the server's IP against it per connection.
Result<std::shared_ptr<boost::asio::ssl::context>, ApiError> pinned_ws_connector(const PinnedZelkCertificate& pinned);

}  // namespace ostrel::adapters::zelk::certs
