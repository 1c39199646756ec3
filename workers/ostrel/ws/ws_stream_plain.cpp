// Opens the plain TCP kind of WsStream: Beast's WebSocket stream over TCP.
#include "workers/ostrel/ws/beast_ws_stream.hpp"

namespace ostrel::ws {

boost::asio::awaitable<std::unique_ptr<WsStream>> open_plain_ws_stream(WsStreamAddress address) {
    auto stream = std::make_unique<detail::BeastWsStream<detail::PlainLayer>>(
        co_await boost::asio::this_coro::executor);
    co_await detail::connect_tcp(*stream, address);
    co_await detail::handshake(*stream, address);
    co_return std::move(stream);
}

}  // namespace ostrel::ws
