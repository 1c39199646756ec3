#include "workers/ostrel/adapters/zelk/ws_session.hpp"

#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <string_view>

#include "shared/json/codec.hpp"
#include "shared/utils/clock.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/order_list.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/record_handlers.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/unconfirmed_orders.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/ws_conn_status.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/ws_ping.hpp"
#include "workers/ostrel/adapters/zelk/certs/pinning.hpp"
#include "workers/ostrel/adapters/zelk/state/enum_mappings_state.hpp"
#include "workers/ostrel/adapters/zelk/url_builder.hpp"
#include "workers/ostrel/adapters/zelk/ws_frames.hpp"
#include "workers/ostrel/config/app_config.hpp"
#include "workers/ostrel/config/environment_duration.hpp"
#include "workers/ostrel/state/ws_command_bus.hpp"
#include "workers/ostrel/state/ws_session_status.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace asio = boost::asio;
using vozira_shared::nats::BrokerSubjects;
using vozira_shared::nats::SubjectBuilder;
namespace wire = vozira_shared::nats::nats_payload::ostrel;

constexpr vozira_shared::utils::Logger session_log{"ostrel::adapters::zelk::ws"};

// Publishes `error` on the session's sys.error subject; `context` (a literal) names where
// it arose, in the worker's log only, when the publish fails.
void publish_ws_error(const EventPublisher& events, std::string error_subject, const ApiError& error,
                      std::string_view context) {
    events.publish(EventPublisher::topic(std::move(error_subject), "failed to publish ZELK WS error event", context),
                   vozira_shared::json::write_text(error));
}

// The WebSocket client's router error handler: the error goes to sys.error.
std::function<void(ApiError)> build_router_error_handler(EventPublisher events, std::string error_subject) {
    auto topic = EventPublisher::topic(std::move(error_subject), "failed to publish ZELK WS router error event");
    return [events = std::move(events), topic](ApiError error) {
        events.publish(topic, vozira_shared::json::write_text(error));
    };
}

bool code_is(const ApiError& error, std::initializer_list<std::string_view> codes) {
    for (auto code : codes) {
        if (error.error_code == code) return true;
    }
    return false;
}

// While the session lives its command channel is the process-wide one; it goes with it.
struct CommandSenderInstalled {
    explicit CommandSenderInstalled(ostrel::state::WsCommandSender sender) { ostrel::state::set_ws_command_sender(std::move(sender)); }
    ~CommandSenderInstalled() { ostrel::state::clear_ws_command_sender(); }
    CommandSenderInstalled(const CommandSenderInstalled&) = delete;
    CommandSenderInstalled& operator=(const CommandSenderInstalled&) = delete;
};

// The session's status reports, whoever makes them (the client, the router). The command
// bus learns from them whether the connection is authenticated: "connected" is reported
// only once the back-end accepted the session, and every other status means the
// connection is not (or no longer) usable for orders. Leaving "connected", the orders the
// back-end has not confirmed are reported first: the desktop pairs a failure with the
// error that came last. The last status is kept, so that the session's end is reported
// once. A connection's first authentication begins the back-end's order list; a second one
// while the list is gathered leaves no telling which answer ends it, so the list is dropped.
class SessionStatus {
public:
    using ErrorReport = std::function<void(const ApiError&, std::string_view context)>;

    SessionStatus(ConnStatusPublisher publish, std::shared_ptr<UnconfirmedOrders> unconfirmed,
                  std::shared_ptr<OrderList> order_list, ErrorReport report_error)
        : publish_(std::move(publish)), unconfirmed_(std::move(unconfirmed)), order_list_(std::move(order_list)),
          report_error_(std::move(report_error)) {}

    ConnStatusPublisher publisher() const {
        return [publish = publish_, last = last_, unconfirmed = unconfirmed_, order_list = order_list_](
                   ConnectionStatus status, std::optional<ConnectionReasonCode> reason) {
            ostrel::state::set_ws_session_authenticated(status == ConnectionStatus::connected);
            ostrel::state::set_ws_session_status({status, reason});
            auto before = last->exchange(status, std::memory_order_relaxed);
            const bool was_connected = before == ConnectionStatus::connected;
            if (status == ConnectionStatus::connected && !was_connected) {
                order_list->authenticated();
            } else if (status == ConnectionStatus::connected) {
                order_list->abandon();
            } else if (was_connected) {
                order_list->abandon();
                unconfirmed->connection_lost();
            }
            return publish(status, reason);
        };
    }

