/*
 * Runs one logged-on CQG session as a single coroutine that serves three sources in turn: the
 * keepalive tick, the request handlers' commands and the connection's frames. A command pump moves
 * commands from the channel into a one-place slot and wakes the loop through the same wakeup the
 * loop waits on for frames. Since the loop finishes one branch before it picks the next, the
 * contract cache, order routes, requested kinds and metadata are shared between branches without
 * locks. A branch that returns a SessionEnd stops the loop, and run() then closes the connection,
 * empties the session slot and reports the reason.
 */
#include "workers/ostrel/adapters/cqg/session/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <array>
#include <chrono>
#include <limits>
#include <random>

#include "shared/nats/subjects_builder/ostrel_subjects.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/cqg/session/market_data_subscriptions.hpp"
#include "workers/ostrel/adapters/cqg/session/order_contract_path.hpp"
#include "workers/ostrel/adapters/cqg/session/order_requests.hpp"
#include "workers/ostrel/adapters/cqg/ws_event_handler/contracts.hpp"
#include "workers/ostrel/adapters/cqg/ws_event_handler/ping.hpp"
#include "workers/ostrel/adapters/cqg/ws_event_handler/products.hpp"
#include "workers/ostrel/adapters/cqg/ws_event_handler/server_msg.hpp"
#include "workers/ostrel/state/cqg_session_state.hpp"
#include "workers/ostrel/state/subscription_registry.hpp"

namespace ostrel::adapters::cqg {

namespace {

namespace asio = boost::asio;
using vozira_shared::nats::BrokerSubjects;
using vozira_shared::nats::SubjectBuilder;
using Clock = std::chrono::steady_clock;

constexpr vozira_shared::utils::Logger loop_log{"ostrel::adapters::cqg::session::runtime"};

constexpr std::uint32_t orders_scope = 1;
// Depth after prices: a symbol held for both ends at the depth level.
constexpr std::array replay_order{MarketDataKind::prices, MarketDataKind::depth};
constexpr std::uint32_t by_account = 1;

// The subjects the session publishes on, built once; absent when they cannot be built.
struct SessionSubjects {
    std::optional<std::string> ping_stats;
    std::optional<std::string> conn_status;
    std::optional<std::string> market_data_price;
    std::optional<std::string> market_data_dom_price;
    std::optional<std::string> orders;
    std::optional<std::string> fills;

    explicit SessionSubjects(const std::string& broker_instance) {
        auto builder = SubjectBuilder::create("broker", "cqg", broker_instance);
        // Without a valid builder the subjects stay empty and the session runs all the same.
        if (!builder) return;
        const BrokerSubjects subjects(std::move(builder).value());
        ping_stats = subjects.ws_ping_stats();
        conn_status = subjects.ws_conn_status();
        market_data_price = subjects.market_data_price_events();
        market_data_dom_price = subjects.market_data_dom_price_events();
        orders = subjects.trade_order_events();
        fills = subjects.trade_fill_events();
    }
};

// How a session ended on its own, for the log and the status it publishes.
struct SessionEnd {
    ConnectionReasonCode reason;
};

// Holds the session's whole state for as long as run() is active. Handlers receive it through
// small context objects built from the members, so those contexts must not outlive this object.
class SessionLoop {
public:
    explicit SessionLoop(CqgSessionStart start)
        : start_(std::move(start)), connection_(*start_.connection), subjects_(start_.broker_instance),
          events_(nats_publish(start_.client), start_.publish_executor),
          market_data_(market_data_state(subjects_.market_data_price, subjects_.market_data_dom_price)),
          accounts_(make_account_map(start_.trade_accounts)),
          trade_publishing_(trade_publishing(events_, subjects_.orders, subjects_.fills)),
          trade_{start_.broker_instance, routes_, contracts_, accounts_, start_.base_time, start_.unix_time_millis,
                 trade_publishing_} {}

