#pragma once
// One listener per worker event subject: a subscription whose messages are each read as
// one record and handed to one handler, in arrival order; subjects run side by side.
// A subscription that fails is tried again, the pauses doubling up to a cap, until it
// succeeds or the runtime ends: a subject left unserved would lose orders and fills. The
// starter never waits for the bus: the first try comes on a turn of its own, and a try
// without a client makes one connection attempt at most, with no pauses (see
// NatsConnectionManager::subscribe). A
// listener may hold a claim on its subject (one listener per connection and subject): it
// gives the claim up while it waits to try again, so that a new listener can take over at
// once, and ends when another has taken it meanwhile.
// An undecodable message is logged and skipped; messages the subscription dropped (they came
// faster than they were read) are logged with their count; the listener ends when its
// stream ends. A market-data stream's listener gathers: after the messages waiting are
// handled it pauses a moment before it looks again, so a stream of ticks wakes it, and the
// windows its events go to, once per pause rather than once per tick.
// Every listener belongs to an owner (see ListenerLifetime) and ends once its owner has gone:
// the runtime may well outlive the objects a listener works on.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "desktop/app/latest_by_key.hpp"
#include "desktop/infra/nats_manager/nats_log.hpp"
#include "shared/json/codec.hpp"
#include "shared/nats/nats_client/connection_manager.hpp"
#include "shared/nats/nats_payload/ostrel/depth.hpp"
#include "shared/nats/nats_payload/ostrel/market_data.hpp"

namespace vozira_kelvo::infra::nats_manager {

struct ListenerRetry {
    std::chrono::milliseconds first_pause{500};
    std::chrono::milliseconds longest_pause{std::chrono::seconds(30)};
};

// The claim a listener holds on its subject from the start; no claim: nothing to give up.
struct ListenerClaim {
    std::function<void()> release;
    std::function<bool()> retake;  // false when another listener holds it now
};

// The passage from a listener to the objects of its owner. Each step a listener takes on
// them between two waits (a subscription try, a claim, a handler call) passes the gate;
// once the gate is closed, a step passing it now finishes first, and no step passes again.
class ListenerGate {
public:
    // Runs `step` unless the gate is closed; false when it was closed.
    template <class Step>
    bool pass(Step&& step) {
        std::shared_lock lock(mutex_);
        if (closed_) return false;
        std::forward<Step>(step)();
        return true;
    }

    // Waits for the steps passing now. Never from within one of them.
    void close() {
        std::unique_lock lock(mutex_);
        closed_ = true;
    }

private:
    std::shared_mutex mutex_;
    bool closed_ = false;
};

// Held by whatever starts listeners, declared after the objects they work on (so released
// before them): its end closes the gate of every listener it started. An owner must not end
// within one of its own listeners' steps.
class ListenerLifetime {
public:
    ListenerLifetime() = default;
    ListenerLifetime(const ListenerLifetime&) = delete;
    ListenerLifetime& operator=(const ListenerLifetime&) = delete;
    ~ListenerLifetime() { gate_->close(); }

