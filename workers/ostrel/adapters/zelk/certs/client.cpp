/*
 * Runs single HTTP/1.1 exchanges with the back-end and decides which TLS certificates they accept.
 * A call goes through send, which parses the URL, refuses plain HTTP to non-loopback hosts,
 * resolves, connects, performs the TLS handshake if needed and hands the open stream to exchange;
 * handle_response then turns the response into a document or an error. The trust mode chosen by
 * the factory function works in two places: in the certificate store of the shared TLS context and
 * in the verification set up per connection in send. Failures to get a response travel as
 * HttpFailure, while an HTTP error status still counts as a response.
 */
#include "workers/ostrel/adapters/zelk/certs/client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "shared/json/utf8.hpp"
#include "shared/utils/ascii.hpp"
#include "workers/ostrel/adapters/zelk/certs/digest.hpp"

namespace ostrel::adapters::zelk::certs {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using asio::ip::tcp;

namespace {

// Makes awaited operations return their error code in a tuple instead of throwing, so each step
// below can name its own cause.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

struct ParsedUrl {
    bool tls = false;
    std::string host;  // without brackets
    std::string port;
    std::string host_header;
    std::string target;
};

Result<ParsedUrl, std::string> parse_url(std::string_view url) {
    ParsedUrl parsed;
    std::string_view rest;
    if (url.starts_with("https://")) {
        parsed.tls = true;
        rest = url.substr(8);
    } else if (url.starts_with("http://")) {
        rest = url.substr(7);
    } else {
        return std::string("URL scheme is not http or https");
    }
    // A query may follow the authority directly, so "?" ends it as well as "/"; the missing slash
    // is then put in front, because a request target has to start with one.
    auto slash = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, slash);
    parsed.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (parsed.target.starts_with('?')) parsed.target.insert(0, "/");
    std::string_view port;
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::string("invalid IPv6 address in URL");
        parsed.host = authority.substr(1, close - 1);
        auto after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return std::string("invalid port in URL");
        if (!after.empty()) port = after.substr(1);
    } else {
        auto colon = authority.rfind(':');
        parsed.host = authority.substr(0, colon);
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    if (parsed.host.empty()) return std::string("empty host in URL");
    // The length and digit tests come first so that stoul sees at most five digits and cannot
    // throw. An empty port, as in "host:", passes and gets the scheme's default below.
    if (!port.empty() && (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos ||
                          std::stoul(std::string(port)) > 65535))
        return std::string("invalid port in URL");
    parsed.port = port.empty() ? (parsed.tls ? "443" : "80") : std::string(port);
    // Keeps the brackets and an explicit port, as the Host header needs them, unlike the bare host
    // used for lookup and certificate checks.
    parsed.host_header = std::string(authority);
    return parsed;
}

bool is_ip_address(const std::string& host) {
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// 127.0.0.0/8, ::1 and "localhost": the only hosts plain HTTP may reach, since the login
// posts the password and every call carries the session token.
bool is_loopback_host(const std::string& host) {
    // The name is accepted by its spelling, before a lookup; other names fail the address parse
    // below and count as non-loopback.
    if (vozira_shared::utils::equals_ignoring_ascii_case(host, "localhost")) return true;
    boost::system::error_code ec;
    auto address = asio::ip::make_address(host, ec);
    return !ec && address.is_loopback();
}

// Replaces each ill-formed sequence with U+FFFD, so that bytes from a server can go into an error
// message as valid UTF-8. The loop advances by the reported sequence length and so relies on that
// being at least one.
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        auto seq = vozira_shared::json::utf8_sequence(p, end);
        if (seq.well_formed) out.append(p, seq.length);
        else out += "\xEF\xBF\xBD";
        p += seq.length;
    }
    return out;
}

