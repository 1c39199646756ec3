/*
 * Answers NATS requests about CQG: logins, price and depth subscriptions, outright orders, product
 * lists and contract lists. Apart from the login, which runs the logon itself, a request is
 * decoded, turned into a typed command holding one half of a reply pair, and queued on the running
 * session's command channel; the handler then waits on the other half and sends the outcome back
 * as an ack. Subscriptions pass through a registry first, under one lock, and a "sub" that fails
 * is undone there before the requester hears of it. The wording and codes of the replies come from
 * a constant table per subject.
 */
#include "workers/ostrel/adapters/cqg/session/requests.hpp"

#include <boost/asio/this_coro.hpp>

#include "shared/json/codec.hpp"
#include "shared/nats/nats_payload/ostrel/market_data_subscription.hpp"
#include "shared/nats/nats_payload/ostrel/order_requests.hpp"
#include "shared/utils/logging.hpp"
#include "shared/utils/white_space.hpp"
#include "workers/ostrel/adapters/cqg/session/commands.hpp"
#include "workers/ostrel/runtime/async_mutex.hpp"
#include "workers/ostrel/service/ack_reply.hpp"
#include "workers/ostrel/state/cqg_session_state.hpp"
#include "workers/ostrel/state/endpoints_state.hpp"
#include "workers/ostrel/state/subscription_registry.hpp"

namespace ostrel::adapters::cqg {

namespace {

namespace asio = boost::asio;
namespace json = vozira_shared::json;
namespace payload = vozira_shared::nats::nats_payload::ostrel;
using service::HandlerFailure;
using service::HandlerResult;
using vozira_shared::error::ErrorCode;

constexpr vozira_shared::utils::Logger request_log{"ostrel::adapters::cqg::session"};

// One replied error of a subject: its code, message and key, the code a failed reply is
// reported under, and the context of that failure.
// Most of these codes are the adapter's own, outside the catalogue (no user action).
struct ReplyRow {
    // The views point at string literals of the constant tables, which live as long as the
    // program, so a row may be read after a coroutine has been suspended.
    std::string_view code;
    std::string_view message;
    std::string_view key;
    // Not the code the requester sees. When the market-data session drops, for example, the ack
    // carries MD2103, while a failure to send that ack is reported under MD2100.
    std::string_view reply_code;
    std::string_view context;

