/*
 * Pins the certificate of servers addressed by IP over TLS and builds HTTP clients and WebSocket
 * contexts that trust only that pin. Both entry points go through pin_for to
 * ensure_pinned_certificate_with_options, which either downloads and stores a certificate or reads
 * the stored one and compares it with the live server. A pin is a pair of files, the certificate
 * and its thumbprint, in a cache directory shared by this process's callers under one mutex. That
 * mutex is never held across a co_await. Endpoints that are not pinned get a client without a
 * trust anchor, or no context.
 */
#include "workers/ostrel/adapters/zelk/certs/pinning.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "shared/json/utf8.hpp"
#include "shared/utils/ascii.hpp"
#include "shared/utils/logging.hpp"
#include "shared/utils/private_files.hpp"
#include "shared/utils/white_space.hpp"
#include "workers/ostrel/adapters/zelk/certs/digest.hpp"
#include "workers/ostrel/adapters/zelk/url_builder.hpp"

namespace ostrel::adapters::zelk::certs {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using vozira_shared::error::into_api_error;

namespace {

constexpr vozira_shared::utils::Logger pin_log{"ostrel::adapters::zelk::certs"};

// Reading and writing pin files happens under this lock, so that no reader meets a pair
// half rewritten and two first uses cannot interleave their writes.
std::mutex& cache_files_lock() {
    // The lock covers this process alone. It is not recursive, so the functions that read and
    // write the pair do not take it themselves; their callers here do.
    static std::mutex lock;
    return lock;
}

bool well_formed_utf8(std::string_view text) {
    for (const char* p = text.data(); p < text.data() + text.size();) {
        auto seq = vozira_shared::json::utf8_sequence(p, text.data() + text.size());
        if (!seq.well_formed) return false;
        p += seq.length;
    }
    return true;
}

// An unset variable and one that is not valid UTF-8 both count as missing, while one set to
// nothing is returned as an empty string.
std::optional<std::string> environment_text(std::string_view name) {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    if (!well_formed_utf8(value)) return std::nullopt;
    return std::string(value);
}

// Returns a view into the argument, which must stay alive. The casts matter because isspace does
// not accept the negative values that bytes above 127 can have as plain char.
std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Whether the endpoint is pinned: an IP address reached over TLS. A plain "http://" base
// URL (loopback only) has no certificate to pin; a host name is not pinned.
bool is_pinned_endpoint(const NetworkEndpoint& endpoint) {
    if (build_base_url(endpoint).starts_with("http://")) return false;
    // The configured text may carry a scheme, a port or brackets, which would make the address
    // parse fail, so the bare host is taken out first.
    auto host = configured_endpoint_host(endpoint.ip);
    if (!host) return false;
    boost::system::error_code ec;
    asio::ip::make_address(*host, ec);
    return !ec;
}

std::string openssl_error_text() {
    unsigned long code = ERR_get_error();
    // Clears what is left in the thread's queue, so that the next failure does not report an old
    // error.
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// Returns null when the bytes do not decode, which callers must check. d2i_X509 moves the pointer
// it gets, hence the local copy.
X509Ptr parse_der(std::string_view der) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    return X509Ptr(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())), &X509_free);
}

struct FileError {
    std::string text;
};

// Reads the whole file as raw bytes. An empty file is no error here and gives an empty string; a
// failed open reports the text of errno.
Result<std::string, FileError> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return FileError{std::strerror(errno)};
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return FileError{"read error"};
    return text.str();
}

using PageFields = std::initializer_list<vozira_shared::error::ApiErrorField>;

// The pinning codes have no catalogue entry: no action, and the message set here. The key
// (the code, or the code and a reason) and the fields let the page say it in the trader's
// language.
ApiError zelk_error(std::string_view code, std::string message, std::string key, PageFields fields = {}) {
    auto error = ApiError::from_code(vozira_shared::error::ErrorCode::unchecked(code))
                     .with_msg(std::move(message))
                     .with_key(std::move(key));
    error.error_fields.assign(fields);
    return error;
}

// For errors without page fields: the code itself serves as the key.
ApiError zelk_error(std::string_view code, std::string message) {
    return zelk_error(code, std::move(message), std::string(code));
}