// Reports the oldest entry of this thread's OpenSSL error queue and drops the rest, so that
// leftovers are not blamed on a later operation.
std::string openssl_error_text() {
    unsigned long code = ERR_get_error();
    if (code == 0) return "unknown OpenSSL error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

HttpFailure connection_failure(const std::string& url, std::vector<std::string> causes) {
    return HttpFailure{"error sending request for url (" + url + ")", std::move(causes), std::nullopt};
}

// Time-outs and cancellation get fixed wording; other errors keep the library's own message.
std::string error_text(const boost::system::error_code& ec) {
    if (ec == beast::error::timeout) return "operation timed out";
    if (ec == asio::error::operation_aborted) return "operation cancelled";
    return ec.message();
}

// Runs the exchange over an open stream (plain or TLS) up to the whole response.
template <class Stream>
asio::awaitable<Result<HttpResponse, HttpFailure>> exchange(Stream& stream, const ParsedUrl& url,
                                                            const HttpRequest& request) {
    http::request<http::string_body> message{
        request.method == HttpRequest::Method::get ? http::verb::get : http::verb::post, url.target, 11};
    message.set(http::field::host, url.host_header);
    if (request.authorization) message.set(http::field::authorization, *request.authorization);
    if (request.json_body) {
        message.set(http::field::content_type, "application/json");
        message.body() = *request.json_body;
    }
    // Sets Content-Length from the body, so it has to come after the body is in place.
    message.prepare_payload();
    auto [write_error, written] = co_await http::async_write(stream, message, as_result);
    if (write_error) co_return connection_failure(request.url, {"connection error", error_text(write_error)});

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(max_response_body);
    // The header is read on its own so that the status is kept even when the body later fails.
    auto [head_error, head_bytes] = co_await http::async_read_header(stream, buffer, parser, as_result);
    if (head_error) co_return connection_failure(request.url, {"connection error", error_text(head_error)});
    HttpResponse response;
    response.status = parser.get().result_int();
    // The parser is already done when the header shows that no body follows; reading again would
    // wait for nothing.
    if (!parser.is_done()) {
        auto [body_error, body_bytes] = co_await http::async_read(stream, buffer, parser, as_result);
        // An error counts only if the message is still incomplete. The body may then hold a
        // partial text, so readers must look at this flag first.
        response.body_unreadable = body_error && !parser.is_done();
    }
    response.body = std::move(parser.get().body());
    co_return response;
}

}  // namespace

// A failed lookup reads like "error sending request for url (...): dns error: " followed by the
// resolver's message.
std::string format_http_error(const HttpFailure& failure) {
    std::string text = failure.text;
    for (const auto& cause : failure.causes) text += ": " + cause;
    return text;
}

std::string status_text(unsigned status) {
    std::string_view reason = http::obsolete_reason(static_cast<http::status>(status));
    std::string code = std::to_string(status);
    // Beast returns this marker for codes it does not know, so 299 becomes plain "299" while 404
    // becomes "404 Not Found".
    if (reason == "<unknown-status>") return code;
    return code + " " + std::string(reason);
}

ZelkHttpClient::ZelkHttpClient(Trust trust, std::shared_ptr<ssl::context> tls)
    : trust_(trust), tls_(std::move(tls)) {}

Result<ZelkHttpClient, ApiError> ZelkHttpClient::new_pinned(std::string_view certificate_der) {
    // A fresh context loads no system authorities, so the certificate added below is the sole
    // trust anchor.
    auto tls = std::make_shared<ssl::context>(ssl::context::tls_client);
    // d2i_X509 advances the pointer it is given, hence the separate variable.
    const auto* bytes = reinterpret_cast<const unsigned char*>(certificate_der.data());
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        d2i_X509(nullptr, &bytes, static_cast<long>(certificate_der.size())), &X509_free);
    if (!certificate) return vozira_shared::error::into_api_error(vozira_shared::error::ErrorCode::unchecked("ZELK1204"), "invalid certificate: " + openssl_error_text());
    X509_STORE* store = SSL_CTX_get_cert_store(tls->native_handle());
    // The store takes its own reference, so the unique_ptr can release ours on return.
    if (X509_STORE_add_cert(store, certificate.get()) != 1)
        return vozira_shared::error::into_api_error(vozira_shared::error::ErrorCode::unchecked("ZELK1204"), "cannot trust certificate: " + openssl_error_text());
    // The pin may be a leaf whose issuer we do not hold.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
    return ZelkHttpClient(Trust::pinned, std::move(tls));
}

// The store stays empty and send still demands verification, so no presented certificate can pass.
ZelkHttpClient ZelkHttpClient::without_trust_anchor() {
    return ZelkHttpClient(Trust::none, std::make_shared<ssl::context>(ssl::context::tls_client));
}

// The context equals the one without an anchor; the difference is trust_, which makes send switch
// verification off.
ZelkHttpClient ZelkHttpClient::trusting_any_certificate() {
    return ZelkHttpClient(Trust::any, std::make_shared<ssl::context>(ssl::context::tls_client));
}

ZelkHttpClient ZelkHttpClient::with_timeouts(HttpTimeouts timeouts) && {
    timeouts_ = timeouts;
    return std::move(*this);
}

