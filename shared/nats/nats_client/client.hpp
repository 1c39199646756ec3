#pragma once
// The NATS client handle: a cheap copy shares one connection to the server (libnats
// underneath) and keeps it alive. Everything inbound is asynchronous on the caller's Asio
// executor: requests are awaited and may be abandoned at any moment, subscriptions deliver
// into a bounded channel, and `serve` answers requests as coroutines.

#include <nats/nats.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/utils/result.hpp"

namespace vozira_shared::nats {

// The environment variables that give a program of a run (a worker, a tool) its access to
// the run's local NATS server (never the command line): the user key's seed, which the
// client signs the server's greeting with, the name of the server the run started, and
// the certificate (PEM text) that server proves itself with, the only one the client
// trusts. The seed never appears in a log line or an error text.
inline constexpr std::string_view token_variable = "VOZIRA_NATS_TOKEN";
inline constexpr std::string_view server_name_variable = "VOZIRA_NATS_SERVER_NAME";
inline constexpr std::string_view certificate_variable = "VOZIRA_NATS_CA";
inline constexpr std::array<std::string_view, 3> bus_access_variables{token_variable, server_name_variable,
                                                                     certificate_variable};

struct ClientOptions {
    // The longest a request waits for its reply.
    std::chrono::milliseconds request_timeout{std::chrono::seconds(120)};
    // The pause between two reconnection attempts after a lost connection, and the most
    // random time added to it (the client's own defaults); tests shorten them.
    std::chrono::milliseconds reconnect_wait{std::chrono::seconds(2)};
    std::chrono::milliseconds reconnect_jitter{100};
    // The reconnection attempts after a lost connection before it is closed for good;
    // none means for as long as the program runs.
    std::optional<int> reconnect_attempts;
    std::optional<std::string> nkey_seed;    // the user key, when the server requires one
    std::optional<std::string> server_name;  // the server to accept, when only one will do
    // The certificate (PEM) the server must show: with it the connection runs TLS and
    // trusts this certificate alone, so no other server, whatever it copies, gets a byte
    // past the greeting. Without it the connection is plain, for servers of tests and tools.
    std::optional<std::string> server_certificate;
    // Events leave with their publish, each in a write of its own, instead of waiting about
    // a millisecond for the client library's flusher to gather more: for a program whose
    // readers must have each event promptly (a worker's market data). Asking the server to
    // confirm a flush instead would cost a round trip per gathering.
    bool events_at_once = false;

    // The defaults, with the bus access (seed, server name, certificate) taken from the
    // environment.
    static ClientOptions from_environment();
    // The bus access as "NAME=value" entries for the environment of a process that joins
    // the same bus; what is not set is left out.
    std::vector<std::string> access_environment() const;
};

// What went wrong, for callers that act on it; the description says it for people.
enum class FailureKind {
    // No reply came in time: the request may or may not have been carried out.
    timed_out,
    // Nobody listens on the subject: the request was not delivered.
    no_responders,
    // The connection or the subscription has ended for good.
    closed,
    // Any other failure of the client or its connection.
    io,
};

// The client's own description of a failed operation, with its kind.
struct ClientFailure {
    FailureKind kind = FailureKind::io;
    std::string description;
};
inline std::string failure_text(const ClientFailure& f) { return f.description; }

// The header a request carries its deadline in: the epoch milliseconds after which its
// requester no longer waits for the answer (its time-out from the moment it was sent).
inline constexpr std::string_view deadline_header = "Vozira-Deadline-Ms";

// One received message, released with this object.
class NatsMessage {
public:
    explicit NatsMessage(natsMsg* msg) noexcept : msg_(msg) {}

    std::string_view subject() const noexcept;
    std::string_view data() const noexcept;
    // The subject an answer goes to; empty when the sender expects none.
    std::string_view reply() const noexcept;
    bool is_no_responders() const noexcept;
    // The deadline its requester gave it (see `deadline_header`); none from a requester that
    // gives none, or a value that does not read as a number.
    std::optional<std::uint64_t> deadline_ms() const noexcept;

private:
    struct Release {
        void operator()(natsMsg* m) const noexcept { natsMsg_Destroy(m); }
    };
    std::unique_ptr<natsMsg, Release> msg_;
};

struct Connection;

// The messages a subscription holds for its reader at most; as many as the client library
// itself keeps per subscription before it drops.
inline constexpr std::size_t subscription_capacity = 65'536;

// A subscription to one subject. The client's delivery thread puts each message into a
// bounded channel and never waits: a message that finds the channel full is dropped and
// counted. It keeps the connection alive, and ends with this object.
class NatsSubscription {
public:
    NatsSubscription(NatsSubscription&&) noexcept;
    NatsSubscription& operator=(NatsSubscription&&) noexcept;
    ~NatsSubscription();

