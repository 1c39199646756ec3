#pragma once
// One open WebSocket stream of the client, over plain TCP or over TLS, behind one interface:
// Beast's stream templates are instantiated once per kind, each in its own translation unit
// (ws_stream_plain.cpp, ws_stream_tls.cpp), and the client's own unit includes none of them.
// Each operation hands back Beast's own awaitable, so a message costs no extra coroutine.
//
//   auto stream = co_await open_tls_ws_stream(address, *tls_context);
//   auto [ec, n] = co_await stream->read();
//   if (!ec) handle(stream->take_message(n));

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace boost::asio::ssl {
class context;
}

namespace ostrel::ws {

struct WsMessage;  // ws_client.hpp

// Where a stream connects and what it accepts.
struct WsStreamAddress {
    std::string host;
    std::string port;
    std::string target;
    // The longest the TCP, TLS and WebSocket handshakes may take together.
    std::chrono::milliseconds connect_timeout;
    // A larger received message fails the read with Beast's message_too_big.
    std::size_t max_message_size;
};

class WsStream {
public:
    using ControlHandler = std::function<void(WsMessage)>;

    virtual ~WsStream() = default;

    // Reads the next data message; its size, or the error that ended the stream.
    virtual boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> read() = 0;
    // The message just read, taken out of the stream's buffer.
    virtual WsMessage take_message(std::size_t size) = 0;
    // Writes `text` as one text message; it must live until the write is over.
    virtual boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> write_text(
        const std::string& text) = 0;
    // Writes `bytes` as one binary message; they must live until the write is over.
    virtual boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> write_binary(
        const std::string& bytes) = 0;
    // A Ping control frame carrying `payload` (at most 125 bytes).
    virtual boost::asio::awaitable<std::tuple<boost::system::error_code>> ping(std::string_view payload) = 0;
    // After a read ended because the peer closed: the reason text of its Close frame, or
    // nothing when that frame carried no status code.
    virtual std::optional<std::string> close_reason() const = 0;
    // Pings are answered by the stream itself; every control frame read is also handed here.
    virtual void on_control(ControlHandler handler) = 0;
    // Closes the socket: the operations under way end with an error.
    virtual void close() = 0;
};

// Connects, with Nagle's wait off, and makes the WebSocket handshake; throws the failure.
boost::asio::awaitable<std::unique_ptr<WsStream>> open_plain_ws_stream(WsStreamAddress address);
// The same over TLS with the configuration `tls`, the host name sent and checked.
boost::asio::awaitable<std::unique_ptr<WsStream>> open_tls_ws_stream(WsStreamAddress address,
                                                                     boost::asio::ssl::context& tls);

// A TLS client configuration that checks the peer against the system's trusted roots.
std::shared_ptr<boost::asio::ssl::context> default_tls_context();

}  // namespace ostrel::ws