// Callers act only on complete; a lone file is treated like an empty cache and leads to a new
// download.
enum class CacheState { absent, incomplete, complete };

// Looks only at whether the files exist; read_pinned_certificate checks their content. An error
// while looking counts as a missing file. Call it with the cache lock held, or the pair may change
// before the answer is used.
CacheState cache_state(const CertificateCachePaths& paths) {
    std::error_code ec;
    bool certificate = fs::exists(paths.certificate, ec);
    bool thumbprint = fs::exists(paths.thumbprint, ec);
    if (certificate && thumbprint) return CacheState::complete;
    return certificate || thumbprint ? CacheState::incomplete : CacheState::absent;
}

// The server a certificate URL belongs to, as the trader entered it in Network Settings.
std::string server_of(std::string_view url) {
    // Cuts the certificate path off the end, leaving the base URL; a URL without that ending is
    // returned whole.
    if (url.ends_with(certificate_path)) url.remove_suffix(certificate_path.size());
    return std::string(url);
}

ApiError download_failure(const std::string& url, const std::string& reason) {
    return zelk_error("ZELK1201", "failed to download ZELK bootstrap certificate from " + url + ": " + reason,
                      "ZELK1201", {{"server", server_of(url)}, {"detail", reason}});
}

// The certificate bytes of a download's outcome.
Result<std::string, ApiError> certificate_bytes_from(const std::string& url,
                                                     Result<HttpResponse, HttpFailure> outcome) {
    // The checks run from no response, through a bad status and an unreadable body, to an empty
    // one, so the bytes of an error page or a cut-off body are never taken for a certificate.
    if (!outcome) return download_failure(url, outcome.error().text);
    auto& response = outcome.value();
    if (response.status < 200 || response.status > 299)
        return download_failure(url, "HTTP " + status_text(response.status));
    if (response.body_unreadable)
        return into_api_error(vozira_shared::error::ErrorCode::unchecked("ZELK1201"),
                              "error reading certificate body from " + url)
            .with_var("server", server_of(url));
    if (response.body.empty())
        return zelk_error("ZELK1202", "ZELK bootstrap certificate response was empty", "ZELK1202.emptyCertificate",
                          {{"server", server_of(url)}});
    return std::move(response.body);
}

// Whether a download over the pinned client met the pin: a server that presented another
// certificate in the handshake, or serves another one, is a mismatch, not an outage.
Result<std::monostate, ApiError> matches_pin(const std::string& url, const PinnedZelkCertificate& pinned,
                                             Result<HttpResponse, HttpFailure> outcome) {
    // Has to come before certificate_bytes_from, which would report the same failed handshake as a
    // download failure.
    if (!outcome && outcome.error().refused_certificate_sha256)
        return certificate_mismatch_error(pinned.thumbprint, *outcome.error().refused_certificate_sha256,
                                          pinned.certificate_path);
    auto bytes = certificate_bytes_from(url, std::move(outcome));
    if (!bytes) return std::move(bytes).error();
    // The handshake alone does not settle it: with the pin as trust anchor, a certificate issued
    // by the pinned one could pass too. The served bytes must therefore hash to the pinned
    // thumbprint as well.
    if (auto served = sha256_hex(*bytes); served != pinned.thumbprint)
        return certificate_mismatch_error(pinned.thumbprint, served, pinned.certificate_path);
    return std::monostate{};
}

