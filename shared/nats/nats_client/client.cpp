#include "shared/nats/nats_client/client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "shared/nats/nats_client/credentials.hpp"

namespace vozira_shared::nats {

namespace asio = boost::asio;

namespace {

// The status text, then the client's more detailed last error of this thread when it has one.
ClientFailure describe(natsStatus status) {
    std::string text = natsStatus_GetText(status);
    const char* last = nats_GetLastError(nullptr);
    if (last && *last && text != last) text.append(": ").append(last);
    return {std::move(text)};
}

}  // namespace

// The one reply of one request, handed from the client's delivery thread to the waiting task.
struct ReplyWaiter {
    explicit ReplyWaiter(asio::any_io_executor executor) : channel(std::move(executor), 1) {}
    asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<NatsMessage>)> channel;
};

// Routes replies to their requests: every request of a connection gets its own reply
// subject under one inbox prefix, and one subscription of the connection receives them all.
// A reply whose request is no longer waiting is released unread.
class ReplyRouter {
public:
    explicit ReplyRouter(std::string prefix) : prefix_(std::move(prefix)) {}

    const std::string& prefix() const noexcept { return prefix_; }

    std::uint64_t add(std::shared_ptr<ReplyWaiter> waiter) {
        std::lock_guard lock(mutex_);
        std::uint64_t token = next_token_++;
        waiting_.emplace(token, std::move(waiter));
        return token;
    }

    void remove(std::uint64_t token) {
        std::lock_guard lock(mutex_);
        waiting_.erase(token);
    }

    static void on_message(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
        NatsMessage message(msg);
        auto& router = **static_cast<std::shared_ptr<ReplyRouter>*>(closure);
        if (auto waiter = router.take(message.subject()))
            waiter->channel.try_send(boost::system::error_code{}, std::move(message));
    }

    static void on_complete(void* closure) { delete static_cast<std::shared_ptr<ReplyRouter>*>(closure); }

private:
    std::shared_ptr<ReplyWaiter> take(std::string_view subject) {
        if (!subject.starts_with(prefix_)) return nullptr;
        subject.remove_prefix(prefix_.size());
        std::uint64_t token = 0;
        auto [end, ec] = std::from_chars(subject.data(), subject.data() + subject.size(), token);
        if (ec != std::errc{} || end != subject.data() + subject.size()) return nullptr;
        std::lock_guard lock(mutex_);
        auto found = waiting_.find(token);
        if (found == waiting_.end()) return nullptr;
        auto waiter = std::move(found->second);
        waiting_.erase(found);
        return waiter;
    }

    const std::string prefix_;  // "_INBOX.<unique>."
    std::mutex mutex_;
    std::uint64_t next_token_ = 0;
    std::unordered_map<std::uint64_t, std::shared_ptr<ReplyWaiter>> waiting_;
};

struct Connection {
    natsConnection* nc = nullptr;
    std::chrono::milliseconds request_timeout{};
    std::shared_ptr<ReplyRouter> router;
    natsSubscription* reply_sub = nullptr;
    std::unique_ptr<ConnectCredentials> credentials;  // used by the connection's every reconnection

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (reply_sub) natsSubscription_Destroy(reply_sub);
        natsConnection_Destroy(nc);  // joins the reconnection thread before the credentials go
    }

    // Subscribes the reply router; the subscription owns a reference to the router that
    // it releases once its last callback has returned.
    natsStatus start_router() {
        natsInbox* inbox = nullptr;
        natsStatus s = natsInbox_Create(&inbox);
        if (s != NATS_OK) return s;
        router = std::make_shared<ReplyRouter>(std::string(inbox) + ".");
        natsInbox_Destroy(inbox);
        auto* closure = new std::shared_ptr<ReplyRouter>(router);
        s = natsConnection_Subscribe(&reply_sub, nc, (router->prefix() + "*").c_str(), &ReplyRouter::on_message,
                                     closure);
        if (s == NATS_OK) s = natsSubscription_SetOnCompleteCB(reply_sub, &ReplyRouter::on_complete, closure);
        else delete closure;
        return s;
    }
};

namespace {

std::optional<std::string> environment_text(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value || !*value) return std::nullopt;
    return value;
}

}  // namespace

ClientOptions ClientOptions::from_environment() {
    ClientOptions options;
    options.nkey_seed = environment_text(token_variable);
    options.server_name = environment_text(server_name_variable);
    return options;
}

std::string_view NatsMessage::subject() const noexcept { return natsMsg_GetSubject(msg_.get()); }

std::string_view NatsMessage::data() const noexcept {
    return {natsMsg_GetData(msg_.get()), static_cast<std::size_t>(natsMsg_GetDataLength(msg_.get()))};
}

std::string_view NatsMessage::reply() const noexcept {
    const char* reply = natsMsg_GetReply(msg_.get());
    return reply ? reply : "";
}

bool NatsMessage::is_no_responders() const noexcept { return natsMsg_IsNoResponders(msg_.get()); }

std::optional<NatsMessage> NatsSubscription::next(std::chrono::milliseconds wait) {
    natsMsg* msg = nullptr;
    if (natsSubscription_NextMsg(&msg, sub_.get(), wait.count()) != NATS_OK) return std::nullopt;
    return NatsMessage(msg);
}