    std::shared_ptr<ListenerGate> gate() const { return gate_; }

private:
    std::shared_ptr<ListenerGate> gate_ = std::make_shared<ListenerGate>();
};

// The subscription, or nothing (logged) when it was refused.
std::optional<vozira_shared::nats::NatsSubscription> subscribe_subject(vozira_shared::nats::NatsConnectionManager& bus,
                                                                      const std::string& subject,
                                                                      std::string_view label,
                                                                      boost::asio::any_io_executor executor);

void log_decode_failure(std::string_view label, const std::string& subject,
                        const vozira_shared::json::ReadError& error);

// Logs the messages `subscription` dropped since `reported` (their count so far), and
// returns the new count.
std::uint64_t log_dropped(const vozira_shared::nats::NatsSubscription& subscription, std::uint64_t reported,
                          std::string_view label, const std::string& subject);

// One message's record. A price event is read by its own tolerant reader: the Zelk worker
// wraps the price in an envelope, the CQG worker publishes it bare.
template <class Record>
vozira_shared::Result<Record, vozira_shared::json::ReadError> read_worker_event(std::string_view text) {
    using vozira_shared::nats::nats_payload::ostrel::MarketDataPriceEnvelope;
    if constexpr (std::is_same_v<Record, MarketDataPriceEnvelope>)
        return vozira_shared::nats::nats_payload::ostrel::read_price_event(text);
    else
        return vozira_shared::json::read_text<Record>(text);
}

// The most messages a listener takes from its subscription at once: a busy subject's
// listener then takes the channel and releases its messages once per batch rather than
// once per message. Each handler call still passes the gate on its own, so an owner that
// ends waits for one call at most.
inline constexpr std::size_t listener_batch = 64;

// How long a market-data listener lets ticks gather between two looks: short against a
// frame of the pages (16.7 ms), long against the 200 µs between two ticks at 5,000 a second.
inline constexpr std::chrono::milliseconds stream_gathering{2};

// The records of the busiest streams, whose listeners gather (see stream_gathering).
template <class Record>
inline constexpr bool gathers_per_wake_up =
    std::is_same_v<Record, vozira_shared::nats::nats_payload::ostrel::MarketDataPriceEnvelope> ||
    std::is_same_v<Record, vozira_shared::nats::nats_payload::ostrel::MarketDataDomPrice>;

template <class Record, class Handler>
boost::asio::awaitable<void> spawn_stream_listener(vozira_shared::nats::NatsSubscription subscription,
                                                   std::string subject, std::string_view label, Handler handler,
                                                   std::shared_ptr<ListenerGate> owner) {
    std::vector<vozira_shared::nats::NatsMessage> batch;
    batch.reserve(listener_batch);
    std::uint64_t dropped = 0;
    boost::asio::steady_timer gathering(co_await boost::asio::this_coro::executor);
    for (;;) {
        // A full batch leaves more waiting: no pause then.
        if (gathers_per_wake_up<Record> && !batch.empty() && batch.size() < listener_batch) {
            gathering.expires_after(stream_gathering);
            co_await gathering.async_wait(boost::asio::use_awaitable);
        }
        if (!co_await subscription.next_batch(batch, listener_batch)) co_return;
        dropped = log_dropped(subscription, dropped, label, subject);
        for (const auto& message : batch) {
            auto record = read_worker_event<Record>(message.data());
            if (!record) {
                log_decode_failure(label, subject, record.error());
                continue;
            }
            if (!owner->pass([&] { handler(std::move(record).value()); })) co_return;
        }
    }
}

// The queue between a listener and a handler slower than its subject at times (a flood of
// order updates): each record waits under its key, the newest replacing the one waiting
// there (logged), and a task of its own on the executor hands them to the handler in the
// order their keys came, a batch per turn, each call through the owner's gate. The listener
// goes straight back to its subscription, whose channel drops what overflows it, and the
// queue never holds more than one record per key. A record without a key goes to the
// handler at once, on the listener's turn.
template <class Record, class KeyOf, class Handler>
class NewestByKey : public std::enable_shared_from_this<NewestByKey<Record, KeyOf, Handler>> {
public:
    NewestByKey(std::shared_ptr<ListenerGate> owner, boost::asio::any_io_executor executor, std::string_view label,
                KeyOf key_of, Handler handler)
        : owner_(std::move(owner)), executor_(std::move(executor)), key_of_(std::move(key_of)),
          handler_(std::move(handler)), superseded_(nats_log, std::string(label)) {}

    void offer(Record record) {
        const auto key = key_of_(record);
        if (!key) {
            owner_->pass([&] { handler_(std::move(record)); });
            return;
        }
        bool start = false;
        {
            std::lock_guard lock(mutex_);
            if (waiting_.put(*key, std::move(record))) superseded_.count();
            start = !std::exchange(draining_, true);
        }
        if (start) boost::asio::post(executor_, [self = this->shared_from_this()] { self->drain(); });
    }

