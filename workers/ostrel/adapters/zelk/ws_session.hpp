#pragma once
// The Zelk WebSocket session: the worker's one live connection to the back-end's stream,
// started by every successful login. It prepares what the reconnecting WebSocket client
// needs (subjects, the ordered event publisher, status and ping statistics, the router,
// the authentication frame from the current token, re-authentication, the command channel
// that request handlers reach through the command bus) and runs the client until it stops
// or the session's task is cancelled by the next login.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>

#include "shared/nats/nats_client/client.hpp"
#include "shared/nats/nats_payload/ostrel/auth.hpp"
#include "shared/nats/subjects_builder/ostrel_subjects.hpp"
#include "workers/ostrel/adapters/event_publisher.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/pushed_events.hpp"
#include "workers/ostrel/adapters/zelk/ws_reauth.hpp"
#include "workers/ostrel/adapters/zelk/ws_router.hpp"
#include "workers/ostrel/ws/ws_client.hpp"

namespace ostrel::adapters::zelk {

using vozira_shared::nats::nats_payload::ostrel::NetworkEndpoint;

// What a login hands the session.
struct ZelkSessionStart {
    vozira_shared::nats::NatsClient client;
    std::string token;
    NetworkEndpoint trade_endpoint;
    // Runs the session's publishing task (not the session's own thread).
    boost::asio::any_io_executor publish_executor;
};

// The session's dealings with the rest of the adapter.
struct ZelkSessionHooks {
    // The TLS set-up for the endpoint (its pinned certificate); none: ordinary TLS for a
    // secure URL, plain TCP (loopback only) otherwise. An error ends the session.
    std::function<boost::asio::awaitable<Result<std::optional<ws::Connector>, ApiError>>(const NetworkEndpoint&)>
        tls_connector;
    // One re-authentication attempt against the endpoint.
    std::function<ReauthAttempt(const NetworkEndpoint&)> reauth_attempt;
    // The handlers of pushed records, publishing through the session's publisher and
    // telling the session of each order record.
    std::function<RecordHandlers(const EventPublisher&, const vozira_shared::nats::BrokerSubjects&, OrderObserver)>
        record_handlers;
    decltype(RouterParts::enum_mappings) enum_mappings;

    // The program's own: the pinned TLS set-up, re-authentication from the remembered
    // login, the worker's enumeration mappings and the pushed-record handlers.
    static ZelkSessionHooks for_program();
};

struct ZelkSessionSettings {
    ws::WsClientSettings client;
    ReauthSettings reauth;

    // The defaults, with the heartbeat, reconnect and re-authentication pauses shortened
    // by VOZIRA_ZELK_WS_HEARTBEAT_MS, VOZIRA_ZELK_WS_RECONNECT_MS and
    // VOZIRA_ZELK_REAUTH_DELAY_MS when set (for tests).
    static ZelkSessionSettings from_environment();
};

// Runs one session to its end, on one thread (or a strand). A session that ends on an
// error publishes it and then "failed". Cancelling the task (terminal cancellation) ends
// it at whatever it waits for, with no further status report; the orders it wrote that
// the back-end had not confirmed are still reported.
boost::asio::awaitable<void> run_zelk_websocket(ZelkSessionStart start, ZelkSessionHooks hooks,
                                                ZelkSessionSettings settings);

}  // namespace ostrel::adapters::zelk
