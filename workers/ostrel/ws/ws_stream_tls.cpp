// Opens the TLS kind of WsStream: Beast's WebSocket stream over TLS over TCP.
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "workers/ostrel/ws/beast_ws_stream.hpp"

namespace ostrel::ws {

namespace asio = boost::asio;

asio::awaitable<std::unique_ptr<WsStream>> open_tls_ws_stream(WsStreamAddress address, asio::ssl::context& tls) {
    auto stream = std::make_unique<detail::BeastWsStream<detail::TlsLayer>>(
        co_await asio::this_coro::executor, tls);
    co_await detail::connect_tcp(*stream, address);
    auto& ssl = stream->ws().next_layer();
    // The name travels in the first handshake message, so it must be set before async_handshake.
    if (!SSL_set_tlsext_host_name(ssl.native_handle(), address.host.c_str())) {
        throw boost::system::system_error(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
    }
    // A trusted chain alone would let a certificate for another host through, so the name is
    // matched too. A mismatch ends the handshake only when the context's mode is verify_peer,
    // which an owner's own context has to set itself.
    ssl.set_verify_callback(asio::ssl::host_name_verification(address.host));
    co_await ssl.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
    co_await detail::handshake(*stream, address);
    co_return std::move(stream);
}

std::shared_ptr<asio::ssl::context> default_tls_context() {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    context->set_default_verify_paths();
    // A new context does not verify its peer, so loading the roots would by itself reject nothing.
    context->set_verify_mode(asio::ssl::verify_peer);
    return context;
}

}  // namespace ostrel::ws