    // Order matters: the subscriptions go out before the pump starts, so commands sent meanwhile
    // wait in the channel and find the replayed market data already requested.
    asio::awaitable<void> run() {
        report_connection_status(start_.client, subjects_.conn_status, ConnectionStatus::connected, std::nullopt);
        co_await subscribe_trade_orders();
        co_await resubscribe_market_data();
        auto executor = co_await asio::this_coro::executor;
        // Shared, because the detached coroutine keeps its own reference and may finish after
        // run() has returned.
        auto pump = std::make_shared<CommandPump>(std::move(start_.commands), connection_.wakeup(), executor);
        asio::co_spawn(executor, CommandPump::run(pump), asio::detached);

        std::optional<SessionEnd> end;
        try {
            end = co_await loop(*pump);
        } catch (const boost::system::system_error&) {
            // Cancelled while writing: see below.
        }
        // Cancelled: a later logon replaced this session, or the worker stops; neither is a failure.
        auto state = co_await asio::this_coro::cancellation_state;
        // Cancellation wins even when the loop also returned an end, so a replaced session reports
        // no failure.
        if (state.cancelled() != asio::cancellation_type::none) end.reset();
        // Needed before the co_await below: in a coroutine still marked as cancelled, awaiting
        // throws by default, and the cleanup would be cut short.
        co_await asio::this_coro::reset_cancellation_state();
        connection_.close();
        pump->stop();
        // The weak pointer no longer locks once the channel is gone, and then there is nothing to
        // clear. The slot is emptied before `failed` goes out, so whoever reacts to that status
        // does not find this session in it.
        if (auto sender = start_.sender.lock()) co_await state::cqg_session().clear(sender);
        if (end) report_connection_status(start_.client, subjects_.conn_status, ConnectionStatus::failed, end->reason);
    }

private:
    // Takes the commands off the channel one at a time, so the loop can look for one
    // without a receive of its own that a cancellation could cut short.
    struct CommandPump {
        CommandPump(CqgCommandReceiver receiver, Wakeup& wakeup, const asio::any_io_executor& executor)
            : receiver(std::move(receiver)), wakeup(wakeup), taken(executor) {}

        // Holds at most one command: the next is received only after take() has emptied `pending`,
        // so commands run in the order they arrive and the rest wait in the channel. `self` keeps
        // the pump alive across the awaits.
        static asio::awaitable<void> run(std::shared_ptr<CommandPump> self) {
            while (!self->stopped) {
                auto command = co_await self->receiver.receive();
                // `stopped` is checked again after the await because the session may have ended
                // meanwhile; `wakeup` belongs to the connection and must not be touched then.
                if (!command || self->stopped) co_return;  // every sender gone, or the session ended
                self->pending = std::move(command);
                self->wakeup.notify();
                while (self->pending && !self->stopped) co_await self->taken.wait_until(Clock::time_point::max());
            }
        }

        std::optional<CqgSessionCommand> take() {
            auto command = std::move(pending);
            // A moved-from optional still has a value. Without the reset the loop would see a
            // command ready again, and the pump would never fetch the next one.
            pending.reset();
            taken.notify();
            return command;
        }

        // Frees the pump wherever it waits: closing the receiver ends a pending receive, the
        // notify ends the wait for take(). A command still in `pending` is not run.
        void stop() {
            stopped = true;
            receiver.close();
            taken.notify();
        }

        CqgCommandReceiver receiver;
        // The connection's own wakeup, so one wait in the loop covers commands and frames alike.
        Wakeup& wakeup;
        // Signals the other way, from the loop to the pump: the slot is free, or the session is
        // over.
        Wakeup taken;
        std::optional<CqgSessionCommand> pending;
        bool stopped = false;
    };

