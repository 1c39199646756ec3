/*
 * Turns a WebSocket URL into an open stream. The text is split into host, port and target, and an
 * unusable URL or a plain connection to another machine throws before a socket is opened. The
 * parts then overwrite those in the caller's limits, whose timeout and size cap pass through to
 * the TLS or plain opener.
 */
#include "workers/ostrel/ws/ws_connector.hpp"

#include <boost/asio/ip/address.hpp>

#include <stdexcept>

#include "shared/utils/ascii.hpp"

namespace ostrel::ws {

std::optional<WsUrl> parse_ws_url(std::string_view text) {
    WsUrl url;
    if (text.starts_with("wss://")) {
        url.secure = true;
        text.remove_prefix(6);
    } else if (text.starts_with("ws://")) {
        url.secure = false;
        text.remove_prefix(5);
    } else {
        return std::nullopt;
    }
    auto slash = text.find_first_of("/?");
    std::string_view authority = text.substr(0, slash);
    url.target = slash == std::string_view::npos ? "/" : std::string(text.substr(slash));
    if (url.target.front() == '?') url.target.insert(0, "/");
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    auto colon = authority.rfind(':');
    bool bracketed = authority.starts_with('[');
    // The last colon starts a port unless it lies inside an IPv6 literal: "[::1]:8080" has ']'
    // before it and gives 8080, while "[::1]" has ':' there and takes the scheme's default.
    if (colon != std::string_view::npos && (!bracketed || authority[colon - 1] == ']')) {
        url.port = std::string(authority.substr(colon + 1));
        authority = authority.substr(0, colon);
    } else {
        url.port = url.secure ? "443" : "80";
    }
    if (bracketed) authority = authority.substr(1, authority.size() - 2);
    url.host = std::string(authority);
    if (url.host.empty() || url.port.empty()) return std::nullopt;
    return url;
}

bool is_loopback(const std::string& host) {
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(host, ec);
    if (!ec) return address.is_loopback();
    return vozira_shared::utils::equals_ignoring_ascii_case(host, "localhost");
}

boost::asio::awaitable<std::unique_ptr<WsStream>> open_ws_stream(std::string_view text,
                                                                 std::shared_ptr<boost::asio::ssl::context> tls,
                                                                 WsStreamAddress limits) {
    auto url = parse_ws_url(text);
    if (!url) throw std::invalid_argument("not a WebSocket URL: " + std::string(text));
    // Credentials travel on these connections: in clear only where they never leave the machine.
    if (!tls && !is_loopback(url->host))
        throw std::invalid_argument("plain ws:// is not allowed for non-loopback host " + url->host);
    limits.host = std::move(url->host);
    limits.port = std::move(url->port);
    limits.target = std::move(url->target);
    // The presence of `tls`, not the scheme, picks the transport. The shared pointer stays in this
    // coroutine's frame until the opener finishes, so the reference remains valid.
    if (tls) co_return co_await open_tls_ws_stream(std::move(limits), *tls);
    co_return co_await open_plain_ws_stream(std::move(limits));
}

std::shared_ptr<boost::asio::ssl::context> tls_for_scheme(std::string_view url) {
    return url.starts_with("wss://") ? default_tls_context() : nullptr;
}

}  // namespace ostrel::ws
