#pragma once
// Opening one WebSocket connection from its URL, for every client of the worker: the URL's
// parts, TLS checked against the system's trusted roots (or the owner's configuration)
// with the host name sent and verified, and plain TCP only to this machine, refused before
// any connection is tried.

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "workers/ostrel/ws/ws_stream.hpp"

namespace ostrel::ws {

struct WsUrl {
    bool secure;  // "wss://"
    std::string host;
    std::string port;
    std::string target;  // the path and query, "/" at least
};

// A "ws://" or "wss://" URL's parts; nothing for any other text or one with user info.
std::optional<WsUrl> parse_ws_url(std::string_view text);

// An address of this machine: 127.0.0.0/8, ::1 or "localhost".
bool is_loopback(const std::string& host);

// Opens `url` over TLS with `tls`, or over plain TCP when `tls` is none, within the limits
// of `limits` (its host, port and target are taken from the URL). Throws the failure:
// `std::invalid_argument` for a URL that cannot be used (not a WebSocket URL, plain TCP to
// another machine), before any connection; `boost::system::system_error` for the rest.
boost::asio::awaitable<std::unique_ptr<WsStream>> open_ws_stream(std::string_view url,
                                                                 std::shared_ptr<boost::asio::ssl::context> tls,
                                                                 WsStreamAddress limits);

// The TLS configuration a URL asks for on its own: the system's trusted roots for
// "wss://", none for "ws://" (and for what is not a WebSocket URL).
std::shared_ptr<boost::asio::ssl::context> tls_for_scheme(std::string_view url);

}  // namespace ostrel::ws