// Takes the request by value because the coroutine's frame must own it across every suspension.
asio::awaitable<Result<HttpResponse, HttpFailure>> ZelkHttpClient::send(HttpRequest request) const {
    auto url = parse_url(request.url);
    if (!url) co_return HttpFailure{"builder error for url (" + request.url + ")", {url.error()}, std::nullopt};
    if (!url->tls && !is_loopback_host(url->host))
        co_return HttpFailure{"plain http not allowed for non-loopback endpoint " + url->host, {}, std::nullopt};

    auto executor = co_await asio::this_coro::executor;
    // The clock starts before the name lookup, so time spent there shortens what is left for the
    // handshake and the exchange.
    auto deadline = std::chrono::steady_clock::now() + timeouts_.total;
    tcp::resolver resolver(executor);
    auto [resolve_error, endpoints] = co_await resolver.async_resolve(url->host, url->port, as_result);
    if (resolve_error) co_return connection_failure(request.url, {"dns error", error_text(resolve_error)});

    beast::tcp_stream tcp(executor);
    // The connect limit never exceeds the total one; with 10 s and 30 s it is 10 s. Once
    // connected, the overall deadline replaces it.
    tcp.expires_after(std::min(timeouts_.connect, timeouts_.total));
    auto [connect_error, peer] = co_await tcp.async_connect(endpoints, as_result);
    if (connect_error)
        co_return connection_failure(request.url, {"error trying to connect", error_text(connect_error)});
    tcp.expires_at(deadline);
    if (!url->tls) {
        auto response = co_await exchange(tcp, *url, request);
        co_return response;
    }

    ssl::stream<beast::tcp_stream> stream(std::move(tcp), *tls_);
    std::optional<std::string> refused_sha256;
    if (trust_ == Trust::any) {
        stream.set_verify_mode(ssl::verify_none);
    } else {
        SSL* handle = stream.native_handle();
        // An IP is checked against the certificate's IP entries and sent without SNI.
        if (is_ip_address(url->host)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(handle), url->host.c_str());
        } else {
            SSL_set1_host(handle, url->host.c_str());
            SSL_set_tlsext_host_name(handle, url->host.c_str());
        }
        stream.set_verify_mode(ssl::verify_peer);
        // Only records, never overrules: returning preverified leaves the verdict to OpenSSL. The
        // hash is that of the server's own certificate, even when the failure concerns another one
        // in the chain, and it is taken whatever the reason, be it an unknown issuer, a wrong name
        // or an expired date.
        stream.set_verify_callback([&refused_sha256](bool preverified, ssl::verify_context& context) {
            if (!preverified && !refused_sha256) {
                if (X509* leaf = X509_STORE_CTX_get0_cert(context.native_handle())) refused_sha256 = certificate_sha256(leaf);
            }
            return preverified;
        });
    }
    auto [handshake_error] = co_await stream.async_handshake(ssl::stream_base::client, as_result);
    if (handshake_error) {
        auto failure = connection_failure(request.url, {"error trying to connect", "TLS handshake failed",
                                                        error_text(handshake_error)});
        // Stays empty when the handshake failed before a certificate was refused, which lets
        // callers tell a wrong certificate from an outage.
        failure.refused_certificate_sha256 = refused_sha256;
        co_return failure;
    }
    auto response = co_await exchange(stream, *url, request);
    co_return response;
}

// Sorts by status first, so an error page is never parsed as a document. A 404 with body "gone"
// gives "Request failed with status 404 Not Found: gone"; an empty or unreadable body is left out
// of the message.
Result<ZelkDocument, ApiError> ZelkHttpClient::handle_response(HttpResponse response) {
    if (response.status >= 200 && response.status <= 299) {
        if (response.body_unreadable)
            return vozira_shared::error::into_api_error(
                "HT0003", "error decoding response body: body larger than " + std::to_string(max_response_body) +
                              " bytes or cut short");
        auto document = ZelkDocument::parse(std::move(response.body));
        if (!document)
            return vozira_shared::error::into_api_error("HT0003",
                                                        "error decoding response body: " + document.error().full_text());
        return std::move(document).value();
    }
    std::string message = "Request failed with status " + status_text(response.status);
    if (!response.body_unreadable && !response.body.empty()) message += ": " + lossy_utf8(response.body);
    return ApiError::from_code("HT0002").with_msg(std::move(message));
}

asio::awaitable<Result<ZelkDocument, ApiError>> ZelkHttpClient::call(HttpRequest request) const {
    auto response = co_await send(std::move(request));
    if (!response)
        co_return ApiError::from_code("HT0001").with_msg("ZELK request failed: " + format_http_error(response.error()));
    co_return handle_response(std::move(response).value());
}

}  // namespace ostrel::adapters::zelk::certs