    // A failure to encode or send is logged and nothing more; the session goes on without the
    // order subscription. Without trade accounts no request is made.
    asio::awaitable<void> subscribe_trade_orders() {
        if (start_.trade_accounts.empty()) co_return;
        auto failed = [this](const ApiError& error) {
            loop_log.warn("CQG trade-order subscription request failed", {{"broker_instance", start_.broker_instance},
                                                                          {"username", start_.username},
                                                                          {"error_code", error.error_code},
                                                                          {"error_msg", error.error_msg}});
        };
        auto message = build_trade_subscription(start_.trade_accounts, next_request_id());
        auto bytes = vozira_shared::error::api(encode_client_msg(message),
                                               vozira_shared::error::ErrorCode::unchecked("OR2104"));
        if (!bytes) co_return failed(bytes.error());
        auto ec = co_await connection_.write(*bytes);
        if (ec) failed(vozira_shared::error::into_api_error("WS0002", ec.message()));
    }

    // The registries outlive sessions: what they hold is asked of the new session, or a
    // later request for those symbols would change no count and never reach CQG. When the
    // batch fails, each symbol is asked alone, so that one bad symbol costs only itself.
    asio::awaitable<void> resubscribe_market_data() {
        for (auto kind : replay_order) {
            std::vector<std::string> held;
            // The symbols are copied out because the plain callback cannot co_await; the requests
            // follow after it has returned.
            auto take = [&held](const std::vector<std::string>& symbols) { held = symbols; };
            if (kind == MarketDataKind::prices) state::resubscribe_market_data(take);
            else state::resubscribe_market_data_dom(take);
            if (held.empty()) continue;
            const std::vector<std::string> none;
            auto together = co_await apply_market_data(kind, held, none);
            if (together) continue;
            // With three held symbols of which one is bad, the failed batch is followed by three
            // single requests and one warning.
            for (const auto& symbol : held) {
                const std::vector<std::string> one{symbol};
                auto applied = co_await apply_market_data(kind, one, none);
                if (!applied)
                    loop_log.warn("CQG market-data resubscription failed", {{"broker_instance", start_.broker_instance},
                                                                             {"username", start_.username},
                                                                             {"symbol", symbol},
                                                                             {"error", applied.error().display_text()}});
            }
        }
    }

    // The common path of the replay and of both market-data commands. Prices and depth work on the
    // same `requested_kinds_` table, and a success value is dropped, as callers need only know
    // whether it failed.
    asio::awaitable<Result<Unit, ApiError>> apply_market_data(MarketDataKind kind,
                                                             const std::vector<std::string>& subscribe,
                                                             const std::vector<std::string>& unsubscribe) {
        const auto session = context();
        auto applied = co_await apply_market_data_action(kind, subscribe, unsubscribe, session, requested_kinds_,
                                                         start_.settings.resolution_wait);
        if (!applied) co_return std::move(applied).error();
        co_return Unit{};
    }

    // Callers keep the result in a local across their awaits, since the work they start goes on
    // using it.
    ServerMsgContext context() {
        return {connection_, start_.broker_instance, start_.username, start_.unix_time_millis, start_.base_time,
                events_,     contracts_,             market_data_,     trade_};
    }