// Downloads the certificate over a connection that verifies nothing and writes it as the
// new pin once it names the endpoint's IP. A concurrent first use that pinned meanwhile
// wins, unless this is a forced refresh.
asio::awaitable<Result<PinnedZelkCertificate, ApiError>> download_and_pin(const NetworkEndpoint& endpoint,
                                                                          const CertificateCachePaths& paths,
                                                                          bool force) {
    // GCC 12 mishandles temporaries that live across a co_await: every argument is named.
    auto client = ZelkHttpClient::trusting_any_certificate();
    std::string url = build_zelk_url(endpoint, certificate_path);
    auto bytes = co_await fetch_certificate_bytes(client, std::move(url));
    if (!bytes) co_return std::move(bytes).error();
    // Runs before the write, so a certificate that does not name the configured IP never reaches
    // the cache.
    if (auto valid = validate_certificate_identity(endpoint, *bytes); !valid) co_return std::move(valid).error();
    // Taken only after the last co_await: a suspended coroutine would keep other callers blocked
    // and might resume on a thread that does not own the mutex.
    std::lock_guard lock(cache_files_lock());
    // The cache is looked at again because another caller may have stored a pin during the
    // download. The stored pair is then returned and the bytes just fetched are dropped, so that
    // first uses running side by side end up with the same pin.
    if (!force && cache_state(paths) == CacheState::complete) co_return read_pinned_certificate(paths);
    auto pinned = write_pinned_certificate(paths, *bytes);
    if (pinned)
        pin_log.warn(force ? "ZELK certificate pin refreshed on request" : "ZELK certificate pinned on first use",
                     {{"base_url", build_base_url(endpoint)}, {"sha256", pinned->thumbprint}});
    co_return pinned;
}

// A cached pin that still names the IP and that the live server still presents and serves.
asio::awaitable<Result<PinnedZelkCertificate, ApiError>> checked_against_server(const NetworkEndpoint& endpoint,
                                                                                const PinnedZelkCertificate& pinned) {
    // Needs no network, so a stored certificate that does not name the IP is rejected before the
    // server is contacted.
    if (auto valid = validate_certificate_identity(endpoint, pinned.certificate); !valid)
        co_return std::move(valid).error();
    // A mismatch goes back to the caller as an error; the stored pin is not replaced here.
    auto live = co_await verify_remote_certificate_matches_pin(endpoint, pinned);
    if (!live) co_return std::move(live).error();
    co_return pinned;
}

// The pin of an IP endpoint, its failures logged once here.
asio::awaitable<Result<PinnedZelkCertificate, ApiError>> pin_for(const NetworkEndpoint& endpoint) {
    auto directory = certificate_cache_dir();
    if (!directory) co_return std::move(directory).error();
    // The refresh variable is read on each call, so as long as it is set, each call downloads the
    // certificate again and rewrites the pin.
    auto pinned = co_await ensure_pinned_certificate_with_options(endpoint, *directory, env_flag_enabled(refresh_variable));
    if (!pinned)
        pin_log.warn("ZELK certificate pin check failed",
                     {{"base_url", build_base_url(endpoint)}, {"code", pinned.error().error_code},
                      {"message", pinned.error().error_msg}});
    co_return pinned;
}

}  // namespace

std::optional<std::string> configured_endpoint_host(std::string_view ip) {
    std::string_view text = vozira_shared::utils::trim_white_space(ip);
    while (text.ends_with('/')) text.remove_suffix(1);
    if (text.starts_with("https://")) text.remove_prefix(8);
    else if (text.starts_with("http://")) text.remove_prefix(7);
    text = text.substr(0, text.find('/'));
    if (text.starts_with('[')) {
        auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view host = text.substr(0, close);
        while (host.starts_with('[')) host.remove_prefix(1);
        return std::string(host);
    }
    std::string_view host = text;
    // The part after the last colon is removed only if it is a port number: "srv:443" and
    // "srv:+443" give "srv", while "srv:70000" and "srv:abc" stay whole. The length test keeps
    // stoul from overflowing.
    if (auto colon = text.rfind(':'); colon != std::string_view::npos) {
        std::string_view port = text.substr(colon + 1);
        if (port.starts_with('+')) port.remove_prefix(1);
        bool is_port = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string_view::npos &&
                       std::stoul(std::string(port)) <= 65535;
        if (is_port) host = text.substr(0, colon);
    }
    // Trims again, since cutting off the port can expose a space: "srv :443" leaves "srv ".
    host = vozira_shared::utils::trim_white_space(host);
    if (host.empty()) return std::nullopt;
    return std::string(host);
}

// The first variable found wins: the explicit directory, then APPDATA, then HOME. The path is only
// computed here; write_pinned_certificate creates the directory.
Result<fs::path, ApiError> certificate_cache_dir() {
    if (auto dir = environment_text(cache_dir_variable)) return fs::path(*dir);
    if (auto appdata = environment_text("APPDATA")) return fs::path(*appdata) / "vozira-kelvo" / "zelk_tls";
    if (auto home = environment_text("HOME")) return fs::path(*home) / ".vozira-kelvo" / "zelk_tls";
    return zelk_error("ZELK1203", "cannot resolve local ZELK certificate cache directory");
}

