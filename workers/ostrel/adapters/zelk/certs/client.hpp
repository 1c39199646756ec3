#pragma once
// ZelkHttpClient: one REST call to the Zelk back-end over HTTPS that trusts no built-in or
// system certificate authority: either exactly one pinned certificate (with the server's
// IP or name checked against it), nothing at all (only plain "http://" can work), or, for
// the certificate download alone, anything. Plain "http://" goes only to loopback hosts.
// Every call has a connect and a total time-out and ends promptly when its task is
// cancelled (terminal cancellation of the awaiting coroutine).

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error/error_handler.hpp"
#include "workers/ostrel/adapters/zelk/response.hpp"
#include "workers/ostrel/result.hpp"

namespace boost::asio::ssl {
class context;
}

namespace ostrel::adapters::zelk::certs {

struct HttpTimeouts {
    std::chrono::milliseconds connect{std::chrono::seconds(10)};
    std::chrono::milliseconds total{std::chrono::seconds(30)};
};

// A body larger than this is not read (a 2xx answer then fails to parse).
inline constexpr std::size_t max_response_body = 64 * 1024 * 1024;

// A call that got no response: its text and its causes, outermost first. When the server's
// certificate was refused, the SHA-256 of the certificate it presented.
struct HttpFailure {
    std::string text;
    std::vector<std::string> causes;
    std::optional<std::string> refused_certificate_sha256;
};

// The text, then ": " and each cause in turn.
std::string format_http_error(const HttpFailure& failure);

struct HttpResponse {
    unsigned status = 0;
    std::string body;
    bool body_unreadable = false;  // reading the body failed (too large, cut short)
};

struct HttpRequest {
    enum class Method { get, post } method = Method::get;
    std::string url;
    std::optional<std::string> authorization;  // the whole header value
    std::optional<std::string> json_body;
};

class ZelkHttpClient {
public:
    // Trusts exactly `certificate_der` as its root, with the host checked; "ZELK1204"
    // (through the logged conversion) when the bytes are no usable certificate.
    static Result<ZelkHttpClient, ApiError> new_pinned(std::string_view certificate_der);
    // No trust anchor: no TLS handshake completes, plain "http://" to loopback works.
    static ZelkHttpClient without_trust_anchor();
    // Verifies nothing: only for downloading the certificate to pin.
    static ZelkHttpClient trusting_any_certificate();

    ZelkHttpClient with_timeouts(HttpTimeouts timeouts) &&;

    // One exchange and its response handled: the document, or "HT0001" when no response
    // came, else as handle_response.
    boost::asio::awaitable<Result<ZelkDocument, ApiError>> call(HttpRequest request) const;

    // One exchange: the response, or why none came.
    boost::asio::awaitable<Result<HttpResponse, HttpFailure>> send(HttpRequest request) const;

    // 2xx: the body as a document ("HT0003" when it is none); other statuses "HT0002"
    // with the status and body text.
    static Result<ZelkDocument, ApiError> handle_response(HttpResponse response);

private:
    enum class Trust { pinned, none, any };
    ZelkHttpClient(Trust trust, std::shared_ptr<boost::asio::ssl::context> tls);

    Trust trust_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    HttpTimeouts timeouts_;
};

// "404 Not Found": the code and its standard reason phrase.
std::string status_text(unsigned status);

}  // namespace ostrel::adapters::zelk::certs