    // The next message; fails with `closed` once the subscription or its connection has ended.
    boost::asio::awaitable<Result<NatsMessage, ClientFailure>> next();
    // Empties `batch`, then fills it with the messages waiting, oldest first, up to `most`;
    // when none waits, with the next one to come and whatever came with it. A reader that
    // keeps its batch releases messages a batch at a time: the client library hands each
    // released message to a collector thread, and waking it once per batch instead of once
    // per message keeps a busy subject's reader from spending as long on releases as on its
    // messages. Fails with `closed` as `next` does.
    boost::asio::awaitable<Result<std::monostate, ClientFailure>> next_batch(std::vector<NatsMessage>& batch,
                                                                           std::size_t most);

    // Ends the subscription from any thread: nothing more arrives, and a waiting `next` fails.
    void close();

    // Messages dropped because they arrived faster than they were taken.
    std::uint64_t dropped() const;

private:
    friend class NatsClient;
    struct State;
    explicit NatsSubscription(std::unique_ptr<State> state);
    // The next message to come, once the channel was found empty.
    boost::asio::awaitable<Result<NatsMessage, ClientFailure>> arrival();
    // Moves waiting messages into `batch` until it holds `most`; never waits.
    void take_waiting(std::vector<NatsMessage>& batch, std::size_t most);

    std::unique_ptr<State> state_;
};

// Makes the answer to one request; nothing means no answer.
using RequestHandler = std::function<boost::asio::awaitable<std::optional<std::string>>(const NatsMessage& request)>;

// Answers the requests of one subject for as long as it lives (see NatsClient::serve).
class NatsResponder {
public:
    NatsResponder(NatsResponder&&) noexcept = default;
    NatsResponder& operator=(NatsResponder&&) = delete;
    ~NatsResponder();

    // Requests dropped because they arrived faster than they were taken.
    std::uint64_t dropped() const { return requests_->dropped(); }

private:
    friend class NatsClient;
    explicit NatsResponder(std::shared_ptr<NatsSubscription> requests) : requests_(std::move(requests)) {}

    std::shared_ptr<NatsSubscription> requests_;  // shared with the loop that takes them
};

class NatsClient {
public:
    // One connection attempt. The connection then reconnects by itself whenever it is lost,
    // up to the options' reconnection attempts.
    static Result<NatsClient, ClientFailure> connect(std::string_view url, const ClientOptions& options);

    // Sends `body` to `subject` as a request and waits for its one reply, at most the
    // request time-out; the request carries the moment that time runs out as its deadline. Fails with "request timed out" (timed_out), "no responders"
    // (no_responders), or "request failed" and the cause. A caller that stops waiting
    // (cancellation) gets no result, and a reply that arrives afterwards is dropped unread.
    // The task holds its own subject and body, so it may start long after this call.
    boost::asio::awaitable<Result<NatsMessage, ClientFailure>> request(std::string subject, std::string body) const;

    // An event: buffered with the other events of this client and sent by the client
    // library's flusher about a millisecond later, so a stream of them costs few writes;
    // sent at once by a client whose options ask for `events_at_once`.
    Result<std::monostate, ClientFailure> publish(std::string_view subject, std::string_view body) const;

    // An answer to a request, sent at once on the connection that carries requests and
    // replies; it may therefore overtake an event published just before it.
    Result<std::monostate, ClientFailure> send_reply(std::string_view subject, std::string_view body) const;

    // The messages of `subject`, read on `executor`; at most `capacity` wait unread.
    Result<NatsSubscription, ClientFailure> subscribe(std::string_view subject, boost::asio::any_io_executor executor,
                                                      std::size_t capacity = subscription_capacity) const;

    // Answers every request on `subject`: each runs `handler` as a coroutine of its own on
    // `executor`, so slow answers do not hold up the next request, and the answer leaves at
    // once for the request's reply subject. A handler that throws sends no answer.
    Result<NatsResponder, ClientFailure> serve(std::string_view subject, boost::asio::any_io_executor executor,
                                               RequestHandler handler) const;

    // Waits until the server has processed everything sent so far.
    Result<std::monostate, ClientFailure> flush(std::chrono::milliseconds wait) const;

    // Closed for good: the connection will never carry anything again.
    bool closed() const;

    // The libnats connection, for code that measures or tests the client itself.
    natsConnection* native() const noexcept;

    friend bool operator==(const NatsClient& a, const NatsClient& b) noexcept {
        return a.connection_ == b.connection_;
    }

private:
    explicit NatsClient(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

    static boost::asio::awaitable<void> answer_next(std::shared_ptr<NatsSubscription> requests, NatsClient client,
                                                    std::shared_ptr<const RequestHandler> handler);

    std::shared_ptr<Connection> connection_;
};

}  // namespace vozira_shared::nats