    // A session that ends on an error publishes it and is `failed` with `reason`, unless
    // its last report said so already (a refused authentication): the desktop pairs the
    // error with that one failure, and the footer never keeps "connected" for a session
    // that is gone.
    void end_with(const ApiError& error, std::string_view context, ConnectionReasonCode reason) const {
        unconfirmed_->connection_lost();
        report_error_(error, context);
        if (last_->load(std::memory_order_relaxed) != ConnectionStatus::failed) {
            (void)publisher()(ConnectionStatus::failed, reason);
        }
    }

private:
    ConnStatusPublisher publish_;
    std::shared_ptr<UnconfirmedOrders> unconfirmed_;
    std::shared_ptr<OrderList> order_list_;
    ErrorReport report_error_;
    std::shared_ptr<std::atomic<ConnectionStatus>> last_ =
        std::make_shared<std::atomic<ConnectionStatus>>(ConnectionStatus::connecting);
};

// The session's position packets, each of which first tells `order_list` that the list
// gathered before it is whole.
WsEventHandler ending_order_lists(std::shared_ptr<OrderList> order_list, WsEventHandler positions) {
    return [order_list = std::move(order_list), positions = std::move(positions)](const ZelkDocument& message) {
        order_list->positions();
        return positions(message);
    };
}

}  // namespace

ZelkSessionHooks ZelkSessionHooks::for_program() {
    ZelkSessionHooks hooks;
    hooks.tls_connector = [](const NetworkEndpoint& endpoint)
        -> asio::awaitable<Result<std::optional<ws::Connector>, ApiError>> {
        auto tls = co_await certs::ws_connector_for_endpoint(endpoint);
        if (!tls) co_return std::move(tls).error();
        if (!*tls) co_return std::optional<ws::Connector>();
        co_return std::optional<ws::Connector>(ws::Connector{std::move(**tls)});
    };
    hooks.reauth_attempt = [](const NetworkEndpoint& endpoint) -> ReauthAttempt {
        return [endpoint] { return reauthenticate_from_cache(endpoint); };
    };
    hooks.enum_mappings = state::get_enum_mappings;
    hooks.record_handlers = build_record_handlers;
    return hooks;
}

ZelkSessionSettings ZelkSessionSettings::from_environment() {
    ZelkSessionSettings settings;
    using config::milliseconds_from_environment;
    if (auto period = milliseconds_from_environment("VOZIRA_ZELK_WS_HEARTBEAT_MS")) settings.client.heartbeat_period = *period;
    if (auto delay = milliseconds_from_environment("VOZIRA_ZELK_WS_RECONNECT_MS")) settings.client.reconnect_delay = *delay;
    if (auto delay = milliseconds_from_environment("VOZIRA_ZELK_REAUTH_DELAY_MS")) settings.reauth.first_delay = *delay;
    return settings;
}