std::int64_t NatsSubscription::dropped() const {
    int64_t count = 0;
    natsSubscription_GetDropped(sub_.get(), &count);
    return count;
}

Result<NatsClient, ClientFailure> NatsClient::connect(std::string_view url, const ClientOptions& options) {
    natsOptions* raw = nullptr;
    if (natsStatus s = natsOptions_Create(&raw); s != NATS_OK) return describe(s);
    std::unique_ptr<natsOptions, decltype(&natsOptions_Destroy)> opts(raw, &natsOptions_Destroy);
    natsStatus s = natsOptions_SetURL(opts.get(), std::string(url).c_str());
    // A client that stops reconnecting would leave the program on a dead connection for
    // the rest of its run: reconnect for as long as the program runs.
    if (s == NATS_OK) s = natsOptions_SetMaxReconnect(opts.get(), -1);
    if (s == NATS_OK) s = natsOptions_SetReconnectWait(opts.get(), options.reconnect_wait.count());
    if (s == NATS_OK) s = natsOptions_SetReconnectJitter(opts.get(), options.reconnect_jitter.count(), 0);
    if (s != NATS_OK) return describe(s);

    auto connection = std::make_shared<Connection>();
    auto credentials = ConnectCredentials::of(options, url);
    if (!credentials) return ClientFailure{std::move(credentials).error()};
    connection->credentials = std::move(credentials).value();
    if (connection->credentials && (s = connection->credentials->install(opts.get())) != NATS_OK) return describe(s);
    connection->request_timeout = options.request_timeout;
    if (s = natsConnection_Connect(&connection->nc, opts.get()); s != NATS_OK) return describe(s);
    if (s = connection->start_router(); s != NATS_OK) return describe(s);
    return NatsClient(std::move(connection));
}

// The longest a request waits for the server to take it before waiting for the reply.
constexpr std::int64_t request_flush_wait_ms = 100;

asio::awaitable<Result<NatsMessage, ClientFailure>> NatsClient::request(std::string_view subject,
                                                                        std::string_view body) const {
    using namespace asio::experimental::awaitable_operators;
    auto executor = co_await asio::this_coro::executor;
    auto waiter = std::make_shared<ReplyWaiter>(executor);
    ReplyRouter& router = *connection_->router;
    std::uint64_t token = router.add(waiter);
    // Unregisters on every way out, abandonment included, so a late reply is dropped unread.
    struct Unregister {
        ReplyRouter& router;
        std::uint64_t token;
        ~Unregister() { router.remove(token); }
    } unregister{router, token};

    std::string reply_subject = router.prefix() + std::to_string(token);
    natsStatus s = natsConnection_PublishRequest(connection_->nc, std::string(subject).c_str(), reply_subject.c_str(),
                                                 body.data(), static_cast<int>(body.size()));
    if (s != NATS_OK) co_return ClientFailure{"request failed: " + describe(s).description};
    // Publishes wait for the client's background flusher (about a millisecond); a request,
    // an order above all, goes out now. While the connection is down the request stays
    // buffered for the reconnection, so there is nothing to wait for.
    if (natsConnection_Status(connection_->nc) == NATS_CONN_STATUS_CONNECTED)
        natsConnection_FlushTimeout(connection_->nc, request_flush_wait_ms);

    asio::steady_timer timer(executor, connection_->request_timeout);
    auto outcome = co_await (waiter->channel.async_receive(asio::as_tuple(asio::use_awaitable)) ||
                             timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        throw boost::system::system_error(asio::error::operation_aborted);
    if (outcome.index() == 1) co_return ClientFailure{"request timed out"};
    auto [ec, reply] = std::get<0>(std::move(outcome));
    if (ec || !reply) co_return ClientFailure{"request failed: " + ec.message()};
    if (reply->is_no_responders()) co_return ClientFailure{"no responders"};
    co_return std::move(*reply);
}

Result<std::monostate, ClientFailure> NatsClient::publish(std::string_view subject, std::string_view body) const {
    natsStatus s = natsConnection_Publish(connection_->nc, std::string(subject).c_str(), body.data(),
                                          static_cast<int>(body.size()));
    if (s != NATS_OK) return describe(s);
    return std::monostate{};
}

Result<NatsSubscription, ClientFailure> NatsClient::subscribe(std::string_view subject) const {
    natsSubscription* sub = nullptr;
    if (natsStatus s = natsConnection_SubscribeSync(&sub, connection_->nc, std::string(subject).c_str()); s != NATS_OK)
        return describe(s);
    return NatsSubscription(connection_, sub);
}

Result<std::monostate, ClientFailure> NatsClient::flush(std::chrono::milliseconds wait) const {
    if (natsStatus s = natsConnection_FlushTimeout(connection_->nc, wait.count()); s != NATS_OK) return describe(s);
    return std::monostate{};
}

bool NatsClient::closed() const { return natsConnection_Status(connection_->nc) == NATS_CONN_STATUS_CLOSED; }

natsConnection* NatsClient::native() const noexcept { return connection_->nc; }

}  // namespace vozira_shared::nats
