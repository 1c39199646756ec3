#include "shared/nats/nats_client/client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "shared/nats/nats_client/credentials.hpp"
#include "shared/utils/c_handle.hpp"
#include "shared/utils/clock.hpp"

namespace vozira_shared::nats {

namespace asio = boost::asio;

namespace {

FailureKind kind_of(natsStatus status) {
    switch (status) {
        case NATS_TIMEOUT: return FailureKind::timed_out;
        case NATS_NO_RESPONDERS: return FailureKind::no_responders;
        case NATS_CONNECTION_CLOSED: return FailureKind::closed;
        default: return FailureKind::io;
    }
}

// The status text, then the client's more detailed last error of this thread when it has one.
ClientFailure describe(natsStatus status, std::string_view prefix = {}) {
    std::string text = natsStatus_GetText(status);
    const char* last = nats_GetLastError(nullptr);
    if (last && *last && text != last) text.append(": ").append(last);
    return {kind_of(status), std::string(prefix) + text};
}

// Messages handed from the client's delivery thread to the task that reads them.
using MessageChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<NatsMessage>)>;

using OptionsHandle = utils::CHandle<natsOptions, natsOptions_Destroy>;
using ConnectionHandle = utils::CHandle<natsConnection, natsConnection_Destroy>;
using SubscriptionHandle = utils::CHandle<natsSubscription, natsSubscription_Destroy>;

// Subscribes `target` to `subject`: the client's delivery thread calls `target->deliver`
// for every message and `target->end` once the subscription is closed and its last
// delivery has returned. The subscription shares `target` until then.
template <class Target>
natsStatus subscribe_target(natsSubscription** sub, natsConnection* nc, const std::string& subject,
                            std::shared_ptr<Target> target) {
    using Closure = std::shared_ptr<Target>;
    auto* closure = new Closure(std::move(target));
    natsStatus s = natsConnection_Subscribe(
        sub, nc, subject.c_str(),
        [](natsConnection*, natsSubscription*, natsMsg* msg, void* c) {
            (*static_cast<Closure*>(c))->deliver(NatsMessage(msg));
        },
        closure);
    if (s != NATS_OK) {
        delete closure;
        return s;
    }
    // Should this fail, the subscription is already closed and the closure is left to leak:
    // a delivery may still be running with it.
    return natsSubscription_SetOnCompleteCB(
        *sub,
        [](void* c) {
            auto* closure = static_cast<Closure*>(c);
            (*closure)->end();
            delete closure;
        },
        closure);
}

// The senders into the channels of one execution context that a client thread sends from.
// When a context shuts down, Boost abandons the operations still waiting on its channels
// without the channels learning of it: a send after that completes an operation that is
// gone (a call through a null pointer in Boost 1.81). That happens at the end of every
// program whose runtime ends while messages still arrive, so each sender registers here
// and is stopped first. The service is created after the context's first channel, and a
// context shuts its services down newest first: the senders stop before the channels' own
// service abandons anything.
class ChannelSenders : public asio::execution_context::service {
public:
    using key_type = ChannelSenders;
    static inline asio::execution_context::id id;

    // The registry outlives the context for the senders that still hold it.
    class Registry {
    public:
        // Registers `stop`, run (under the registry's lock) when the context shuts down; no
        // token, after running `stop` at once, when it has shut down already.
        std::optional<std::uint64_t> add(std::function<void()> stop) {
            std::lock_guard lock(mutex_);
            if (stopped_) {
                stop();
                return std::nullopt;
            }
            senders_.emplace(next_token_, std::move(stop));
            return next_token_++;
        }

        void remove(std::optional<std::uint64_t> token) {
            if (!token) return;
            std::lock_guard lock(mutex_);
            senders_.erase(*token);
        }

        void stop_all() {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            for (auto& [token, stop] : senders_) stop();
            senders_.clear();
        }

    private:
        std::mutex mutex_;
        bool stopped_ = false;
        std::uint64_t next_token_ = 0;
        std::unordered_map<std::uint64_t, std::function<void()>> senders_;
    };

    explicit ChannelSenders(asio::execution_context& context) : service(context) {}

    // The registry of the context `channel` belongs to; call it once the channel stands.
    static std::shared_ptr<Registry> of(MessageChannel& channel) {
        return asio::use_service<ChannelSenders>(asio::query(channel.get_executor(), asio::execution::context))
            .registry_;
    }

private:
    void shutdown() override { registry_->stop_all(); }

