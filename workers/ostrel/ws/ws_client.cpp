#include "workers/ostrel/ws/ws_client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include <array>
#include <deque>
#include <exception>
#include <limits>
#include <random>

#include "shared/json/codec.hpp"
#include "shared/utils/ascii.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/ws/ws_connector.hpp"
#include "workers/ostrel/ws/ws_stream.hpp"

namespace ostrel::ws {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace json = vozira_shared::json;
using namespace asio::experimental::awaitable_operators;
using vozira_shared::utils::log;
using vozira_shared::utils::LogLevel;

constexpr std::string_view log_target = "ostrel::ws_client";
constexpr vozira_shared::error::ErrorCode connect_error_code = "WS0001";
constexpr vozira_shared::error::ErrorCode send_error_code = "WS0002";
constexpr std::size_t event_capacity = 64;

// Logs a text the client sends, its secrets redacted. The redaction reads and writes the
// whole text, so it is done only when the record will be written: an order must not wait
// for a debug line nobody reads.
void log_sent_text(LogLevel level, std::string_view message, std::string_view field, std::string_view text) {
    if (vozira_shared::utils::log_enabled(level, log_target)) log(level, log_target, message, {{field, redact_secrets(text)}});
}

std::string seconds_text(std::chrono::milliseconds delay) {
    if (delay.count() % 1000 == 0) return std::to_string(delay.count() / 1000) + "s";
    return std::to_string(delay.count()) + "ms";
}

// One received item or tick, from the connection's reader and heartbeat tasks; or the
// failure of a message the reader routed itself.
struct Event {
    enum class Kind { message, read_error, peer_closed, tick, route_failed };
    Kind kind;
    WsMessage message{WsMessage::Kind::text, {}};
    boost::system::error_code error;
    std::optional<ApiError> route_error;
    std::exception_ptr route_exception;

    static Event of(WsMessage message) { return Event{Kind::message, std::move(message), {}, {}, {}}; }
    static Event tick() { return Event{Kind::tick, {WsMessage::Kind::text, {}}, {}, {}, {}}; }
    static Event end(Kind kind, boost::system::error_code error) {
        return Event{kind, {WsMessage::Kind::text, {}}, error, {}, {}};
    }
    static Event failed_route(std::optional<ApiError> error, std::exception_ptr exception) {
        return Event{Kind::route_failed, {WsMessage::Kind::text, {}}, {}, std::move(error), std::move(exception)};
    }
};

using MessageRouter = decltype(WsClientHooks::message_router);

// The events of one connection, in order. Used only on the client's strand, so a wait
// and a push never interleave. Waiting takes nothing: a wait abandoned for another
// source loses no event.
class EventQueue {
public:
    explicit EventQueue(asio::any_io_executor executor) : ready_(executor), room_(executor) {}

    void push(Event event) {
        if (closed_) return;
        items_.push_back(std::move(event));
        if (waiting_for_event_) ready_.cancel();  // a timer's cancel takes the scheduler's lock
    }

    // Waits for room first: a flooding peer is read no faster than its messages are
    // routed. False once the queue is closed.
    asio::awaitable<bool> push_when_room(Event event) {
        while (!closed_ && items_.size() >= event_capacity) co_await sleep_on(room_, waiting_for_room_);
        if (closed_) co_return false;
        push(std::move(event));
        co_return true;
    }

    // Until an event is queued (or the queue closed). Abandoned (a race lost), it returns
    // rather than await again, which would throw.
    asio::awaitable<void> wait() {
        while (!closed_ && items_.empty()) {
            auto cancellation = co_await asio::this_coro::cancellation_state;
            if (cancellation.cancelled() != asio::cancellation_type::none) co_return;
            co_await sleep_on(ready_, waiting_for_event_);
        }
    }

    bool has_events() const { return !items_.empty(); }
    bool has_room() const { return items_.size() < event_capacity; }

    std::optional<Event> pop() {
        if (items_.empty()) return std::nullopt;
        Event event = std::move(items_.front());
        items_.pop_front();
        if (waiting_for_room_) room_.cancel();
        return event;
    }

    void close() {
        closed_ = true;
        ready_.cancel();
        room_.cancel();
    }

private:
    // Until the timer is cancelled: the strand's own wake-up.
    static asio::awaitable<void> sleep_on(asio::steady_timer& timer, bool& waiting) {
        timer.expires_at(asio::steady_timer::time_point::max());
        waiting = true;
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        waiting = false;
    }

