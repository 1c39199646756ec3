#pragma once
// The WsStream over a Beast WebSocket stream and the connection steps both kinds share.
// Each kind takes two units: one opens its streams (ws_stream_plain.cpp, ws_stream_tls.cpp)
// and one instantiates their reads and writes (ws_stream_plain_ops.cpp,
// ws_stream_tls_ops.cpp), so the halves of the heaviest templates compile side by side.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>

#include <utility>

#include "workers/ostrel/ws/ws_client.hpp"
#include "workers/ostrel/ws/ws_stream.hpp"

namespace ostrel::ws::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

using PlainLayer = beast::tcp_stream;
using TlsLayer = beast::ssl_stream<beast::tcp_stream>;

template <class NextLayer>
class BeastWsStream final : public WsStream {
public:
    template <class... Args>
    explicit BeastWsStream(Args&&... args) : ws_(std::forward<Args>(args)...) {}

    websocket::stream<NextLayer>& ws() { return ws_; }

    asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> read() override;
    WsMessage take_message(std::size_t size) override;
    asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> write_text(const std::string& text) override;
    asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> write_binary(const std::string& bytes) override;
    asio::awaitable<std::tuple<boost::system::error_code>> ping(std::string_view payload) override;
    std::optional<std::string> close_reason() const override;
    void on_control(ControlHandler handler) override;
    void close() override;

private:
    websocket::stream<NextLayer> ws_;
    beast::flat_buffer buffer_;
};

// Each kind's operations are instantiated by its `_ops` unit alone.
extern template class BeastWsStream<PlainLayer>;
extern template class BeastWsStream<TlsLayer>;

template <class NextLayer>
asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> BeastWsStream<NextLayer>::read() {
    return ws_.async_read(buffer_, asio::as_tuple(asio::use_awaitable));
}

template <class NextLayer>
WsMessage BeastWsStream<NextLayer>::take_message(std::size_t size) {
    WsMessage message{ws_.got_text() ? WsMessage::Kind::text : WsMessage::Kind::binary,
                      beast::buffers_to_string(buffer_.data())};
    buffer_.consume(size);
    return message;
}

template <class NextLayer>
asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> BeastWsStream<NextLayer>::write_text(
    const std::string& text) {
    ws_.text(true);
    return ws_.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
}

template <class NextLayer>
asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> BeastWsStream<NextLayer>::write_binary(
    const std::string& bytes) {
    ws_.binary(true);
    return ws_.async_write(asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
}

template <class NextLayer>
asio::awaitable<std::tuple<boost::system::error_code>> BeastWsStream<NextLayer>::ping(std::string_view payload) {
    return ws_.async_ping(websocket::ping_data(payload.data(), payload.size()), asio::as_tuple(asio::use_awaitable));
}

template <class NextLayer>
std::optional<std::string> BeastWsStream<NextLayer>::close_reason() const {
    const auto& reason = ws_.reason();
    if (reason.code == websocket::close_code::none) return std::nullopt;
    return std::string(reason.reason.data(), reason.reason.size());
}

template <class NextLayer>
void BeastWsStream<NextLayer>::on_control(ControlHandler handler) {
    ws_.control_callback([handler = std::move(handler)](websocket::frame_type kind, beast::string_view payload) {
        auto message_kind = kind == websocket::frame_type::ping   ? WsMessage::Kind::ping
                            : kind == websocket::frame_type::pong ? WsMessage::Kind::pong
                                                                  : WsMessage::Kind::close;
        handler({message_kind, std::string(payload)});
    });
}

template <class NextLayer>
void BeastWsStream<NextLayer>::close() {
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
}

// The TCP connection of `stream`, under the address's connect time-out, which then keeps
// running for the handshakes that follow.
template <class Stream>
asio::awaitable<void> connect_tcp(Stream& stream, const WsStreamAddress& address) {
    asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
    auto endpoints = co_await resolver.async_resolve(address.host, address.port, asio::use_awaitable);
    auto& tcp = beast::get_lowest_layer(stream.ws());
    tcp.expires_after(address.connect_timeout);
    co_await tcp.async_connect(endpoints, asio::use_awaitable);
}

// The WebSocket handshake over a connected stream; then no time-out is left running.
template <class Stream>
asio::awaitable<void> handshake(Stream& stream, const WsStreamAddress& address) {
    auto& ws = stream.ws();
    // Commands are small and each is wanted at the back-end at once: Nagle's wait for the
    // acknowledgement of the segment before would hold an order behind the last one.
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws).socket().set_option(asio::ip::tcp::no_delay(true), ignored);
    ws.read_message_max(address.max_message_size);
    const std::string host = address.host + ":" + address.port;  // lives until the handshake is done
    co_await ws.async_handshake(host, address.target, asio::use_awaitable);
    beast::get_lowest_layer(ws).expires_never();
}

}  // namespace ostrel::ws::detail