    // How many records wait.
    std::size_t waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_.size();
    }

private:
    // One drain at a time, so the handler sees each key's records in their order.
    void drain() {
        for (std::size_t handled = 0; handled < listener_batch; ++handled) {
            std::optional<Record> next;
            {
                std::lock_guard lock(mutex_);
                if (waiting_.empty()) {
                    draining_ = false;
                    superseded_.queue_emptied();
                    return;
                }
                next = std::move(waiting_.take().value);
            }
            if (!owner_->pass([&] { handler_(std::move(*next)); })) return;
        }
        boost::asio::post(executor_, [self = this->shared_from_this()] { self->drain(); });
    }

    const std::shared_ptr<ListenerGate> owner_;
    const boost::asio::any_io_executor executor_;
    KeyOf key_of_;
    Handler handler_;
    mutable std::mutex mutex_;
    app::LatestByKey<Record> waiting_;  // guarded by mutex_
    bool draining_ = false;             // guarded by mutex_
    app::SupersededReport superseded_;  // guarded by mutex_
};

// A listener's handler that passes its records through a NewestByKey queue into `handler`.
// `key_of` gives a record's key, or none.
template <class Record, class KeyOf, class Handler>
auto newest_by_key(const ListenerLifetime& owner, boost::asio::any_io_executor executor, std::string_view label,
                   KeyOf key_of, Handler handler) {
    auto queue = std::make_shared<NewestByKey<Record, KeyOf, Handler>>(owner.gate(), std::move(executor), label,
                                                                       std::move(key_of), std::move(handler));
    return [queue](Record record) { queue->offer(std::move(record)); };
}

// Starts the subscribing task on `executor` and returns at once; the task ends once `owner`
// has. `bus`, the handler's captures and the claim's belong to the owner; `handler` takes the
// record by value.
template <class Record, class Handler>
void sub_subject_and_spawn_listener(const ListenerLifetime& owner, vozira_shared::nats::NatsConnectionManager& bus,
                                    boost::asio::any_io_executor executor, std::string subject, std::string_view label,
                                    Handler handler, ListenerRetry retry = {}, ListenerClaim claim = {}) {
    auto subscribing = [](std::shared_ptr<ListenerGate> owner, vozira_shared::nats::NatsConnectionManager& bus,
                          boost::asio::any_io_executor executor, std::string subject, std::string_view label,
                          Handler handler, ListenerRetry retry, ListenerClaim claim) -> boost::asio::awaitable<void> {
        // A starter on the same executor (the start-up) would otherwise run the first try itself.
        co_await boost::asio::post(executor, boost::asio::use_awaitable);
        for (auto pause = retry.first_pause;; pause = std::min(pause * 2, retry.longest_pause)) {
            std::optional<vozira_shared::nats::NatsSubscription> subscription;
            const bool owned = owner->pass([&] {
                subscription = subscribe_subject(bus, subject, label, executor);
                if (!subscription && claim.release) claim.release();
            });
            if (!owned) co_return;
            if (subscription) {
                co_await spawn_stream_listener<Record>(std::move(*subscription), std::move(subject), label,
                                                       std::move(handler), std::move(owner));
                co_return;
            }
            boost::asio::steady_timer wait(executor, pause);
            co_await wait.async_wait(boost::asio::use_awaitable);
            bool retaken = true;
            if (!owner->pass([&] { retaken = !claim.retake || claim.retake(); }) || !retaken) co_return;
        }
    };
    boost::asio::co_spawn(executor,
                          subscribing(owner.gate(), bus, executor, std::move(subject), label, std::move(handler), retry,
                                      std::move(claim)),
                          boost::asio::detached);
}

}  // namespace vozira_kelvo::infra::nats_manager