    const std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

// Hands a subscription's messages to the channel its reader owns. The delivery thread only
// ever sends under the lock and never owns the channel, so the channel (and the executor
// services behind it) is always released on the reader's side, whatever the threads do.
class SubscriptionInlet {
public:
    explicit SubscriptionInlet(MessageChannel& channel)
        : channel_(&channel), senders_(ChannelSenders::of(channel)), registered_(senders_->add([this] { cut(); })) {}
    ~SubscriptionInlet() { senders_->remove(registered_); }
    SubscriptionInlet(const SubscriptionInlet&) = delete;
    SubscriptionInlet& operator=(const SubscriptionInlet&) = delete;

    void deliver(NatsMessage message) {
        std::lock_guard lock(mutex_);
        if (channel_ && !channel_->try_send(boost::system::error_code{}, std::move(message)))
            dropped_.fetch_add(1, std::memory_order_relaxed);
    }

    // The subscription ended on the client's side (its connection closed for good).
    void end() {
        std::lock_guard lock(mutex_);
        if (channel_) channel_->close();
    }

    // The reader is going away: nothing is sent any more.
    void detach() {
        cut();
        senders_->remove(std::exchange(registered_, std::nullopt));
    }

    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    void cut() {
        std::lock_guard lock(mutex_);
        channel_ = nullptr;
    }

    std::mutex mutex_;
    MessageChannel* channel_;
    std::atomic<std::uint64_t> dropped_ = 0;
    const std::shared_ptr<ChannelSenders::Registry> senders_;
    std::optional<std::uint64_t> registered_;  // touched by the reader's side only
};

// Routes replies to their requests: every request of a connection gets its own reply
// subject under one inbox prefix, and one subscription of the connection receives them all.
// Each request owns the channel its reply goes into and registers it here while it waits;
// as with a subscription, the delivery thread sends only under the lock, so the last
// reference to a request's channel is always released by the request itself.
//
// The router also ends the requests that wait too long, on a thread of its own: a timer
// per request, raced against the reply, cost the requester's thread two timer updates and
// another turn of its executor after every reply, about a tenth of a loopback round trip.
// All requests of a connection wait equally long and are registered in token order, so
// the oldest waiting request is always the first to time out, and a newly registered one
// never times out before the moment the thread already waits for: registering wakes nobody.
class ReplyRouter {
public:
    ReplyRouter(std::string prefix, std::chrono::milliseconds timeout)
        : prefix_(std::move(prefix)), timeout_(timeout), deadlines_([this] { end_overdue_requests(); }) {}
    ~ReplyRouter() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        deadlines_.join();
    }
    ReplyRouter(const ReplyRouter&) = delete;
    ReplyRouter& operator=(const ReplyRouter&) = delete;

    // A waiting request: registered while this object lives.
    class Waiting {
    public:
        Waiting(ReplyRouter& router, MessageChannel& channel)
            : router_(router), token_(router.add(channel)), senders_(ChannelSenders::of(channel)),
              registered_(senders_->add([this] { router_.remove(token_); })) {}
        ~Waiting() {
            senders_->remove(registered_);
            router_.remove(token_);
        }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

        std::string reply_subject() const { return router_.prefix_ + std::to_string(token_); }

    private:
        ReplyRouter& router_;
        const std::uint64_t token_;
        const std::shared_ptr<ChannelSenders::Registry> senders_;
        const std::optional<std::uint64_t> registered_;
    };

    const std::string& prefix() const noexcept { return prefix_; }

    // A reply whose request is no longer waiting is released unread.
    void deliver(NatsMessage message) {
        auto token = token_of(message.subject());
        if (!token) return;
        std::lock_guard lock(mutex_);
        auto found = waiting_.find(*token);
        if (found == waiting_.end()) return;
        found->second.channel->try_send(boost::system::error_code{}, std::move(message));
        waiting_.erase(found);
    }

    // Requests still waiting when the connection closes for good run into their time-out.
    void end() {}

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        MessageChannel* channel;
        Clock::time_point deadline;
    };