asio::awaitable<void> run_zelk_websocket(ZelkSessionStart start, ZelkSessionHooks hooks, ZelkSessionSettings settings) {
    auto url = build_zelk_ws_url(start.trade_endpoint, "/ws");
    session_log.info("starting ZELK websocket client", {{"ws_url", url}});
    auto config = config::AppConfig::create();
    if (!config) {
        session_log.warn("failed to load adapter config for ZELK websocket", {{"error", config.error().message}});
        co_return;
    }
    auto builder = SubjectBuilder::create("broker", config->ostrel, config->broker_instance);
    if (!builder) {
        session_log.warn("failed to build broker subjects for ZELK websocket", {{"error", builder.error().display_text()}});
        co_return;
    }
    const BrokerSubjects subjects(std::move(builder).value());

    EventPublisher events(nats_publish(start.client), start.publish_executor);
    auto report_error = [events, subject = subjects.ws_error_events()](const ApiError& error, std::string_view context) {
        publish_ws_error(events, subject, error, context);
    };
    auto unconfirmed = std::make_shared<UnconfirmedOrders>(
        [report_error](const ApiError& error) { report_error(error, "unconfirmed order"); });
    auto order_list = std::make_shared<OrderList>(
        [events, topic = EventPublisher::prompt_topic(subjects.trade_order_list_events(), "failed to publish ZELK order list")](
            OrderList::List list) { events.publish(topic, vozira_shared::json::write_text(list)); },
        vozira_shared::utils::now_millis);
    SessionStatus session_status(build_conn_status_publisher(events, subjects.ws_conn_status()), unconfirmed, order_list,
                                 report_error);
    auto status_publisher = session_status.publisher();
    auto ping_state = build_ping_state();
    auto executor = co_await asio::this_coro::executor;
    auto orders_seen = [unconfirmed, order_list](const wire::Order& order) {
        unconfirmed->confirmed(order);
        order_list->order(order);
    };
    RouterParts router_parts{status_publisher,
                             build_ping_handler(ping_state, events, subjects.ws_ping_stats()),
                             hooks.record_handlers ? hooks.record_handlers(events, subjects, orders_seen) : RecordHandlers{},
                             executor,
                             hooks.enum_mappings};
    if (auto& positions = router_parts.records.position) positions = ending_order_lists(order_list, std::move(positions));

    auto [commands, command_queue] = runtime::make_unbounded_channel<ws::WsCommand>(executor);
    CommandSenderInstalled installed(std::move(commands));

    auto token = std::make_shared<ZelkTokenState>(std::move(start.token));
    auto client =
        ws::WsClient::create(url)
            .with_settings(settings.client)
            .with_initial_text_builder([token]() -> std::optional<std::string> { return auth_frame(token->get()); })
            .with_ping_builder(build_ping_builder(ping_state, events, subjects.ws_ping_stats()))
            .with_message_router([ping_state, router = build_zelk_ws_handlers(std::move(router_parts))](ws::WsMessage message) {
                note_heard(*ping_state);
                return router(std::move(message));
            })
            .with_router_error_handler([order_list, report = build_router_error_handler(events, subjects.ws_error_events())](
                                           ApiError error) {
                order_list->abandon();
                report(std::move(error));
            })
            .with_auth_recoverable_error_predicate([](const ApiError& e) { return code_is(e, {"SOCKET0009"}); })
            .with_fatal_router_error_predicate(
                [](const ApiError& e) { return code_is(e, {"AU0110", "SOCKET0010", "SOCKET0003", "SOCKET0005"}); })
            .with_status_callback([status_publisher](ConnectionStatus status, std::optional<ConnectionReasonCode> reason) {
                (void)status_publisher(status, reason);
            })
            .with_receipted_command_written([unconfirmed](const ws::WsCommand& order) { unconfirmed->written(order.text); })
            .with_command_receiver(std::move(command_queue));
    if (hooks.reauth_attempt) {
        client = std::move(client).with_auth_recoverer(build_reauth_hook(
            hooks.reauth_attempt(start.trade_endpoint), settings.reauth,
            [report_error](const ApiError& error) { report_error(error, "re-login recovery"); }, token));
    }
    if (hooks.tls_connector) {
        auto connector = co_await hooks.tls_connector(start.trade_endpoint);
        if (!connector) {
            session_log.warn("failed to prepare ZELK pinned websocket TLS connector",
                             {{"code", connector.error().error_code}, {"message", connector.error().error_msg}});
            session_status.end_with(connector.error(), "ws tls bootstrap", ConnectionReasonCode::connect_error);
            co_return;
        }
        if (*connector) client = std::move(client).with_connector(std::move(**connector));
    }

    // The session never signals it: the next login cancels the task instead.
    [[maybe_unused]] auto [shutdown, shutdown_signal] = runtime::make_unbounded_channel<std::monostate>(executor);
    auto ended = co_await std::move(client).run(std::move(shutdown_signal));
    if (!ended) {
        // The back-end's fatal codes (AU0110, SOCKET0003, SOCKET0005, SOCKET0010) all
        // withdraw the session's authentication until the next login; the error event
        // carries the code itself.
        session_status.end_with(ended.error(), "ws client run", ConnectionReasonCode::auth_failed);
    }
}

}  // namespace ostrel::adapters::zelk