    // Returns the end a branch reported, or nothing when the wait was cancelled. Commands never
    // end the session; their errors go back to the requester.
    asio::awaitable<std::optional<SessionEnd>> loop(CommandPump& pump) {
        auto next_tick = Clock::now();  // the first Ping goes out at once
        std::minstd_rand random(std::random_device{}());
        for (;;) {
            // Index 0 is the tick, 1 a command, 2 a frame; the switch below relies on this order.
            const std::array<bool, 3> ready{Clock::now() >= next_tick, pump.pending.has_value(),
                                            connection_.has_frame()};
            if (!ready[0] && !ready[1] && !ready[2]) {
                // Returns at the next tick at the latest, earlier when the pump or the connection
                // notifies. The wakeup does not tell which, so `continue` looks at all three
                // again.
                co_await connection_.wakeup().wait_until(next_tick);
                auto state = co_await asio::this_coro::cancellation_state;
                if (state.cancelled() != asio::cancellation_type::none) co_return std::nullopt;
                continue;
            }
            // A fair choice: each round starts at a branch chosen at random.
            const auto first = static_cast<std::size_t>(random() % 3);
            // Ends because at least one entry is true here. Starting at 1 with only the tick
            // ready, it goes 1, 2, 0.
            std::size_t branch = first;
            while (!ready[branch]) branch = (branch + 1) % 3;
            std::optional<SessionEnd> end;
            switch (branch) {
                case 0:
                    end = co_await keepalive_tick();
                    // Counted from the end of the tick, not from when it was due, so a late tick
                    // is not followed by a burst of Pings.
                    next_tick = Clock::now() + start_.settings.keepalive_period;
                    break;
                case 1: {
                    // Still holds a value: nothing was awaited since `ready` was read, so the
                    // dereference below is sound.
                    auto command = pump.take();
                    co_await execute(std::move(*command));
                    break;
                }
                default: {
                    auto frame = connection_.take_frame();
                    end = co_await on_frame(std::move(frame));
                    break;
                }
            }
            if (end) co_return end;
        }
    }

    // The limit is checked before a new Ping is sent. If the Pings of ticks 1, 2 and 3 get no
    // answer, ticks 2 and 3 count one and two misses, and tick 4 counts the third and ends the
    // session without a fourth Ping.
    asio::awaitable<std::optional<SessionEnd>> keepalive_tick() {
        // A Ping still unanswered at the next tick is missed; the limit-th in a row ends the session.
        if (ping_outstanding_ && connection_.pongs_received() == pongs_at_ping_) {
            ++missed_pongs_;
            // Sends the last measured round trip with the number of misses; it is 0 until a first
            // pong was measured.
            publish_ping_stats(start_.client, subjects_.ping_stats, last_rtt_ms_, missed_pongs_);
            if (missed_pongs_ >= missed_pong_limit) {
                loop_log.warn("CQG keepalive missed pongs; ending the session",
                              {{"broker_instance", start_.broker_instance},
                               {"username", start_.username},
                               {"missed_pongs", std::to_string(missed_pongs_)}});
                co_return SessionEnd{ConnectionReasonCode::ping_timeout};
            }
        }
        const auto payload = keepalive_ping_payload(start_.unix_time_millis());
        // Read before the write: a pong that arrives while ping() is awaited must raise the count
        // above this value, or the next tick would call it missed.
        pongs_at_ping_ = connection_.pongs_received();
        auto ec = co_await connection_.ping(payload);
        if (ec) {
            loop_log.warn("CQG keepalive failed to send websocket ping frame",
                          {{"broker_instance", start_.broker_instance}, {"username", start_.username}});
            co_return SessionEnd{ConnectionReasonCode::command_send_error};
        }
        ping_outstanding_ = true;
        co_return std::nullopt;
    }

    // An empty result means the session goes on; a close, an end of stream or a read error ends
    // it. The first two share the reason peer_closed and differ only in the log.
    asio::awaitable<std::optional<SessionEnd>> on_frame(CqgFrame frame) {
        switch (frame.kind) {
            case CqgFrame::Kind::binary: co_await on_server_frame(frame.data); break;
            case CqgFrame::Kind::pong: on_pong(frame.data); break;
            case CqgFrame::Kind::close: {
                const auto detail = frame.close_reason.value_or("peer closed CQG websocket");
                loop_log.warn("CQG keepalive loop closed", {{"broker_instance", start_.broker_instance},
                                                             {"username", start_.username},
                                                             {"detail", detail}});
                co_return SessionEnd{ConnectionReasonCode::peer_closed};
            }
            case CqgFrame::Kind::ended:
                loop_log.warn("CQG keepalive loop stream ended",
                              {{"broker_instance", start_.broker_instance}, {"username", start_.username}});
                co_return SessionEnd{ConnectionReasonCode::peer_closed};
            case CqgFrame::Kind::failed:
                loop_log.warn("CQG keepalive loop websocket error", {{"broker_instance", start_.broker_instance},
                                                                     {"username", start_.username},
                                                                     {"error", frame.data}});
                co_return SessionEnd{ConnectionReasonCode::receive_error};
            default: break;  // text frames; pings, which the stream answers itself
        }
        co_return std::nullopt;
    }