    std::uint64_t add(MessageChannel& channel) {
        std::lock_guard lock(mutex_);
        std::uint64_t token = next_token_++;
        auto deadline = Clock::now() + timeout_;
        waiting_.emplace_hint(waiting_.end(), token, Entry{&channel, deadline});
        // Only a time-out of nothing at all falls before the thread's next look.
        if (deadline < next_look_) wake_.notify_one();
        return token;
    }

    void remove(std::uint64_t token) {
        std::lock_guard lock(mutex_);
        waiting_.erase(token);
    }

    // The deadline thread: tells each overdue request (the oldest first) that its time is
    // up, then sleeps until the next one is due, or a whole time-out when none waits.
    void end_overdue_requests() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            auto now = Clock::now();
            while (!waiting_.empty() && waiting_.begin()->second.deadline <= now) {
                waiting_.begin()->second.channel->try_send(asio::error::timed_out, std::nullopt);
                waiting_.erase(waiting_.begin());
            }
            if (!waiting_.empty()) next_look_ = waiting_.begin()->second.deadline;
            else if (timeout_.count() > 0) next_look_ = now + timeout_;
            else next_look_ = Clock::time_point::max();
            if (next_look_ == Clock::time_point::max()) wake_.wait(lock);
            else wake_.wait_until(lock, next_look_);
        }
    }

    std::optional<std::uint64_t> token_of(std::string_view subject) const {
        if (!subject.starts_with(prefix_)) return std::nullopt;
        subject.remove_prefix(prefix_.size());
        std::uint64_t token = 0;
        auto [end, ec] = std::from_chars(subject.data(), subject.data() + subject.size(), token);
        if (ec != std::errc{} || end != subject.data() + subject.size()) return std::nullopt;
        return token;
    }

    const std::string prefix_;  // "_INBOX.<unique>."
    const std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    Clock::time_point next_look_ = Clock::time_point::max();  // when the thread looks again
    std::uint64_t next_token_ = 0;
    std::map<std::uint64_t, Entry> waiting_;  // in token order, which is deadline order
    std::thread deadlines_;                   // declared last: starts once the rest stands
};

}  // namespace

// Two connections to the same server. Requests and replies leave the moment they are
// written: the client library otherwise holds a publish for its background flusher, which
// wakes about a millisecond later, and that millisecond would be most of a loopback round
// trip. Streams keep that buffering on a connection of their own, so event throughput does
// not fall. An explicit flush per request and reply measured worse: it blocks the caller's
// thread for a ping to the server and back (nats_bench, same runs: request_ack p50 1.10 to
// 1.36 times a bare request and 62 to 64 us of the caller's CPU per request, against 0.95
// to 1.08 times and 50 to 52 us here). A reply may therefore overtake an event that its
// worker published just before it; nothing orders the two.
struct Connection {
    // Declared first: every reconnection of both connections uses it, so it goes last.
    std::unique_ptr<ConnectCredentials> credentials;
    ConnectionHandle stream;  // publishes and subscriptions, buffered
    ConnectionHandle prompt;  // requests and replies, each sent at once
    std::chrono::milliseconds request_timeout{};
    std::shared_ptr<ReplyRouter> router;
    SubscriptionHandle reply_sub;  // declared last: ends before the connections

    natsStatus start_router() {
        natsInbox* inbox = nullptr;
        natsStatus s = natsInbox_Create(&inbox);
        if (s != NATS_OK) return s;
        router = std::make_shared<ReplyRouter>(std::string(inbox) + ".", request_timeout);
        natsInbox_Destroy(inbox);
        natsSubscription* sub = nullptr;
        s = subscribe_target(&sub, prompt.get(), router->prefix() + "*", router);
        reply_sub.reset(sub);
        return s;
    }
};

namespace {

std::optional<std::string> environment_text(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value || !*value) return std::nullopt;
    return value;
}

// Each variable of the bus access beside the option that holds it.
constexpr std::array<std::pair<std::string_view, std::optional<std::string> ClientOptions::*>, 3> access_members{{
    {token_variable, &ClientOptions::nkey_seed},
    {server_name_variable, &ClientOptions::server_name},
    {certificate_variable, &ClientOptions::server_certificate},
}};

}  // namespace

ClientOptions ClientOptions::from_environment() {
    ClientOptions options;
    for (auto [name, member] : access_members) options.*member = environment_text(name);
    return options;
}