    std::deque<Event> items_;
    bool closed_ = false;
    bool waiting_for_event_ = false;
    bool waiting_for_room_ = false;
    asio::steady_timer ready_;
    asio::steady_timer room_;
};

// One open connection: its socket, the events its tasks produce and its heartbeat timer.
// Held until the pause after its failure is over, then released.
struct Connection {
    Connection(asio::any_io_executor executor, std::unique_ptr<WsStream> stream)
        : stream(std::move(stream)), events(executor), heartbeat(executor), write_deadline(executor) {}
    ~Connection() { close(); }

    void close() {
        heartbeat.cancel();
        write_deadline.cancel();
        events.close();
        stream->close();
    }

    std::unique_ptr<WsStream> stream;
    EventQueue events;
    asio::steady_timer heartbeat;
    // Armed while a write is under way: a write that outlasts it closes the socket.
    asio::steady_timer write_deadline;
    std::uint64_t writes_started = 0;
    std::uint64_t writes_finished = 0;
    bool write_timed_out = false;
    // The owner's router while the connection is served; none once serving has ended.
    const MessageRouter* router = nullptr;
    // Whether the reader routes messages itself: not while the failure of one it routed
    // waits for the serving task, which alone decides what follows.
    bool reader_routes = true;
};

// Set while a connection is served: its reader may route what it reads.
class Serving {
public:
    Serving(Connection& c, const MessageRouter& router) : c_(c) {
        if (router) c_.router = &router;
    }
    ~Serving() { c_.router = nullptr; }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

private:
    Connection& c_;
};

// Routes the message on the reader's turn when nothing read before it still waits in the
// queue, so a stream of messages costs no hand-over to the serving task; says whether it
// did. A failure goes to the serving task, and the reader queues what follows until that
// task has dealt with it.
bool routed_by_reader(Connection& c, WsMessage& message) {
    if (!c.router || !c.reader_routes || c.events.has_events()) return false;
    try {
        auto routed = (*c.router)(std::move(message));
        if (routed) return true;
        c.reader_routes = false;
        c.events.push(Event::failed_route(std::move(routed).error(), nullptr));
    } catch (...) {
        c.reader_routes = false;
        c.events.push(Event::failed_route(std::nullopt, std::current_exception()));
    }
    return true;
}

asio::awaitable<void> read_loop(std::shared_ptr<Connection> c, std::size_t max_message_size) {
    for (;;) {
        auto [ec, n] = co_await c->stream->read();
        if (ec) {
            if (ec == websocket::error::message_too_big) {
                log(LogLevel::warn, log_target, "websocket message larger than the limit; connection dropped",
                    {{"limit", std::to_string(max_message_size)}});
            }
            auto kind = ec == websocket::error::closed ? Event::Kind::peer_closed : Event::Kind::read_error;
            c->events.push(Event::end(kind, ec));
            co_return;
        }
        auto message = c->stream->take_message(n);
        if (routed_by_reader(*c, message)) continue;
        auto event = Event::of(std::move(message));
        if (c->events.has_room()) {
            c->events.push(std::move(event));
        } else if (!co_await c->events.push_when_room(std::move(event))) {
            co_return;
        }
    }
}

// A fixed-rate tick whose first one falls due at once.
asio::awaitable<void> heartbeat_loop(std::shared_ptr<Connection> c, std::chrono::milliseconds period) {
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        c->heartbeat.expires_at(next);
        auto [ec] = co_await c->heartbeat.async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;
        c->events.push(Event::tick());
        next += period;
    }
}

// Connections the peer ended (a close, or silence) rather than a failure of ours.
bool lost_by_peer(ConnectionReasonCode reason) {
    return reason == ConnectionReasonCode::peer_closed || reason == ConnectionReasonCode::ping_timeout;
}

std::uint32_t raised(std::uint32_t attempts) {
    return attempts == std::numeric_limits<std::uint32_t>::max() ? attempts : attempts + 1;
}

}  // namespace

// How one connection ended, and what the run does next.
struct SessionEnd {
    enum class Kind { shutdown, back_off, reauthenticated, stop };
    Kind kind;
    std::optional<ConnectionReasonCode> reason;
    std::optional<ApiError> error;
};

