#pragma once
// HTTPS GET requests on a connection of their own (Boost.Beast over OpenSSL), with the body
// read piece by piece as it arrives. Nothing follows a redirect: a 3xx answer is handed
// back as it is. The peer's certificate is checked against the system's store (and one extra
// PEM file when given) and the host name it must carry.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/infra/https/web_url.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::infra::https {

struct HttpsError {
    std::string text;
};

struct Limits {
    std::chrono::milliseconds connect;               // the connection and the TLS handshake
    std::optional<std::chrono::milliseconds> read;   // the longest wait for the next data
    std::chrono::milliseconds total;                 // the whole request, body included
};

struct ResponseHead {
    unsigned status = 0;
    std::optional<std::uint64_t> content_length;  // none when the response declares none
    std::string content_type;
};

// "404 Not Found": the number and the standard reason phrase, whatever the server wrote.
std::string status_text(unsigned status);

// `body` as UTF-8 text, decoded with the character set `content_type` names (UTF-8 when it
// names none or one unknown); malformed sequences become U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view content_type);

// An answer whose head has arrived; its body is read from it in order.
class Response {
public:
    struct Connection;
    explicit Response(std::unique_ptr<Connection> connection);
    Response(Response&&) noexcept;
    ~Response();

    const ResponseHead& head() const;
    // The next piece of the body; empty once the body has ended.
    boost::asio::awaitable<vozira_shared::Result<std::string_view, HttpsError>> next_piece();
    // The rest of the body; a body longer than `limit` bytes fails.
    boost::asio::awaitable<vozira_shared::Result<std::string, HttpsError>> rest(std::size_t limit);

private:
    std::unique_ptr<Connection> connection_;
};

class HttpsClient {
public:
    struct Tls;  // the TLS context its connections share

    // Fails when the TLS context cannot be set up or the extra certificates cannot be read.
    static vozira_shared::Result<HttpsClient, HttpsError> build(
        Limits limits, const std::optional<std::filesystem::path>& extra_ca_file = std::nullopt);

    // Connects, sends the request and reads the head; the body stays for the caller. Only
    // https URLs are fetched.
    boost::asio::awaitable<vozira_shared::Result<Response, HttpsError>> get(const WebUrl& url) const;

private:
    HttpsClient(std::shared_ptr<Tls> tls, Limits limits) : tls_(std::move(tls)), limits_(limits) {}

    std::shared_ptr<Tls> tls_;
    Limits limits_;
};

}  // namespace vozira_kelvo::infra::https
