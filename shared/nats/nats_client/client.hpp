#pragma once
// The NATS client handle: a cheap copy shares one connection to the server (libnats
// underneath) and keeps it alive. Requests are awaited on the caller's Asio executor and
// may be abandoned at any moment; subscriptions deliver their messages one by one.

#include <nats/nats.h>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shared/utils/result.hpp"

namespace vozira_shared::nats {

// The environment variables that give a program of a run (a worker, a tool) its access to
// the run's local NATS server (never the command line): the user key's seed, which the
// client signs the server's greeting with, and the name of the server the run started,
// the only one the client talks to. The seed never appears in a log line or an error text.
inline constexpr std::string_view token_variable = "VOZIRA_NATS_TOKEN";
inline constexpr std::string_view server_name_variable = "VOZIRA_NATS_SERVER_NAME";

struct ClientOptions {
    // The longest a request waits for its reply.
    std::chrono::milliseconds request_timeout{std::chrono::seconds(120)};
    // The pause between two reconnection attempts after a lost connection, and the most
    // random time added to it (the client's own defaults); tests shorten them.
    std::chrono::milliseconds reconnect_wait{std::chrono::seconds(2)};
    std::chrono::milliseconds reconnect_jitter{100};
    std::optional<std::string> nkey_seed;    // the user key, when the server requires one
    std::optional<std::string> server_name;  // the server to accept, when only one will do

    // The defaults, with the seed and the server name taken from the environment.
    static ClientOptions from_environment();
};

// The client's own description of a failed operation.
struct ClientFailure {
    std::string description;
};
inline std::string failure_text(const ClientFailure& f) { return f.description; }

// One received message, released with this object.
class NatsMessage {
public:
    explicit NatsMessage(natsMsg* msg) noexcept : msg_(msg) {}

    std::string_view subject() const noexcept;
    std::string_view data() const noexcept;
    // The subject an answer goes to; empty when the sender expects none.
    std::string_view reply() const noexcept;
    bool is_no_responders() const noexcept;

private:
    struct Release {
        void operator()(natsMsg* m) const noexcept { natsMsg_Destroy(m); }
    };
    std::unique_ptr<natsMsg, Release> msg_;
};

struct Connection;

// A subscription to one subject. It keeps the connection alive, and ends with this object.
class NatsSubscription {
public:
    // The next message, waiting at most `wait`; nothing when none arrived in time.
    std::optional<NatsMessage> next(std::chrono::milliseconds wait);

    // Messages dropped because they arrived faster than they were taken.
    std::int64_t dropped() const;

private:
    friend class NatsClient;
    struct Release {
        void operator()(natsSubscription* s) const noexcept { natsSubscription_Destroy(s); }
    };
    NatsSubscription(std::shared_ptr<Connection> connection, natsSubscription* sub)
        : connection_(std::move(connection)), sub_(sub) {}

    std::shared_ptr<Connection> connection_;  // declared first: released after the subscription
    std::unique_ptr<natsSubscription, Release> sub_;
};

class NatsClient {
public:
    // One connection attempt. The connection then reconnects by itself, without limit,
    // whenever it is lost.
    static Result<NatsClient, ClientFailure> connect(std::string_view url, const ClientOptions& options);

    // Sends `body` to `subject` as a request and waits for its one reply, at most the
    // request time-out. Fails with "request timed out", "no responders", or "request
    // failed" and the cause. A caller that stops waiting (cancellation) gets no result,
    // and a reply that arrives afterwards is dropped unread.
    boost::asio::awaitable<Result<NatsMessage, ClientFailure>> request(std::string_view subject,
                                                                       std::string_view body) const;

    Result<std::monostate, ClientFailure> publish(std::string_view subject, std::string_view body) const;
    Result<NatsSubscription, ClientFailure> subscribe(std::string_view subject) const;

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

    std::shared_ptr<Connection> connection_;
};

}  // namespace vozira_shared::nats