std::vector<std::string> ClientOptions::access_environment() const {
    std::vector<std::string> entries;
    for (auto [name, member] : access_members)
        if (this->*member) entries.push_back(std::string(name) + "=" + *(this->*member));
    return entries;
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

std::optional<std::uint64_t> NatsMessage::deadline_ms() const noexcept {
    const char* text = nullptr;
    if (natsMsgHeader_Get(msg_.get(), deadline_header.data(), &text) != NATS_OK || !text) return std::nullopt;
    const std::string_view value(text);
    std::uint64_t ms = 0;
    const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), ms);
    if (failed != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    return ms;
}

struct NatsSubscription::State {
    State(std::shared_ptr<Connection> connection, asio::any_io_executor executor, std::size_t capacity)
        : connection(std::move(connection)), channel(std::move(executor), capacity),
          inlet(std::make_shared<SubscriptionInlet>(channel)) {}
    ~State() { inlet->detach(); }

    std::shared_ptr<Connection> connection;  // declared first: released after the subscription
    MessageChannel channel;
    std::shared_ptr<SubscriptionInlet> inlet;
    SubscriptionHandle sub;  // declared last: destroyed right after the detach
};

NatsSubscription::NatsSubscription(std::unique_ptr<State> state) : state_(std::move(state)) {}
NatsSubscription::NatsSubscription(NatsSubscription&&) noexcept = default;
NatsSubscription& NatsSubscription::operator=(NatsSubscription&&) noexcept = default;
NatsSubscription::~NatsSubscription() = default;

asio::awaitable<Result<NatsMessage, ClientFailure>> NatsSubscription::next() {
    // Under load the channel is seldom empty: take what is there without suspending.
    std::optional<NatsMessage> waiting;
    state_->channel.try_receive([&](boost::system::error_code ec, std::optional<NatsMessage> message) {
        if (!ec) waiting = std::move(message);
    });
    if (waiting) co_return std::move(*waiting);
    co_return co_await arrival();
}

asio::awaitable<Result<NatsMessage, ClientFailure>> NatsSubscription::arrival() {
    auto [ec, message] = co_await state_->channel.async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec || !message) co_return ClientFailure{FailureKind::closed, "subscription closed"};
    co_return std::move(*message);
}

asio::awaitable<Result<std::monostate, ClientFailure>> NatsSubscription::next_batch(std::vector<NatsMessage>& batch,
                                                                                 std::size_t most) {
    batch.clear();
    take_waiting(batch, most);
    if (!batch.empty()) co_return std::monostate{};
    auto first = co_await arrival();
    if (!first) co_return std::move(first).error();
    batch.push_back(std::move(first).value());
    take_waiting(batch, most);
    co_return std::monostate{};
}

void NatsSubscription::take_waiting(std::vector<NatsMessage>& batch, std::size_t most) {
    // A closed channel answers every try, with an error and no message.
    bool taken = true;
    while (taken && batch.size() < most) {
        taken = false;
        state_->channel.try_receive([&](boost::system::error_code ec, std::optional<NatsMessage> message) {
            if (ec || !message) return;
            batch.push_back(std::move(*message));
            taken = true;
        });
    }
}

void NatsSubscription::close() {
    state_->inlet->detach();
    natsSubscription_Unsubscribe(state_->sub.get());
    state_->channel.close();
}

std::uint64_t NatsSubscription::dropped() const {
    int64_t by_library = 0;
    natsSubscription_GetDropped(state_->sub.get(), &by_library);
    return state_->inlet->dropped() + static_cast<std::uint64_t>(by_library);
}

NatsResponder::~NatsResponder() {
    if (requests_) requests_->close();
}