    // Any pong clears the misses, even one whose payload cannot be read as a send time; such a
    // pong only yields no round trip to publish.
    void on_pong(std::string_view payload) {
        ping_outstanding_ = false;
        missed_pongs_ = 0;
        auto rtt = keepalive_pong_rtt(payload, start_.unix_time_millis());
        if (!rtt) return;
        last_rtt_ms_ = *rtt;
        publish_ping_stats(start_.client, subjects_.ping_stats, *rtt, 0);
    }

    // A frame that cannot be decoded still goes to process_server_msg, as an error, and a failed
    // dispatch is logged without ending the session.
    asio::awaitable<void> on_server_frame(const std::string& bytes) {
        auto decoded = vozira_shared::error::api(decode_server_msg(bytes), "AU0108");
        const auto session = context();
        if (decoded) {
            // A callable, so the product codes are gathered only when asked for, and from the
            // metadata as it stands then.
            const RouteKeys route_keys = [this] { return metadata_.product_codes(); };
            // Must come before the dispatch: it brings the order contracts up to date for this
            // message, and process_server_msg takes `decoded` by move.
            co_await update_order_contracts_for_message(
                *decoded, {session, order_path_, route_keys, start_.settings.resolution_wait});
        }
        auto dispatched = co_await process_server_msg(std::move(decoded), session);
        if (!dispatched)
            loop_log.warn("CQG session loop failed to process server frame",
                          {{"broker_instance", start_.broker_instance},
                           {"username", start_.username},
                           {"error", dispatched.error().display_text()}});
    }

    asio::awaitable<void> execute(CqgSessionCommand command) {
        // `command` lives in this coroutine's frame, so the reference each run_command takes stays
        // valid until its reply is sent. A new command kind needs its own overload, or the visit
        // does not compile.
        co_await std::visit([this](auto& c) { return run_command(c); }, command.value);
    }

    asio::awaitable<void> run_command(CqgSessionCommand::MarketData& c) {
        c.reply.send(co_await apply_market_data(MarketDataKind::prices, c.subscribe, c.unsubscribe));
    }
    asio::awaitable<void> run_command(CqgSessionCommand::MarketDataDom& c) {
        c.reply.send(co_await apply_market_data(MarketDataKind::depth, c.subscribe, c.unsubscribe));
    }
    asio::awaitable<void> run_command(CqgSessionCommand::OutrightOrder& c) {
        // A requester past its deadline has reported the outcome unknown: the order must not go out.
        if (c.deadline_ms && static_cast<std::uint64_t>(start_.unix_time_millis()) > *c.deadline_ms) {
            loop_log.warn("CQG outright-order request dropped after its deadline; not sent",
                          {{"broker_instance", start_.broker_instance}, {"username", start_.username}});
            c.reply.send(ApiError::from_code(vozira_shared::error::ErrorCode::unchecked("OR2104"))
                             .with_msg("CQG outright-order request expired before it was sent")
                             .with_key("OR2104.requestExpired"));
            co_return;
        }
        const OrderEntryContext entry{connection_, contracts_,       routes_,
                                      accounts_,   start_.broker_instance, start_.username,
                                      start_.unix_time_millis};
        c.reply.send(co_await apply_outright_order_request(c.request, entry));
    }
    // The loads read the connection themselves until they answer; whatever else comes
    // meanwhile goes through the same dispatch.
    asio::awaitable<void> run_command(CqgSessionCommand::ProductList& c) {
        // The loop awaits this load, so no keepalive tick and no other command runs until it
        // answers.
        const auto session = context();
        const MetadataLoadContext load{session, metadata_, start_.client, start_.settings.metadata_wait};
        c.reply.send(co_await load_products(load, std::move(c.allowed_roots)));
    }
    asio::awaitable<void> run_command(CqgSessionCommand::ContractList& c) {
        // Works on the same `metadata_` as the product load, so what one load stores there is at
        // hand for the other.
        const auto session = context();
        const MetadataLoadContext load{session, metadata_, start_.client, start_.settings.metadata_wait};
        c.reply.send(co_await load_contracts(load, std::move(c.requested_products)));
    }