class ClientRun {
public:
    ClientRun(WsClient client, ShutdownReceiver shutdown)
        : client_(std::move(client)), shutdown_(std::move(shutdown)), commands_(std::move(client_.commands_)) {}
    ~ClientRun() { release(held_); }
    ClientRun(const ClientRun&) = delete;
    ClientRun& operator=(const ClientRun&) = delete;

    asio::awaitable<Result<std::monostate, ApiError>> run() {
        std::uint32_t attempts = 0;
        auto& held = held_;
        for (;;) {
            report(attempts > 0 ? ConnectionStatus::reconnecting : ConnectionStatus::connecting, std::nullopt);
            auto opened = co_await open();
            if (!opened) {
                if (!client_.connector_ && client_.hooks_.tls_recoverer) {
                    auto recovered = co_await client_.hooks_.tls_recoverer();
                    if (recovered && *recovered) {
                        client_.connector_ = **recovered;
                        log(LogLevel::info, log_target,
                            "websocket connect failed; downloaded ZELK bootstrap certificate and retrying with pinned TLS");
                        continue;
                    }
                    if (!recovered) {
                        log(LogLevel::warn, log_target, "websocket bootstrap certificate recovery failed",
                            {{"error", recovered.error().display_text()}});
                    }
                }
                attempts = raised(attempts);
                log(LogLevel::info, log_target,
                    "(stub) websocket connect failed (attempt " + std::to_string(attempts) + "), will retry in " +
                        seconds_text(client_.settings_.reconnect_delay) + ": " + opened.error().display_text());
                report(ConnectionStatus::failed, ConnectionReasonCode::connect_error);
            } else {
                held = std::move(opened).value();
                attempts = 0;
                log(LogLevel::info, log_target, "starting websocket heartbeat loop");
                auto end = co_await serve(held);
                switch (end.kind) {
                    case SessionEnd::Kind::shutdown: co_return std::monostate{};
                    case SessionEnd::Kind::stop: co_return std::move(*end.error);
                    case SessionEnd::Kind::reauthenticated:
                        report(ConnectionStatus::reconnecting, ConnectionReasonCode::auth_failed);
                        break;
                    case SessionEnd::Kind::back_off:
                        report(lost_by_peer(*end.reason) ? ConnectionStatus::disconnected : ConnectionStatus::failed,
                               end.reason);
                        attempts = raised(attempts);
                        break;
                }
                // After the report, which stops the owner queueing for this connection.
                drop_stale_commands();
                if (end.kind == SessionEnd::Kind::reauthenticated) {
                    if (co_await back_off()) co_return std::monostate{};
                    attempts = raised(attempts);
                    release(held);
                    continue;
                }
            }
            if (co_await back_off()) co_return std::monostate{};
            release(held);
        }
    }

private:
    static void release(std::shared_ptr<Connection>& connection) {
        if (connection) connection->close();  // ends its reader and heartbeat tasks
        connection.reset();
    }

    void report(ConnectionStatus status, std::optional<ConnectionReasonCode> reason) const {
        if (client_.hooks_.status_callback) client_.hooks_.status_callback(status, reason);
    }

    // Waits that lose a race return quietly, and so do they when the run itself is
    // cancelled: after a race, the run's own cancellation ends it.
    static asio::awaitable<void> throw_if_cancelled() {
        auto cancellation = co_await asio::this_coro::cancellation_state;
        if (cancellation.cancelled() != asio::cancellation_type::none) {
            throw boost::system::system_error(asio::error::operation_aborted);
        }
    }

    // Waits the reconnect delay; true when the shutdown signal came first.
    asio::awaitable<bool> back_off() {
        asio::steady_timer pause(co_await asio::this_coro::executor, client_.settings_.reconnect_delay);
        auto first = co_await (shutdown_.wait() || pause.async_wait(asio::use_awaitable));
        co_await throw_if_cancelled();
        if (first.index() == 0) {
            log(LogLevel::info, log_target, "(stub) websocket shutdown during reconnect backoff, aborting");
            co_return true;
        }
        co_return false;
    }