namespace {

// Where the credentials of the run go onto the connection options; `connection` keeps
// them for as long as its connections may reconnect.
Result<std::monostate, ClientFailure> install_credentials(natsOptions* opts, const ClientOptions& options,
                                                          std::string_view url, Connection& connection) {
    auto credentials = ConnectCredentials::of(options, url);
    if (!credentials) return ClientFailure{FailureKind::io, std::move(credentials).error()};
    connection.credentials = std::move(credentials).value();
    if (connection.credentials)
        if (natsStatus s = connection.credentials->install(opts); s != NATS_OK) return describe(s);
    return std::monostate{};
}

natsStatus set_options(natsOptions* opts, std::string_view url, const ClientOptions& options) {
    natsStatus s = natsOptions_SetURL(opts, std::string(url).c_str());
    // Without a limit: a client that stops reconnecting would leave the program on a dead
    // connection for the rest of its run. A program that ends when its server is gone for
    // good gives a limit instead.
    if (s == NATS_OK) s = natsOptions_SetMaxReconnect(opts, options.reconnect_attempts.value_or(-1));
    if (s == NATS_OK) s = natsOptions_SetReconnectWait(opts, options.reconnect_wait.count());
    if (s == NATS_OK) s = natsOptions_SetReconnectJitter(opts, options.reconnect_jitter.count(), 0);
    // The certificate is the only authority: the handshake also checks that it names the
    // URL's host, which for the run's bus is the address the certificate is made for.
    if (s == NATS_OK && options.server_certificate) {
        s = natsOptions_SetSecure(opts, true);
        if (s == NATS_OK) s = natsOptions_SetCATrustedCertificates(opts, options.server_certificate->c_str());
    }
    return s;
}

// The NATS server now and then refuses a correctly signed nonce when several clients sign
// in at the same moment (about 3 in 1,000 concurrent sign-ins with 2.9.10); the refusal
// does not repeat, so a refused sign-in is tried again a few times before it counts.
constexpr int sign_in_attempts = 3;

Result<ConnectionHandle, ClientFailure> open_connection(natsOptions* opts) {
    natsStatus s = NATS_OK;
    for (int attempt = 0; attempt < sign_in_attempts; ++attempt) {
        natsConnection* nc = nullptr;
        if (s = natsConnection_Connect(&nc, opts); s == NATS_OK) return ConnectionHandle(nc);
        if (s != NATS_CONNECTION_AUTH_FAILED) break;
    }
    return describe(s);
}

}  // namespace

Result<NatsClient, ClientFailure> NatsClient::connect(std::string_view url, const ClientOptions& options) {
    natsOptions* raw = nullptr;
    if (natsStatus s = natsOptions_Create(&raw); s != NATS_OK) return describe(s);
    OptionsHandle opts(raw);
    if (natsStatus s = set_options(opts.get(), url, options); s != NATS_OK) return describe(s);

    auto connection = std::make_shared<Connection>();
    if (auto installed = install_credentials(opts.get(), options, url, *connection); !installed)
        return std::move(installed).error();
    connection->request_timeout = options.request_timeout;
    // Subscriptions of the stream share the library's delivery threads instead of taking
    // one thread each; the replies keep their own, so no event flood can hold one up.
    natsStatus s = natsOptions_UseGlobalMessageDelivery(opts.get(), true);
    if (s == NATS_OK) s = natsOptions_SetSendAsap(opts.get(), options.events_at_once);
    if (s != NATS_OK) return describe(s);
    auto stream = open_connection(opts.get());
    if (!stream) return std::move(stream).error();
    connection->stream = std::move(stream).value();
    s = natsOptions_UseGlobalMessageDelivery(opts.get(), false);
    if (s == NATS_OK) s = natsOptions_SetSendAsap(opts.get(), true);
    if (s != NATS_OK) return describe(s);
    auto prompt = open_connection(opts.get());
    if (!prompt) return std::move(prompt).error();
    connection->prompt = std::move(prompt).value();
    if (s = connection->start_router(); s != NATS_OK) return describe(s);
    return NatsClient(std::move(connection));
}

namespace {

// The request with its deadline as a header, so that a responder that takes it only once
// its requester has given up (stopped, or behind a long queue) can drop it unanswered.
natsStatus publish_request(natsConnection* nc, const std::string& subject, const std::string& reply,
                           std::string_view body, std::uint64_t deadline_ms) {
    natsMsg* raw = nullptr;
    natsStatus s = natsMsg_Create(&raw, subject.c_str(), reply.c_str(), body.data(), static_cast<int>(body.size()));
    if (s != NATS_OK) return s;
    const NatsMessage message(raw);  // released on every way out
    s = natsMsgHeader_Set(raw, deadline_header.data(), std::to_string(deadline_ms).c_str());
    if (s != NATS_OK) return s;
    return natsConnection_PublishMsg(nc, raw);
}

}  // namespace