    // Members are initialised in the order declared here, not in that of the constructor's list.
    // `start_` must stay first, and `trade_` after the routes, contracts, accounts and publishing
    // it is built from.
    CqgSessionStart start_;
    CqgConnection& connection_;
    const SessionSubjects subjects_;
    const EventPublisher events_;
    ResolvedContractCache contracts_;
    MarketDataState market_data_;
    RequestedKindsTable requested_kinds_;
    CqgOrderRoutingState routes_;
    const AccountMap accounts_;
    OrderContractPathState order_path_;
    const TradePublishing trade_publishing_;
    const TradeEventContext trade_;
    // Set once a Ping has been written and cleared by on_pong, so the first tick cannot count a
    // miss.
    bool ping_outstanding_ = false;
    std::uint64_t pongs_at_ping_ = 0;
    std::uint64_t missed_pongs_ = 0;
    std::uint64_t last_rtt_ms_ = 0;
    // Handed to both metadata loads; its product codes also serve as route keys for order
    // contracts.
    CqgMetadataState metadata_;
};

}  // namespace

// The loop object lives in this coroutine's frame, which keeps the connection and the other
// members alive until run() has cleaned up.
asio::awaitable<void> run_session_loop(CqgSessionStart start) {
    SessionLoop loop(std::move(start));
    co_await loop.run();
}

ClientMsg build_trade_subscription(const std::vector<CqgTradeAccount>& accounts, std::uint32_t request_id) {
    ClientMsg message;
    auto& subscription = *message.add_trade_subscriptions();
    subscription.set_id(request_id);
    subscription.add_subscription_scopes(orders_scope);
    subscription.set_publication_type(by_account);
    // An id of 0 is sent, -1 is left out.
    for (const auto& account : accounts)
        if (account.account_id >= 0) subscription.add_account_ids(account.account_id);
    subscription.set_subscribe(true);
    subscription.set_confirmed_positions_only(false);
    return message;
}

// Filled from the last byte backwards: 258 gives six zero bytes, then 1 and 2. A time before 1970
// is sent as 0.
std::string keepalive_ping_payload(std::int64_t now) {
    auto value = static_cast<std::uint64_t>(now < 0 ? 0 : now);
    std::string payload(8, '\0');
    for (int i = 7; i >= 0; --i) {
        payload[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFFu);
        value >>= 8;
    }
    return payload;
}

std::optional<std::uint64_t> keepalive_pong_rtt(std::string_view payload, std::int64_t now) {
    if (payload.size() != 8) return std::nullopt;
    std::uint64_t sent = 0;
    // The cast to unsigned char matters: where char is signed, a byte such as 0xFF would otherwise
    // be sign-extended and overwrite the bytes already read.
    for (char byte : payload) sent = (sent << 8) | static_cast<unsigned char>(byte);
    // Tested before the casts to signed below, which would turn a larger value negative.
    if (sent > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    // Also covers a clock set back since the Ping. A payload of 1000 read at 1045 gives 45, read
    // at 990 it gives nothing.
    if (now < static_cast<std::int64_t>(sent)) return std::nullopt;
    return static_cast<std::uint64_t>(now - static_cast<std::int64_t>(sent));
}

}  // namespace ostrel::adapters::cqg