    asio::awaitable<Result<std::shared_ptr<Connection>, ApiError>> open() {
        std::string failure;
        try {
            co_return co_await open_or_throw();
        } catch (const boost::system::system_error& e) {
            failure = e.what();
        } catch (const std::invalid_argument& e) {
            failure = e.what();
        }
        // The owner's cancellation of the run is no failed attempt: the run goes on unwinding.
        auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) throw boost::system::system_error(asio::error::operation_aborted);
        co_return vozira_shared::error::into_api_error(connect_error_code, std::move(failure));
    }

    asio::awaitable<std::shared_ptr<Connection>> open_or_throw() {
        // TLS unless the owner's connector says plain TCP.
        auto tls = client_.connector_ ? client_.connector_->tls : tls_for_scheme(client_.url_);
        WsStreamAddress limits{{}, {}, {}, client_.settings_.connect_timeout, client_.settings_.max_message_size};
        auto stream = co_await open_ws_stream(client_.url_, std::move(tls), std::move(limits));
        auto c = std::make_shared<Connection>(co_await asio::this_coro::executor, std::move(stream));
        // The router sees control frames as messages.
        c->stream->on_control([raw = c.get()](WsMessage message) { raw->events.push(Event::of(std::move(message))); });
        log(LogLevel::info, log_target, "websocket connected to " + client_.url_);
        co_return c;
    }

    // Writes the text within the heartbeat period. A peer that stops reading fills the
    // socket and the write waits: the connection is closed then, and the frame counts as
    // not sent (what reached the socket is no whole frame).
    asio::awaitable<boost::system::error_code> send_text(Connection& c, const std::string& text) {
        auto write = ++c.writes_started;
        c.write_deadline.expires_after(client_.settings_.heartbeat_period);
        c.write_deadline.async_wait([&c, write](boost::system::error_code ec) {
            // Not when the write finished (or the connection closed) first, even if the
            // expiry was already on its way.
            if (ec || c.writes_finished >= write) return;
            c.write_timed_out = true;
            c.close();
        });
        auto [ec, n] = co_await c.stream->write_text(text);
        c.writes_finished = write;
        c.write_deadline.cancel();
        if (c.write_timed_out) co_return beast::error::timeout;
        co_return ec;
    }

    // Converts a send failure under WS0002 (logged) and ends the session for a back-off.
    SessionEnd send_failed(boost::system::error_code ec, ConnectionReasonCode reason) const {
        vozira_shared::error::into_api_error(send_error_code, ec);
        return SessionEnd{SessionEnd::Kind::back_off, reason, std::nullopt};
    }

    // A send that finds the stream closed lost a race with the reader, which closed it (an
    // oversized or broken message, the peer's close) and queues why: that is the session's
    // reason, not the send. The events before it are dropped with the connection.
    asio::awaitable<SessionEnd> send_failed(Connection& c, boost::system::error_code ec, ConnectionReasonCode reason) {
        auto end = send_failed(ec, reason);
        if (c.write_timed_out) {
            log(LogLevel::warn, log_target, "websocket write did not finish within the heartbeat period; connection dropped");
            co_return end;
        }
        if (ec != websocket::error::closed && ec != asio::error::operation_aborted) co_return end;
        for (;;) {
            if (!c.events.has_events() && (co_await (shutdown_.wait() || c.events.wait())).index() == 0) co_return end;
            auto event = c.events.pop();
            if (!event) co_return end;
            if (event->kind == Event::Kind::read_error || event->kind == Event::Kind::peer_closed) {
                end.reason = event->kind == Event::Kind::read_error ? ConnectionReasonCode::receive_error
                                                                    : ConnectionReasonCode::peer_closed;
                co_return end;
            }
        }
    }

    asio::awaitable<SessionEnd> serve(std::shared_ptr<Connection> c) {
        if (served_before_) drop_stale_commands();  // the first connection's were queued for it
        served_before_ = true;
        std::optional<std::string> initial;
        if (client_.hooks_.initial_text_builder) initial = client_.hooks_.initial_text_builder();
        if (!initial) initial = client_.initial_text_;
        if (initial) {
            log_sent_text(LogLevel::info, "sending websocket initial text message", "text", *initial);
            if (auto ec = co_await send_text(*c, *initial)) co_return send_failed(ec, ConnectionReasonCode::initial_send_error);
            log(LogLevel::debug, log_target, "websocket initial text message sent successfully");
        }
        auto executor = co_await asio::this_coro::executor;
        Serving serving(*c, client_.hooks_.message_router);
        asio::co_spawn(executor, read_loop(c, client_.settings_.max_message_size), asio::detached);
        asio::co_spawn(executor, heartbeat_loop(c, client_.settings_.heartbeat_period), asio::detached);
        for (;;) {
            auto ready = ready_source(*c);
            if (!ready) {
                // One turn of the executor first: under a stream of messages the reader has
                // usually queued the next one by then, and a turn costs far less than a race.
                co_await asio::post(executor, asio::use_awaitable);
                ready = ready_source(*c);
            }
            auto next = ready ? *ready : co_await next_source(*c);
            if (next == Source::shutdown) {
                log(LogLevel::info, log_target, "(stub) websocket received shutdown signal, closing connection");
                log(LogLevel::info, log_target, "(stub) websocket connection closed");
                report(ConnectionStatus::disconnected, ConnectionReasonCode::local_shutdown);
                co_return SessionEnd{SessionEnd::Kind::shutdown, std::nullopt, std::nullopt};
            }
            std::optional<SessionEnd> end;
            if (next == Source::event) {
                auto event = c->events.pop();
                bool routed = event && event->kind == Event::Kind::message && client_.hooks_.message_router;
                if (!routed) {
                    if (event) end = co_await on_event(*c, std::move(*event));
                } else if (auto result = client_.hooks_.message_router(std::move(event->message)); !result) {
                    end = co_await on_failed_route(*c, std::move(result).error());
                }
            } else if (auto command = commands_->try_receive()) {
                log_sent_text(LogLevel::debug, "sending websocket command message", "payload", command->text);
                if (auto ec = co_await send_text(*c, command->text)) {
                    end = co_await send_failed(*c, ec, ConnectionReasonCode::command_send_error);
                } else {
                    // Its sender first: the owner's bookkeeping runs on this thread too, so
                    // nothing read from the connection can come between the two.
                    command->written();
                    if (command->receipt && client_.hooks_.receipted_command_written) {
                        client_.hooks_.receipted_command_written(*command);
                    }
                }
            } else if (commands_->ready()) {
                commands_.reset();  // every sender is gone: nothing more will come
            }
            if (end) co_return std::move(*end);
        }
    }

    // Commands still queued when a connection ended were meant for it: an order must not
    // leave after a reconnection the trader did not see, and what a subscription asked for
    // is asked again once the new connection is authenticated. Their receipts close, so
    // whoever waits on one learns at once that it did not leave.
    void drop_stale_commands() {
        if (!commands_) return;
        std::size_t dropped = 0;
        while (commands_->try_receive()) ++dropped;
        if (dropped > 0) {
            log(LogLevel::warn, log_target, "dropped websocket commands queued for an earlier connection",
                {{"count", std::to_string(dropped)}});
        }
    }

    // The first source to be ready: the shutdown signal (0), an event of the connection
    // (1) or a queued command (2). Events and commands are raced in a random order, so
    // that a flood of one never starves the other.
    enum class Source { shutdown, event, command };

    // The first source to be ready. Each wait takes nothing, so the sources that lose the
    // race keep what they hold; events and commands are raced in a random order, so that
    // a flood of one never starves the other.
    // What is ready already, chosen at random among the ready ones; taken without a race,
    // which costs far more than a message.
    std::optional<Source> ready_source(Connection& c) {
        if (shutdown_.ready()) return Source::shutdown;
        bool event = c.events.has_events();
        bool command = commands_ && commands_->ready();
        if (event && command) return random_() % 2 == 0 ? Source::event : Source::command;
        if (event) return Source::event;
        if (command) return Source::command;
        return std::nullopt;
    }

    asio::awaitable<Source> next_source(Connection& c) {
        Source next;
        if (!commands_) {
            auto first = co_await (shutdown_.wait() || c.events.wait());
            next = first.index() == 0 ? Source::shutdown : Source::event;
        } else if (random_() % 2 == 0) {
            auto first = co_await (shutdown_.wait() || c.events.wait() || commands_->wait());
            next = std::array{Source::shutdown, Source::event, Source::command}[first.index()];
        } else {
            auto first = co_await (shutdown_.wait() || commands_->wait() || c.events.wait());
            next = std::array{Source::shutdown, Source::command, Source::event}[first.index()];
        }
        co_await throw_if_cancelled();
        co_return next;
    }

    asio::awaitable<std::optional<SessionEnd>> on_event(Connection& c, Event event) {
        switch (event.kind) {
            case Event::Kind::tick: {
                if (client_.hooks_.ping_builder) {
                    auto ping = client_.hooks_.ping_builder();
                    if (!ping) {
                        log(LogLevel::warn, log_target, "websocket peer stopped answering heartbeats; connection dropped");
                        co_return SessionEnd{SessionEnd::Kind::back_off, ConnectionReasonCode::ping_timeout, std::nullopt};
                    }
                    log_sent_text(LogLevel::debug, "sending websocket text ping message", "payload", *ping);
                    if (auto ec = co_await send_text(c, *ping)) co_return co_await send_failed(c, ec, ConnectionReasonCode::ping_send_error);
                } else {
                    auto [ec] = co_await c.stream->ping({});
                    if (ec) co_return co_await send_failed(c, ec, ConnectionReasonCode::ping_send_error);
                }
                co_return std::nullopt;
            }
            case Event::Kind::read_error:
                co_return SessionEnd{SessionEnd::Kind::back_off, ConnectionReasonCode::receive_error, std::nullopt};
            case Event::Kind::peer_closed:
                log(LogLevel::info, log_target, "websocket stream closed by peer");
                co_return SessionEnd{SessionEnd::Kind::back_off, ConnectionReasonCode::peer_closed, std::nullopt};
            case Event::Kind::message:
                log_unrouted(event.message);
                co_return std::nullopt;
            case Event::Kind::route_failed:
                if (event.route_exception) std::rethrow_exception(event.route_exception);
                co_return co_await on_failed_route(c, std::move(*event.route_error));
        }
        co_return std::nullopt;
    }

    // Without a router a message is only logged; the serving loop routes the rest itself.
    static void log_unrouted(const WsMessage& message) {
        if (message.kind == WsMessage::Kind::text) {
            log(LogLevel::info, log_target, "received websocket text message", {{"text", redact_secrets(message.data)}});
        } else {
            log(LogLevel::info, log_target, "received websocket message",
                {{"other", std::to_string(message.data.size()) + " bytes of kind " +
                               std::to_string(static_cast<int>(message.kind))}});
        }
    }

    // A routing failure, whichever task routed the message. While it is dealt with (a
    // re-authentication awaits its HTTP calls) the reader queues what it reads instead of
    // routing it, so nothing read after the failure is routed before its outcome is known.
    asio::awaitable<std::optional<SessionEnd>> on_failed_route(Connection& c, ApiError error) {
        c.reader_routes = false;
        auto end = co_await on_router_error(std::move(error));
        if (!end) c.reader_routes = true;
        co_return end;
    }

    // Classifies a router error: re-authentication, the end of the run, or the owner's handler.
    asio::awaitable<std::optional<SessionEnd>> on_router_error(ApiError error) {
        const auto& hooks = client_.hooks_;
        // The frame itself is not shown: the router logs what it may of a frame.
        log(LogLevel::warn, log_target, "websocket router returned error", {{"error", error.display_text()}});
        if (hooks.auth_recoverable_error_predicate && hooks.auth_recoverable_error_predicate(error)) {
            if (!hooks.auth_recoverer) {
                report(ConnectionStatus::failed, ConnectionReasonCode::auth_failed);
                co_return SessionEnd{SessionEnd::Kind::stop, std::nullopt, std::move(error)};
            }
            drop_stale_commands();  // the connection is given up: they must not wait for the renewal
            auto renewed = co_await hooks.auth_recoverer();
            if (!renewed) {
                report(ConnectionStatus::failed, ConnectionReasonCode::auth_failed);
                co_return SessionEnd{SessionEnd::Kind::stop, std::nullopt, std::move(renewed).error()};
            }
            co_return SessionEnd{SessionEnd::Kind::reauthenticated, std::nullopt, std::nullopt};
        }
        if (hooks.fatal_router_error_predicate && hooks.fatal_router_error_predicate(error)) {
            co_return SessionEnd{SessionEnd::Kind::stop, std::nullopt, std::move(error)};
        }
        if (hooks.router_error_handler) hooks.router_error_handler(std::move(error));
        co_return std::nullopt;
    }

    WsClient client_;
    ShutdownReceiver shutdown_;
    std::optional<CommandReceiver> commands_;  // kept across connections
    bool served_before_ = false;
    std::shared_ptr<Connection> held_;          // a failed connection stays open during the pause
    std::minstd_rand random_{std::random_device{}()};
};