asio::awaitable<Result<NatsMessage, ClientFailure>> NatsClient::request(std::string subject,
                                                                        std::string body) const {
    auto executor = co_await asio::this_coro::executor;
    MessageChannel reply(executor, 1);
    // Declared after the channel: unregistered first on every way out, abandonment
    // included, so a late reply is dropped unread and never reaches a freed channel.
    ReplyRouter::Waiting waiting(*connection_->router, reply);

    natsStatus s = publish_request(connection_->prompt.get(), subject, waiting.reply_subject(), body,
                                   utils::now_millis() + static_cast<std::uint64_t>(connection_->request_timeout.count()));
    if (s != NATS_OK) co_return describe(s, "request failed: ");

    auto [ec, message] = co_await reply.async_receive(asio::as_tuple(asio::use_awaitable));
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        throw boost::system::system_error(asio::error::operation_aborted);
    if (ec == asio::error::timed_out) co_return ClientFailure{FailureKind::timed_out, "request timed out"};
    if (ec || !message) co_return ClientFailure{FailureKind::io, "request failed: " + ec.message()};
    if (message->is_no_responders()) co_return ClientFailure{FailureKind::no_responders, "no responders"};
    co_return std::move(*message);
}

namespace {

Result<std::monostate, ClientFailure> publish_on(natsConnection* nc, std::string_view subject, std::string_view body) {
    // The library wants the subject as a C string; a buffer of the thread's own spares
    // a stream an allocation per event.
    thread_local std::string subject_text;
    subject_text.assign(subject);
    natsStatus s = natsConnection_Publish(nc, subject_text.c_str(), body.data(), static_cast<int>(body.size()));
    if (s != NATS_OK) return describe(s);
    return std::monostate{};
}

}  // namespace

Result<std::monostate, ClientFailure> NatsClient::publish(std::string_view subject, std::string_view body) const {
    return publish_on(connection_->stream.get(), subject, body);
}

Result<std::monostate, ClientFailure> NatsClient::send_reply(std::string_view subject, std::string_view body) const {
    return publish_on(connection_->prompt.get(), subject, body);
}

Result<NatsSubscription, ClientFailure> NatsClient::subscribe(std::string_view subject, asio::any_io_executor executor,
                                                              std::size_t capacity) const {
    auto state = std::make_unique<NatsSubscription::State>(connection_, std::move(executor), capacity);
    natsSubscription* sub = nullptr;
    natsStatus s = subscribe_target(&sub, connection_->stream.get(), std::string(subject), state->inlet);
    state->sub.reset(sub);
    if (s != NATS_OK) return describe(s);
    return NatsSubscription(std::move(state));
}

Result<NatsResponder, ClientFailure> NatsClient::serve(std::string_view subject, asio::any_io_executor executor,
                                                       RequestHandler handler) const {
    auto requests = subscribe(subject, executor);
    if (!requests) return std::move(requests).error();
    auto shared = std::make_shared<NatsSubscription>(std::move(requests).value());
    asio::co_spawn(executor, answer_next(shared, *this, std::make_shared<const RequestHandler>(std::move(handler))),
                   asio::detached);
    return NatsResponder(std::move(shared));
}

// Each task takes the next request, starts the task that waits for the one after, and then
// answers its own request where it is: a task started per request would first hand it to
// another turn of the executor. Only one task at a time waits, so requests are taken in
// arrival order, and no answer holds up the next request.
asio::awaitable<void> NatsClient::answer_next(std::shared_ptr<NatsSubscription> requests, NatsClient client,
                                              std::shared_ptr<const RequestHandler> handler) {
    auto request = co_await requests->next();
    if (!request) co_return;
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, answer_next(requests, client, handler), asio::detached);
    auto reply = co_await (*handler)(*request);
    if (reply && !request->reply().empty()) client.send_reply(request->reply(), *reply);
}

Result<std::monostate, ClientFailure> NatsClient::flush(std::chrono::milliseconds wait) const {
    for (natsConnection* nc : {connection_->stream.get(), connection_->prompt.get()})
        if (natsStatus s = natsConnection_FlushTimeout(nc, wait.count()); s != NATS_OK) return describe(s);
    return std::monostate{};
}

bool NatsClient::closed() const {
    return natsConnection_Status(connection_->stream.get()) == NATS_CONN_STATUS_CLOSED ||
           natsConnection_Status(connection_->prompt.get()) == NATS_CONN_STATUS_CLOSED;
}

natsConnection* NatsClient::native() const noexcept { return connection_->stream.get(); }

}  // namespace vozira_shared::nats