CertificateCachePaths certificate_cache_paths(const NetworkEndpoint& endpoint, const fs::path& directory) {
    std::string base = build_base_url(endpoint);
    std::string key;
    for (std::size_t i = 0; i < base.size();) {
        // A non-ASCII character becomes one "_", whatever its length in bytes.
        auto seq = vozira_shared::json::utf8_sequence(base.data() + i, base.data() + base.size());
        char c = base[i];
        // Only ASCII letters and digits are kept, so slashes, dots and colons from the URL cannot
        // act as path syntax in the file name.
        bool kept = seq.length == 1 && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        key += kept ? vozira_shared::utils::to_ascii_lower(c) : '_';
        i += seq.length;
    }
    auto first = key.find_first_not_of('_');
    // Strips underscores at both ends: "__a_b_" has its first other character at 2 and its last at
    // 4, so three characters, "a_b", remain. The npos case is separate because substr would throw
    // on it.
    key = first == std::string::npos ? std::string() : key.substr(first, key.find_last_not_of('_') - first + 1);
    return CertificateCachePaths{directory, directory / (key + ".cer"), directory / (key + ".sha256")};
}

// Case and surrounding white space do not matter, so " Yes " turns the flag on. An unset variable
// or other text, such as "2", leaves it off.
bool env_flag_enabled(std::string_view name) {
    auto value = environment_text(name);
    if (!value) return false;
    std::string flag;
    for (char c : trim_ascii(*value)) flag += vozira_shared::utils::to_ascii_lower(c);
    return flag == "1" || flag == "true" || flag == "yes" || flag == "on";
}

// Serves two cases: a live server whose certificate differs from the pin, and a stored certificate
// that no longer matches its own thumbprint file. In the second case the "presented" value is the
// hash of the stored file.
ApiError certificate_mismatch_error(std::string_view expected, std::string_view actual,
                                    const fs::path& pinned_certificate) {
    return zelk_error("ZELK1205",
                      "ZELK server certificate pin mismatch. Expected pinned SHA-256 " + std::string(expected) +
                          ", got " + std::string(actual) +
                          ". The IP endpoint pin must refresh from /tls/certificate and pass SAN validation "
                          "before reconnecting.",
                      "ZELK1205",
                      {{"expected", std::string(expected)},
                       {"presented", std::string(actual)},
                       {"path", pinned_certificate.string()}});
}

// Checks that the certificate lists the endpoint's IP among its alternative names. It looks at
// nothing else: neither dates nor signatures are tested, and the common name is ignored.
Result<std::monostate, ApiError> validate_certificate_identity(const NetworkEndpoint& endpoint,
                                                               std::string_view certificate_der) {
    auto host = configured_endpoint_host(endpoint.ip);
    if (!host) return zelk_error("ZELK1206", "cannot validate ZELK certificate identity: endpoint host is empty");
    boost::system::error_code ec;
    auto ip = asio::ip::make_address(*host, ec);
    // A host name is accepted without a look at the certificate, as only IP endpoints are pinned.
    if (ec) return std::monostate{};
    auto certificate = parse_der(certificate_der);
    if (!certificate)
        return zelk_error("ZELK1206", "failed to parse ZELK certificate for SAN validation: " + openssl_error_text());
    int critical = 0;
    // Returns a list that this function owns, or null. After a null, critical tells why: -1 means
    // that the extension is absent, other values that it was repeated or could not be decoded.
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate.get(), NID_subject_alt_name, &critical, nullptr));
    if (!names) {
        if (critical == -1) return zelk_error("ZELK1206", "ZELK certificate is missing Subject Alternative Name for IP " + ip.to_string());
        return zelk_error("ZELK1206", "failed to read ZELK certificate SAN extension: " + openssl_error_text());
    }
    std::string wanted;
    if (ip.is_v4()) {
        auto bytes = ip.to_v4().to_bytes();
        wanted.assign(bytes.begin(), bytes.end());
    } else {
        auto bytes = ip.to_v6().to_bytes();
        wanted.assign(bytes.begin(), bytes.end());
    }
    bool found = false;
    for (int i = 0; i < sk_GENERAL_NAME_num(names) && !found; ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        // An IP written as text in a DNS entry does not count.
        if (name->type != GEN_IPADD) continue;
        std::string_view entry(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.iPAddress)),
                               static_cast<std::size_t>(ASN1_STRING_length(name->d.iPAddress)));
        found = entry == wanted;
    }
    // The loop stops through its condition and has no return inside, so this single call frees the
    // list for both outcomes.
    GENERAL_NAMES_free(names);
    if (!found) return zelk_error("ZELK1206", "ZELK certificate SAN does not include configured IP " + ip.to_string());
    return std::monostate{};
}