WsClient WsClient::create(std::string url) { return WsClient(std::move(url)); }

WsClient WsClient::with_initial_text(std::string text) && {
    initial_text_ = std::move(text);
    return std::move(*this);
}
WsClient WsClient::with_initial_text_builder(decltype(WsClientHooks::initial_text_builder) hook) && {
    hooks_.initial_text_builder = std::move(hook);
    return std::move(*this);
}
WsClient WsClient::with_ping_builder(decltype(WsClientHooks::ping_builder) hook) && {
    hooks_.ping_builder = std::move(hook);
    return std::move(*this);
}
WsClient WsClient::with_message_router(decltype(WsClientHooks::message_router) hook) && {
    hooks_.message_router = std::move(hook);
    return std::move(*this);
}
WsClient WsClient::with_router_error_handler(decltype(WsClientHooks::router_error_handler) hook) && {
    hooks_.router_error_handler = std::move(hook);
    return std::move(*this);
}
WsClient WsClient::with_auth_recoverable_error_predicate(
    decltype(WsClientHooks::auth_recoverable_error_predicate) hook) && {
    hooks_.auth_recoverable_error_predicate = std::move(hook);
    return std::move(*this);
}
WsClient WsClient::with_fatal_router_error_predicate(decltype(WsClientHooks::fatal_router_error_predicate) hook) && {
    hooks_.fatal_router_error_predicate = std::move(hook);
    return std::move(*this);
}
WsClient WsClient::with_auth_recoverer(decltype(WsClientHooks::auth_recoverer) hook) && {
    hooks_.auth_recoverer = std::move(hook);
    return std::move(*this);
}
WsClient WsClient::with_status_callback(decltype(WsClientHooks::status_callback) hook) && {
    hooks_.status_callback = std::move(hook);
    return std::move(*this);
}
WsClient WsClient::with_tls_recoverer(decltype(WsClientHooks::tls_recoverer) hook) && {
    hooks_.tls_recoverer = std::move(hook);
    return std::move(*this);
}
WsClient WsClient::with_receipted_command_written(decltype(WsClientHooks::receipted_command_written) hook) && {
    hooks_.receipted_command_written = std::move(hook);
    return std::move(*this);
}
WsClient WsClient::with_command_receiver(CommandReceiver receiver) && {
    commands_.emplace(std::move(receiver));
    return std::move(*this);
}
WsClient WsClient::with_connector(Connector connector) && {
    connector_ = std::move(connector);
    return std::move(*this);
}
WsClient WsClient::with_reconnect_delay(std::chrono::milliseconds delay) && {
    settings_.reconnect_delay = delay;
    return std::move(*this);
}
WsClient WsClient::with_settings(WsClientSettings settings) && {
    settings_ = settings;
    return std::move(*this);
}

asio::awaitable<Result<std::monostate, ApiError>> WsClient::run(ShutdownReceiver shutdown) && {
    ClientRun run(std::move(*this), std::move(shutdown));
    co_return co_await run.run();
}

namespace {

bool names_a_secret(std::string_view key) {
    std::string lower;
    for (char c : key) lower += vozira_shared::utils::to_ascii_lower(c);
    return lower.find("token") != std::string::npos || lower.find("password") != std::string::npos;
}

json::JsonValue redacted(const json::JsonValue& value) {
    if (const auto* object = value.get_if<json::JsonObject>()) {
        json::JsonObject out;
        for (const auto& member : *object) {
            out.insert_or_assign(member.key, names_a_secret(member.key) ? json::JsonValue("***") : redacted(member.value));
        }
        return out;
    }
    if (const auto* array = value.get_if<json::JsonArray>()) {
        json::JsonArray out;
        for (const auto& item : *array) out.push_back(redacted(item));
        return out;
    }
    return value;
}

}  // namespace

std::string redact_secrets(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return "<" + std::to_string(text.size()) + " bytes, not JSON>";
    // Members come out in the order of their names.
    return json::write_text(redacted(*value));
}

}  // namespace ostrel::ws
