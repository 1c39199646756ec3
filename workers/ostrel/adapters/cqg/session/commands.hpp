#pragma once
// What the request handlers ask of the CQG session task: one command per kind of request,
// each with a one-shot reply the session answers exactly once. A command dropped
// unanswered (the session ended, or it never took the command) closes its reply, so its
// requester learns at once that no answer will come.
//
// The commands travel over the session's bounded channel (128 slots); its sending end is
// what the worker's session slot holds (state/cqg_session_state.hpp).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "shared/error/error_handler.hpp"
#include "shared/nats/envelope/envelope.hpp"
#include "shared/nats/nats_payload/ostrel/metadata.hpp"
#include "shared/nats/nats_payload/ostrel/order_requests.hpp"
#include "workers/ostrel/result.hpp"
#include "workers/ostrel/state/cqg_session_state.hpp"

namespace ostrel::adapters::cqg {

using vozira_shared::error::ApiError;
// The data of an answer that carries none; written as null.
using Unit = vozira_shared::nats::Empty;

// Carries the answer in an optional: a channel's failed receive completes with an empty value.
template <class T>
using ReplyChannel =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<Result<T, ApiError>>)>;

// The session's end of a one-shot reply: answers once; closes the reply when dropped unanswered.
template <class T>
class ReplySender {
public:
    ReplySender() = default;  // answers nobody
    explicit ReplySender(std::shared_ptr<ReplyChannel<T>> channel) : channel_(std::move(channel)) {}
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&& other) noexcept {
        if (this != &other) {
            close_unanswered();
            channel_ = std::move(other.channel_);
        }
        return *this;
    }
    ~ReplySender() { close_unanswered(); }

    // Gives the answer; one nobody waits for any more is dropped.
    void send(Result<T, ApiError> answer) {
        if (!channel_) return;
        channel_->try_send(boost::system::error_code{}, std::optional(std::move(answer)));
        channel_.reset();
    }

private:
    void close_unanswered() {
        if (channel_) channel_->close();
    }

    std::shared_ptr<ReplyChannel<T>> channel_;
};

// The requester's end: the answer, or nothing once the reply closed unanswered.
template <class T>
class ReplyReceiver {
public:
    explicit ReplyReceiver(std::shared_ptr<ReplyChannel<T>> channel) : channel_(std::move(channel)) {}

    boost::asio::awaitable<std::optional<Result<T, ApiError>>> receive() {
        auto [ec, answer] = co_await channel_->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
        if (ec) co_return std::nullopt;
        co_return answer;
    }

private:
    std::shared_ptr<ReplyChannel<T>> channel_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply(const boost::asio::any_io_executor& executor) {
    auto channel = std::make_shared<ReplyChannel<T>>(executor, 1);
    return {ReplySender<T>(channel), ReplyReceiver<T>(channel)};
}

struct CqgSessionCommand {
    // Symbols whose first price subscription a request made, and whose last it released.
    struct MarketData {
        std::vector<std::string> subscribe;
        std::vector<std::string> unsubscribe;
        ReplySender<Unit> reply;
    };
    // The same for depth of market.
    struct MarketDataDom {
        std::vector<std::string> subscribe;
        std::vector<std::string> unsubscribe;
        ReplySender<Unit> reply;
    };
    struct OutrightOrder {
        vozira_shared::nats::nats_payload::ostrel::OutrightOrderRequest request;
        ReplySender<Unit> reply;
        // Epoch milliseconds after which the requester has given the order up; none when it gave no deadline.
        std::optional<std::uint64_t> deadline_ms;
    };
    // Product roots that limit the loading; empty when the request named none.
    struct ProductList {
        std::vector<std::string> allowed_roots;
        ReplySender<std::vector<vozira_shared::nats::nats_payload::ostrel::Product>> reply;
    };
    struct ContractList {
        std::vector<std::string> requested_products;
        ReplySender<vozira_shared::nats::nats_payload::ostrel::ContractsByProduct> reply;
    };

    std::variant<MarketData, MarketDataDom, OutrightOrder, ProductList, ContractList> value;
};

// Slots of a session's command channel; a sender waits while all are taken.
inline constexpr std::size_t command_channel_slots = 128;

using CommandQueue = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, CqgSessionCommand)>;

// The session loop's end of its command channel. Dropped, it closes the channel and
// drops the commands still queued unanswered.
class CqgCommandReceiver {
public:
    explicit CqgCommandReceiver(std::shared_ptr<CommandQueue> queue) : queue_(std::move(queue)) {}
    CqgCommandReceiver(CqgCommandReceiver&&) noexcept = default;
    ~CqgCommandReceiver();

    // The next command; nothing once every sender is gone or after `close`.
    boost::asio::awaitable<std::optional<CqgSessionCommand>> receive();

    // Closes the channel at once: the queued commands are dropped unanswered, and a
    // sender finds the channel closed.
    void close();

private:
    std::shared_ptr<CommandQueue> queue_;
};

// A new session's command channel: its sending end for the session slot, its receiving
// end for the loop.
std::pair<state::CqgCommandSender, CqgCommandReceiver> make_command_channel(const boost::asio::any_io_executor& executor);

}  // namespace ostrel::adapters::cqg

namespace ostrel::state {

// The sending end, shared by the session slot and the handlers sending through it. When
// the last copy goes, the channel closes and the loop sees that no command will come.
class CqgCommandChannel {
public:
    explicit CqgCommandChannel(std::shared_ptr<adapters::cqg::CommandQueue> queue) : queue_(std::move(queue)) {}
    CqgCommandChannel(const CqgCommandChannel&) = delete;
    CqgCommandChannel& operator=(const CqgCommandChannel&) = delete;
    ~CqgCommandChannel() { queue_->close(); }

    // Queues `command`, waiting for a free slot; false when the session has ended (the
    // command is dropped, closing its reply).
    boost::asio::awaitable<bool> send(adapters::cqg::CqgSessionCommand command);

private:
    std::shared_ptr<adapters::cqg::CommandQueue> queue_;
};

}  // namespace ostrel::state