// Reads both files and accepts the pair only if the certificate hashes to the stored thumbprint,
// which catches a damaged or half-replaced pair. The caller holds the cache lock.
Result<PinnedZelkCertificate, ApiError> read_pinned_certificate(const CertificateCachePaths& paths) {
    auto certificate = read_file(paths.certificate);
    if (!certificate)
        return zelk_error("ZELK1203", "failed to read pinned ZELK certificate " + paths.certificate.string() + ": " +
                                          certificate.error().text);
    auto stored = read_file(paths.thumbprint);
    if (!stored || !well_formed_utf8(*stored))
        return zelk_error("ZELK1203", "failed to read pinned ZELK certificate thumbprint " + paths.thumbprint.string() +
                                          ": " + (stored ? "stream did not contain valid UTF-8" : stored.error().text));
    std::string expected;
    // Trimming removes the newline that the writer appends, and lower-casing matches the output of
    // sha256_hex, so a thumbprint typed in upper case is accepted as well.
    for (char c : trim_ascii(*stored)) expected += vozira_shared::utils::to_ascii_lower(c);
    std::string actual = sha256_hex(*certificate);
    if (expected != actual) return certificate_mismatch_error(expected, actual, paths.certificate);
    return PinnedZelkCertificate{std::move(certificate).value(), std::move(actual), paths.certificate, paths.thumbprint};
}

// Replaces each file atomically, but not the two together. If the second write fails, what remains
// is either a lone certificate, which cache_state calls incomplete, or a new certificate beside an
// old thumbprint, which read_pinned_certificate rejects unless both hashes agree. The caller holds
// the cache lock.
Result<PinnedZelkCertificate, ApiError> write_pinned_certificate(const CertificateCachePaths& paths,
                                                                 std::string_view certificate_der) {
    std::error_code ec;
    fs::create_directories(paths.directory, ec);
    if (ec)
        return zelk_error("ZELK1203", "failed to create ZELK certificate cache " + paths.directory.string() + ": " +
                                          ec.message());
    using vozira_shared::utils::write_file_atomically;
    if (auto written = write_file_atomically(paths.certificate, certificate_der, 0644); !written)
        return zelk_error("ZELK1203", "failed to save pinned ZELK certificate " + paths.certificate.string() + ": " +
                                          written.error());
    std::string thumbprint = sha256_hex(certificate_der);
    if (auto written = write_file_atomically(paths.thumbprint, thumbprint + "\n", 0644); !written)
        return zelk_error("ZELK1203", "failed to save pinned ZELK certificate thumbprint " + paths.thumbprint.string() +
                                          ": " + written.error());
    return PinnedZelkCertificate{std::string(certificate_der), std::move(thumbprint), paths.certificate, paths.thumbprint};
}

asio::awaitable<Result<std::string, ApiError>> fetch_certificate_bytes(const ZelkHttpClient& client, std::string url) {
    // The URL is copied into the request, not moved, because the error texts need it after the
    // request is gone.
    HttpRequest request{HttpRequest::Method::get, url, std::nullopt, std::nullopt};
    auto outcome = co_await client.send(std::move(request));
    co_return certificate_bytes_from(url, std::move(outcome));
}

