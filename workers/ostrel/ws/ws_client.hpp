#pragma once
// WsClient keeps one WebSocket connection to a broker's streaming endpoint alive: it
// connects, sends the owner's initial text, a heartbeat and queued commands, hands every
// received message to the owner's router, and after any failure reports it, pauses and
// connects again, until its shutdown signal fires or the router reports a fatal error.
// Everything broker-specific comes from the owner's hooks. It never reports `connected`:
// the owner does, once its session is authenticated. Commands still queued when a
// connection ends are dropped at once, never sent on the next one; a command's receipt
// learns only of a frame written whole. A write that does not finish within a heartbeat
// period ends the connection, so a peer that stops reading is noticed within the
// heartbeat's own bound and never holds the heartbeat up.
//
//   auto [commands, queue] = runtime::make_unbounded_channel<WsCommand>(executor);
//   auto client = WsClient::create(url).with_message_router(route).with_command_receiver(std::move(queue));
//   co_await std::move(client).run(std::move(shutdown));  // on a strand

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/connection.hpp"
#include "workers/ostrel/result.hpp"
#include "workers/ostrel/runtime/unbounded_channel.hpp"
#include "workers/ostrel/ws/ws_command.hpp"

namespace boost::asio::ssl {
class context;
}

namespace ostrel::ws {

using vozira_shared::error::ApiError;
using vozira_shared::nats::nats_payload::ostrel::ConnectionReasonCode;
using vozira_shared::nats::nats_payload::ostrel::ConnectionStatus;

// How a connection is opened: plain TCP, or TLS with the owner's client configuration
// (certificate pinning, say).
struct Connector {
    std::shared_ptr<boost::asio::ssl::context> tls;  // none: plain TCP
};

// One message of the WebSocket layer.
struct WsMessage {
    enum class Kind { text, binary, ping, pong, close };
    Kind kind;
    std::string data;
};

// The shutdown signal: it fires when its owner sends on it or drops its sender.
using ShutdownSender = runtime::UnboundedSender<std::monostate>;
using ShutdownReceiver = runtime::UnboundedReceiver<std::monostate>;

using CommandReceiver = runtime::UnboundedReceiver<WsCommand>;

struct WsClientHooks {
    std::function<std::optional<std::string>()> initial_text_builder;
    // The heartbeat's text; nothing when the owner takes the connection for lost (its
    // peer stopped answering), which ends it with `ping_timeout`.
    std::function<std::optional<std::string>()> ping_builder;
    // Takes the message: a router may keep its text instead of copying it.
    std::function<Result<std::monostate, ApiError>(WsMessage)> message_router;
    std::function<void(ConnectionStatus, std::optional<ConnectionReasonCode>)> status_callback;
    std::function<void(ApiError)> router_error_handler;
    std::function<bool(const ApiError&)> auth_recoverable_error_predicate;
    std::function<bool(const ApiError&)> fatal_router_error_predicate;
    std::function<boost::asio::awaitable<Result<std::monostate, ApiError>>()> auth_recoverer;
    std::function<boost::asio::awaitable<Result<std::optional<Connector>, ApiError>>()> tls_recoverer;
    // Told, on the client's strand, of each command with a receipt once its frame was
    // written whole, before its receipt: what the owner keeps of it then is in place
    // before the connection can end.
    std::function<void(const WsCommand&)> receipted_command_written;
};

// Timings and limits; the defaults are the client's own, tests shorten them.
struct WsClientSettings {
    std::chrono::milliseconds reconnect_delay{std::chrono::seconds(5)};
    // Also the longest a write may take: one that takes longer ends the connection.
    std::chrono::milliseconds heartbeat_period{std::chrono::seconds(10)};
    // The longest a connection attempt (TCP, TLS and WebSocket handshakes) may take.
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
    // A larger received message ends the connection as a receive error.
    std::size_t max_message_size = 16 * 1024 * 1024;
};

class WsClient {
public:
    static WsClient create(std::string url);

    WsClient with_initial_text(std::string text) &&;
    WsClient with_initial_text_builder(decltype(WsClientHooks::initial_text_builder) hook) &&;
    WsClient with_ping_builder(decltype(WsClientHooks::ping_builder) hook) &&;
    WsClient with_message_router(decltype(WsClientHooks::message_router) hook) &&;
    WsClient with_router_error_handler(decltype(WsClientHooks::router_error_handler) hook) &&;
    WsClient with_auth_recoverable_error_predicate(decltype(WsClientHooks::auth_recoverable_error_predicate) hook) &&;
    WsClient with_fatal_router_error_predicate(decltype(WsClientHooks::fatal_router_error_predicate) hook) &&;
    WsClient with_auth_recoverer(decltype(WsClientHooks::auth_recoverer) hook) &&;
    WsClient with_status_callback(decltype(WsClientHooks::status_callback) hook) &&;
    WsClient with_tls_recoverer(decltype(WsClientHooks::tls_recoverer) hook) &&;
    WsClient with_receipted_command_written(decltype(WsClientHooks::receipted_command_written) hook) &&;
    WsClient with_command_receiver(CommandReceiver receiver) &&;
    WsClient with_connector(Connector connector) &&;
    WsClient with_reconnect_delay(std::chrono::milliseconds delay) &&;
    WsClient with_settings(WsClientSettings settings) &&;

    // Runs until the shutdown signal (success), a fatal router error, an auth-recoverable
    // one without a recoverer, or a failed re-authentication (that error). Run it on a
    // strand: the client's own tasks share the executor it runs on.
    boost::asio::awaitable<Result<std::monostate, ApiError>> run(ShutdownReceiver shutdown) &&;

private:
    explicit WsClient(std::string url) : url_(std::move(url)) {}

    std::string url_;
    std::optional<std::string> initial_text_;
    WsClientHooks hooks_;
    std::optional<CommandReceiver> commands_;
    std::optional<Connector> connector_;
    WsClientSettings settings_;

    friend class ClientRun;
};

// The text with the values of members whose names contain "token" or "password" (any
// case) replaced by "***", for log lines; a text that is not JSON is not shown at all.
std::string redact_secrets(std::string_view text);

}  // namespace ostrel::ws