    // Copies message and key into strings of a fresh error, so the caller can move it into an ack
    // while the constant row stays as it was.
    ApiError error() const {
        return ApiError::from_code(ErrorCode::unchecked(code)).with_msg(std::string(message)).with_key(std::string(key));
    }
};

// How a command subject words its warnings and answers.
struct CommandSubject {
    std::string_view missing_reply;    // warning: a request without a reply subject
    std::string_view invalid_warning;  // warning: a body that does not decode
    ReplyRow invalid_payload;
    // Left empty by the order, product-list and contract-list subjects, whose handlers do not read
    // it.
    ReplyRow missing_service;  // subscriptions only
    ReplyRow not_connected;
    ReplyRow dropped;
    std::string_view channel_closed;  // the handling's error; nothing is replied
    // Passed along with a success as well as an error of the session, to report an ack that could
    // not be sent. It matches `dropped.reply_code` in each of the tables below, since both stand
    // for the same final ack.
    std::string_view answer_code;     // the session's answer
    std::string_view answer_context;
};

// These tables are filled by position: neighbouring texts share one type, so two swapped lines
// would still compile and show up as wrong wording or codes. Handlers keep references to them
// across suspensions, which holds because they have static storage; a table built on a caller's
// stack could not be used this way.
constexpr CommandSubject market_data_subject{
    "CQG market-data request missing reply subject",
    "received invalid CQG market-data payload",
    {"MD2101", "invalid CQG market-data payload", "MD2101.invalidPayload", "MD2101",
     "failed to send CQG market-data payload error response"},
    {"MD2101", "missing service for CQG market-data payload", "MD2101.missingService", "MD2101",
     "failed to send CQG market-data service validation error"},
    {"MD2102", "CQG market-data session is not connected yet", "MD2102.sessionNotConnected", "MD2102",
     "failed to send CQG market-data missing session error"},
    {"MD2103", "CQG market-data session dropped before apply completed", "MD2103.requestDropped", "MD2100",
     "failed to send CQG market-data ack"},
    "CQG market-data session command channel is closed",
    "MD2100",
    "failed to send CQG market-data ack",
};

// MD2120 is replied both for a body that does not decode and for a blank service, so the key
// (`MD2120.invalidPayload` or `MD2120.missingService`) tells the two apart, not the code.
constexpr CommandSubject market_data_dom_subject{
    "CQG DOM market-data request missing reply subject",
    "received invalid CQG DOM market-data payload",
    {"MD2120", "invalid CQG DOM market-data payload", "MD2120.invalidPayload", "MD2120",
     "failed to send CQG DOM market-data payload error response"},
    {"MD2120", "missing service for CQG DOM market-data payload", "MD2120.missingService", "MD2120",
     "failed to send CQG DOM market-data service validation error"},
    {"MD2121", "CQG DOM market-data session is not connected yet", "MD2121.sessionNotConnected", "MD2121",
     "failed to send CQG DOM market-data missing session error"},
    {"MD2122", "CQG DOM market-data session dropped before apply completed", "MD2122.requestDropped", "MD2120",
     "failed to send CQG DOM market-data ack"},
    "CQG DOM market-data session command channel is closed",
    "MD2120",
    "failed to send CQG DOM market-data ack",
};

// The empty braces hold the place of `missing_service`. Without them the following rows would move
// up by one, and the "not connected" texts would be replied for something else.
constexpr CommandSubject outright_order_subject{
    "CQG outright-order request missing reply subject",
    "received invalid CQG outright-order payload",
    {"OR2101", "invalid CQG outright-order payload", "OR2101.invalidPayload", "OR2101",
     "failed to send CQG outright-order payload error response"},
    {},
    {"OR2102", "CQG outright-order session is not connected yet", "OR2102.sessionNotConnected", "OR2102",
     "failed to send CQG outright-order missing session error"},
    {"OR2103", "CQG outright-order session dropped before apply completed", "OR2103.requestDropped", "OR2100",
     "failed to send CQG outright-order ack"},
    "CQG outright-order session command channel is closed",
    "OR2100",
    "failed to send CQG outright-order ack",
};

// MD2110 is also the code of a bad root query, made in `parse_allowed_roots_query`; there the key
// is `MD2110.invalidRootQuery` instead of `MD2110.invalidPayload`.
constexpr CommandSubject product_list_subject{
    "CQG product-list request missing reply subject",
    "received invalid CQG product-list payload",
    {"MD2110", "invalid CQG product-list payload", "MD2110.invalidPayload", "MD2110",
     "failed to send CQG product-list payload error response"},
    {},
    {"MD2111", "CQG metadata session is not connected yet", "MD2111.sessionNotConnected", "MD2111",
     "failed to send CQG product-list missing session error"},
    {"MD2112", "CQG metadata session dropped before product list completed", "MD2112.requestDropped", "MD2113",
     "failed to send CQG product-list ack"},
    "CQG metadata session command channel is closed",
    "MD2113",
    "failed to send CQG product-list ack",
};

// MD2114 serves twice: it is replied for an invalid payload, and it reports an ack of the
// session's answer that could not be sent.
constexpr CommandSubject contract_list_subject{
    "CQG contract-list request missing reply subject",
    "received invalid CQG contract-list payload",
    {"MD2114", "invalid CQG contract-list payload", "MD2114.invalidPayload", "MD2114",
     "failed to send CQG contract-list payload error response"},
    {},
    {"MD2115", "CQG metadata session is not connected yet", "MD2115.sessionNotConnected", "MD2115",
     "failed to send CQG contract-list missing session error"},
    {"MD2116", "CQG metadata session dropped before contract list completed", "MD2116.requestDropped", "MD2114",
     "failed to send CQG contract-list ack"},
    "CQG metadata session command channel is closed",
    "MD2114",
    "failed to send CQG contract-list ack",
};

// `T` is the data type the ack would hold on success, so an error goes out as the same kind of ack
// as the good answer. The result of the sending is handed back as the handler's own result.
template <class T>
HandlerResult reply_error(const service::NatsClient& client, const service::NatsMessage& message, ApiError error,
                          ErrorCode reply_code, std::string_view context) {
    return service::send_ack(client, message.reply(), service::error_ack<T>(std::move(error)), reply_code, context);
}

// Rows carry no data, so their acks are typed with `Unit` whatever the subject returns on success.
HandlerResult reply_row(const service::NatsClient& client, const service::NatsMessage& message, const ReplyRow& row) {
    return reply_error<Unit>(client, message, row.error(), ErrorCode::unchecked(row.reply_code), row.context);
}

// The request's record, or nothing after the warning and the invalid-payload reply.
template <class Record>
std::optional<Record> read_request(const service::NatsClient& client, const service::NatsMessage& message,
                                   const CommandSubject& subject, const std::string& broker_instance,
                                   HandlerResult& outcome) {
    auto record = json::read_text<Record>(message.data());
    if (record) return std::move(record).value();
    request_log.warn(subject.invalid_warning,
                     {{"error", record.error().full_text()}, {"broker_instance", broker_instance}});
    // Written only on this path: the caller returns `outcome` when it gets no record, and so
    // passes on how the sending of this reply went.
    outcome = reply_row(client, message, subject.invalid_payload);
    return std::nullopt;
}

// Replies the session's answer: its data or error, or `dropped` when it closed unanswered.
template <class T>
HandlerResult reply_answer(const service::NatsClient& client, const service::NatsMessage& message,
                           const CommandSubject& subject, std::optional<Result<T, ApiError>> answered) {
    // Two layers are unpacked here: an empty optional means that the reply half went away without
    // an answer, while a filled one holds the session's data or its error. The outer layer has to
    // be tested before the inner one is read.
    if (!answered) return reply_row(client, message, subject.dropped);
    // `error_ack` is given `T` explicitly so that both branches have one type, as the conditional
    // needs.
    auto ack = *answered ? service::ok_ack(std::move(answered->value()))
                         : service::error_ack<T>(std::move(answered->error()));
    return service::send_ack(client, message.reply(), std::move(ack), ErrorCode::unchecked(subject.answer_code),
                             subject.answer_context);
}

// Sends the command that `make` builds around its reply and replies the session's answer.
template <class T, class Make>
asio::awaitable<HandlerResult> exchange(service::NatsClient client, service::NatsMessage message,
                                        const CommandSubject& subject, state::CqgCommandSender sender, Make make) {
    // The answer half stays in this frame and the reply half travels inside the command. The pair
    // is made on the executor this coroutine runs on.
    auto executor = co_await asio::this_coro::executor;
    auto [reply, answer] = make_reply<T>(executor);
    CqgSessionCommand command{make(std::move(reply))};
    // A refused send ends the handling with a failure and no ack, as no session will answer the
    // command.
    if (!co_await sender->send(std::move(command))) co_return HandlerFailure{std::string(subject.channel_closed)};
    sender.reset();  // the session's end is not held up by a waiting request
    // The wait has no time limit of its own: it ends when the session answers or lets go of its
    // reply half. Whatever handles the command must therefore do one or the other on every path,
    // errors included.
    auto answered = co_await answer.receive();
    co_return reply_answer(client, message, subject, std::move(answered));
}

using RegistryApply = state::SubscriptionChanges (*)(const payload::MarketDataSubAction&, const state::ChangesSink&);

// Held from a registry change until its command is queued, so that commands reach the
// session in the order of the registries' decisions: an "unsub" overtaking its "sub"
// would leave a symbol streaming for nobody.
runtime::AsyncMutex& registry_order() {
    // One mutex for prices and depth alike: this function is no template, so both kinds of
    // `apply_and_queue` take the same lock. It is created at the first call, which the language
    // makes safe against concurrent first calls.
    static runtime::AsyncMutex mutex;
    return mutex;
}

// After either failure the registry has already been changed and the caller has to undo it. They
// differ in what the requester gets: `no_session` is replied as "not connected", `channel_closed`
// ends the handling with a failure and no reply.
enum class Queued { yes, no_session, channel_closed };

// Applies the action to the registry and queues the command of its changes, if a session
// runs (the registry's change stays either way).
template <class Command>
asio::awaitable<Queued> apply_and_queue(const payload::MarketDataSubAction& action, RegistryApply apply,
                                        ReplySender<Unit> reply) {
    // The guard lives until this coroutine returns and so covers the awaited send below. The
    // session's answer is awaited by the caller, after the lock is released, so a slow answer does
    // not hold up other subscriptions.
    auto in_order = co_await registry_order().lock();
    // The sink is passed empty: the changes are taken from the return value and go into the
    // command below.
    auto changes = apply(action, {});
    auto sender = co_await state::cqg_session().command_sender();
    // `reply` is destroyed unanswered on this way out, so the caller must not report a dropped
    // session here but go by the returned value.
    if (!sender) co_return Queued::no_session;
    // Both command types must start with the symbols to subscribe, then those to unsubscribe, then
    // the reply; swapping the first two would reverse the request.
    CqgSessionCommand command{Command{std::move(changes.subscribe), std::move(changes.unsubscribe), std::move(reply)}};
    // Awaited with the lock still held; releasing it before the send finishes would let a later
    // registry change queue its command first.
    const bool sent = co_await (*sender)->send(std::move(command));
    co_return sent ? Queued::yes : Queued::channel_closed;
}

// A "sub" that failed is taken back for its source, as the desktop takes it back on its
// side: otherwise the symbols stay counted here, and the retry changes no count and never
// reaches CQG. The session is told, so that its flags clear and whatever did reach CQG is
// unsubscribed.
template <class Command>
asio::awaitable<void> take_back(payload::MarketDataSubAction action, RegistryApply apply) {
    // A failed "unsub" is left as it is and not turned back into a "sub". The action is a copy, so
    // flipping its kind below does not touch the caller's.
    if (action.action != payload::MarketDataActionKind::sub) co_return;
    action.action = payload::MarketDataActionKind::unsub;
    // A default-made sender with no answer half: nobody waits for this "unsub", and the requester
    // is answered about the original request.
    ReplySender<Unit> nobody;
    // The outcome is dropped on purpose: with no session or a closed channel the registry is still
    // corrected, because the change is applied before the sender is looked for.
    co_await apply_and_queue<Command>(action, apply, std::move(nobody));
}

// The price or depth subscription request: the registry changed first, then the command.
template <class Command>
asio::awaitable<HandlerResult> handle_subscription(service::NatsClient client, service::NatsMessage message,
                                                   std::string broker_instance, const CommandSubject& subject,
                                                   RegistryApply apply) {
    // Checked before the body is read, so a request that cannot be answered changes nothing in the
    // registry. The warning is the whole outcome; the handler does not count it as a failure.
    if (message.reply().empty()) {
        request_log.warn(subject.missing_reply, {{"broker_instance", broker_instance}});
        co_return std::monostate{};
    }
    HandlerResult outcome = std::monostate{};
    auto action = read_request<payload::MarketDataSubAction>(client, message, subject, broker_instance, outcome);
    if (!action) co_return outcome;
    // A service of blanks alone counts as missing. Trimming serves this test only: the action goes
    // on with its service as received. As the registry is still untouched, this refusal needs no
    // taking back.
    if (vozira_shared::utils::trim_white_space(action->service).empty())
        co_return reply_row(client, message, subject.missing_service);
    auto executor = co_await asio::this_coro::executor;
    auto [reply, answer] = make_reply<Unit>(executor);
    const auto queued = co_await apply_and_queue<Command>(*action, apply, std::move(reply));
    if (queued != Queued::yes) {
        // Undone before the refusal is sent, so that a requester who retries on hearing it finds
        // the symbols no longer counted and its new "sub" counts as a change again.
        co_await take_back<Command>(*action, apply);
        if (queued == Queued::channel_closed) co_return HandlerFailure{std::string(subject.channel_closed)};
        co_return reply_row(client, message, subject.not_connected);
    }
    auto answered = co_await answer.receive();
    // Covers both a session that went away and one that answered with an error; the empty case is
    // tested first because the second test reads the content. As above, the registry is put right
    // before the reply leaves.
    if (!answered || !*answered) co_await take_back<Command>(*action, apply);
    co_return reply_answer(client, message, subject, std::move(answered));
}

}  // namespace

// An absent query is no error and gives an empty list, `["A","B"]` gives two roots, and text that
// does not decode as a list of strings gives MD2110. The callers treat that error differently: the
// product list replies it, the contract list goes on with no products.
Result<std::vector<std::string>, ApiError> parse_allowed_roots_query(const GetMetaDataRequest& request) {
    if (!request.query) return std::vector<std::string>{};
    auto roots = json::read_text<std::vector<std::string>>(*request.query);
    if (roots) return std::move(roots).value();
    return ApiError::from_code(ErrorCode::unchecked("MD2110"))
        .with_msg("invalid CQG product-list root query: " + roots.error().full_text())
        .with_key("MD2110.invalidRootQuery");
}

// Works without the command channel, calling `perform_logon` directly. `services` is held by
// reference across the suspensions, so it must outlive the returned awaitable. Unlike in the other
// handlers, a missing reply subject is a failure here and not just a warning.
asio::awaitable<HandlerResult> handle_login_message(service::NatsClient client, service::NatsMessage message,
                                                    std::string broker_instance, const LogonServices& services) {
    if (message.reply().empty()) co_return HandlerFailure{"CQG login request missing reply subject"};
    auto request = json::read_text<payload::AuthLoginRequest>(message.data());
    if (!request) {
        request_log.warn("received invalid CQG login payload", {{"error", request.error().full_text()}});
        co_return reply_error<payload::LoginSuccess>(
            client, message,
            ApiError::from_code("AU0110").with_msg("invalid login payload").with_key("AU0110.invalidLoginPayload"),
            "AU0108", "Failed to send CQG invalid login payload response");
    }
    // Looked up anew for each login and moved into the logon below, so the log line has to read
    // host and port before that call.
    auto endpoint = state::get_trade_endpoint();
    if (!endpoint)
        co_return reply_error<payload::LoginSuccess>(
            client, message,
            ApiError::from_code("AU0111")
                .with_msg("no CQG WebAPI endpoint configured for ostrel")
                .with_key("AU0111.missingTradeEndpoint"),
            "AU0108", "Failed to send CQG missing endpoint response");
    // A fixed mask stands in for the password, so not even its length reaches the log.
    request_log.info("received CQG login request", {{"broker_instance", broker_instance},
                                                    {"username", request->username},
                                                    {"password", "********"},
                                                    {"host", endpoint->ip},
                                                    {"port", std::to_string(endpoint->port)}});
    // Copied because the request is moved into the logon, while the rejection warning afterwards
    // still names the user.
    const std::string username = request->username;
    auto result = co_await perform_logon(client, std::move(request).value(), std::move(*endpoint), broker_instance,
                                         services);
    if (!result) {
        request_log.warn("CQG login rejected", {{"broker_instance", broker_instance},
                                                {"username", username},
                                                {"code", result.error().error_code},
                                                {"message", result.error().error_msg}});
        // Replies the logon's own error unchanged; AU0108 just reports a reply that could not be
        // sent. The error is moved out here, so the warning that reads it has to come first.
        co_return reply_error<payload::LoginSuccess>(client, message, std::move(result).error(), "AU0108",
                                                     "Failed to send CQG login response");
    }
    co_return service::send_ack(client, message.reply(), service::ok_ack(std::move(result).value()), "AU0108",
                                "Failed to send CQG login response");
}

asio::awaitable<HandlerResult> handle_market_data_message(service::NatsClient client, service::NatsMessage message,
                                                          std::string broker_instance) {
    // Not a coroutine itself: it returns the awaitable of `handle_subscription`. Client, message
    // and instance are moved into that call, and the subject is a static table, so nothing refers
    // to this function's locals once it has returned.
    return handle_subscription<CqgSessionCommand::MarketData>(std::move(client), std::move(message),
                                                              std::move(broker_instance), market_data_subject,
                                                              &state::handle_market_data_action);
}

asio::awaitable<HandlerResult> handle_market_data_dom_message(service::NatsClient client, service::NatsMessage message,
                                                              std::string broker_instance) {
    // Same flow and same ordering lock as for prices, but with the depth registry's function and
    // its own command type.
    return handle_subscription<CqgSessionCommand::MarketDataDom>(std::move(client), std::move(message),
                                                                 std::move(broker_instance), market_data_dom_subject,
                                                                 &state::handle_market_data_dom_action);
}

// Nothing is undone when this fails, unlike for subscriptions. OR2103 says that the session went
// away without answering; it does not tell whether the order had been written by then.
asio::awaitable<HandlerResult> handle_outright_order_message(service::NatsClient client, service::NatsMessage message,
                                                             std::string broker_instance) {
    const auto& subject = outright_order_subject;
    if (message.reply().empty()) {
        request_log.warn(subject.missing_reply, {{"broker_instance", broker_instance}});
        co_return std::monostate{};
    }
    HandlerResult outcome = std::monostate{};
    auto request = read_request<payload::OutrightOrderRequest>(client, message, subject, broker_instance, outcome);
    if (!request) co_return outcome;
    auto sender = co_await state::cqg_session().command_sender();
    if (!sender) co_return reply_row(client, message, subject.not_connected);
    // The deadline is read from the message now, because the message stays with `exchange` and the
    // session sees just the command. The lambda moves its captures out, so it can build one
    // command and must not be called again.
    auto make = [request = std::move(*request), deadline = message.deadline_ms()](ReplySender<Unit> reply) mutable {
        return CqgSessionCommand::OutrightOrder{std::move(request), std::move(reply), deadline};
    };
    co_return co_await exchange<Unit>(std::move(client), std::move(message), subject, std::move(*sender),
                                      std::move(make));
}

asio::awaitable<HandlerResult> handle_product_list_message(service::NatsClient client, service::NatsMessage message,
                                                           std::string broker_instance) {
    using Products = std::vector<payload::Product>;
    const auto& subject = product_list_subject;
    if (message.reply().empty()) {
        request_log.warn(subject.missing_reply, {{"broker_instance", broker_instance}});
        co_return std::monostate{};
    }
    HandlerResult outcome = std::monostate{};
    auto request = read_request<GetMetaDataRequest>(client, message, subject, broker_instance, outcome);
    if (!request) co_return outcome;
    // The session is looked for before the query is checked.
    auto sender = co_await state::cqg_session().command_sender();
    // With no session, a bad root query is therefore answered with MD2111 and not with MD2110.
    if (!sender) co_return reply_row(client, message, subject.not_connected);
    auto roots = parse_allowed_roots_query(*request);
    if (!roots)
        co_return reply_error<Products>(client, message, std::move(roots).error(), ErrorCode::unchecked("MD2110"),
                                        "failed to send CQG product-list query validation error");
    // Takes the parsed roots along by move and, like the order's builder, works for a single call,
    // which is what `exchange` makes.
    auto make = [roots = std::move(*roots)](ReplySender<Products> reply) mutable {
        return CqgSessionCommand::ProductList{std::move(roots), std::move(reply)};
    };
    co_return co_await exchange<Products>(std::move(client), std::move(message), subject, std::move(*sender),
                                          std::move(make));
}

asio::awaitable<HandlerResult> handle_contract_list_message(service::NatsClient client, service::NatsMessage message,
                                                            std::string broker_instance) {
    const auto& subject = contract_list_subject;
    if (message.reply().empty()) {
        request_log.warn(subject.missing_reply, {{"broker_instance", broker_instance}});
        co_return std::monostate{};
    }
    HandlerResult outcome = std::monostate{};
    auto request = read_request<GetMetaDataRequest>(client, message, subject, broker_instance, outcome);
    if (!request) co_return outcome;
    // A query that is not a JSON array of strings asks for no product at all.
    auto products = parse_allowed_roots_query(*request);
    // An absent query ends in the same empty list. Either way the command is still sent, and the
    // requester gets the session's answer instead of a query error.
    std::vector<std::string> requested = products ? std::move(products).value() : std::vector<std::string>{};
    auto sender = co_await state::cqg_session().command_sender();
    // As a bad query is no error here, a missing session is answered with MD2115 whatever the
    // query holds.
    if (!sender) co_return reply_row(client, message, subject.not_connected);
    auto make = [requested = std::move(requested)](ReplySender<payload::ContractsByProduct> reply) mutable {
        return CqgSessionCommand::ContractList{std::move(requested), std::move(reply)};
    };
    co_return co_await exchange<payload::ContractsByProduct>(std::move(client), std::move(message), subject,
                                                             std::move(*sender), std::move(make));
}

}  // namespace ostrel::adapters::cqg