// Connects with the pin as sole trust anchor, so a server with a foreign certificate already fails
// in the handshake; matches_pin turns that into a mismatch error.
asio::awaitable<Result<std::monostate, ApiError>> verify_remote_certificate_matches_pin(
    const NetworkEndpoint& endpoint, const PinnedZelkCertificate& pinned) {
    auto client = ZelkHttpClient::new_pinned(pinned.certificate);
    if (!client) co_return std::move(client).error();
    std::string url = build_zelk_url(endpoint, certificate_path);
    HttpRequest request{HttpRequest::Method::get, url, std::nullopt, std::nullopt};
    auto outcome = co_await client->send(std::move(request));
    co_return matches_pin(url, pinned, std::move(outcome));
}

// Downloads when forced or when the stored pair is not complete; otherwise the stored pin has to
// pass its checks. The endpoint and directory are held by reference, so they must outlive the
// awaited call.
asio::awaitable<Result<PinnedZelkCertificate, ApiError>> ensure_pinned_certificate_with_options(
    const NetworkEndpoint& endpoint, const fs::path& directory, bool force) {
    auto paths = certificate_cache_paths(endpoint, directory);
    // The outer optional says whether a complete pair was found, the inner Result whether it could
    // be read. The two must stay apart, because only the first leads to a download.
    std::optional<Result<PinnedZelkCertificate, ApiError>> cached;
    if (!force) {
        // This inner block releases the lock before the awaits below.
        std::lock_guard lock(cache_files_lock());
        if (cache_state(paths) == CacheState::complete) cached.emplace(read_pinned_certificate(paths));
    }
    if (!cached) {
        auto pinned = co_await download_and_pin(endpoint, paths, force);
        co_return pinned;
    }
    // A complete pair that cannot be read or does not match is reported and not replaced by a
    // download; otherwise a broken cache would quietly lead to trusting whatever the server
    // presents.
    if (!*cached) co_return std::move(*cached).error();
    auto checked = co_await checked_against_server(endpoint, **cached);
    co_return checked;
}

asio::awaitable<Result<ZelkHttpClient, ApiError>> http_client_for_endpoint(const NetworkEndpoint& endpoint) {
    // With no anchor, TLS to a host name cannot complete; plain HTTP to a loopback host still
    // works.
    if (!is_pinned_endpoint(endpoint)) co_return ZelkHttpClient::without_trust_anchor();
    auto pinned = co_await pin_for(endpoint);
    if (!pinned) co_return std::move(pinned).error();
    co_return ZelkHttpClient::new_pinned(pinned->certificate);
}

asio::awaitable<Result<std::optional<std::shared_ptr<asio::ssl::context>>, ApiError>> ws_connector_for_endpoint(
    const NetworkEndpoint& endpoint) {
    // An empty optional is not an error: it tells the caller that there is no pin for this
    // endpoint and so no context.
    if (!is_pinned_endpoint(endpoint)) co_return std::optional<std::shared_ptr<asio::ssl::context>>{};
    auto pinned = co_await pin_for(endpoint);
    if (!pinned) co_return std::move(pinned).error();
    auto connector = pinned_ws_connector(*pinned);
    if (!connector) co_return std::move(connector).error();
    co_return std::optional(std::move(connector).value());
}

// Builds the WebSocket counterpart of ZelkHttpClient::new_pinned: a new context without system
// authorities, holding just the pinned certificate.
Result<std::shared_ptr<asio::ssl::context>, ApiError> pinned_ws_connector(const PinnedZelkCertificate& pinned) {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    auto certificate = parse_der(pinned.certificate);
    X509_STORE* store = SSL_CTX_get_cert_store(context->native_handle());
    // The null test comes first, so a certificate that failed to decode is not passed to the
    // store.
    if (!certificate || X509_STORE_add_cert(store, certificate.get()) != 1)
        return zelk_error("ZELK1204", "failed to trust pinned ZELK certificate: " + openssl_error_text());
    // Lets the pinned certificate end the chain even if it is not self-signed; otherwise OpenSSL
    // would look for its issuer and fail.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
    // Streams made from this context inherit the mode, so their handshake fails unless the chain
    // ends at the pin.
    context->set_verify_mode(asio::ssl::verify_peer);
    return context;
}

}  // namespace ostrel::adapters::zelk::certs
