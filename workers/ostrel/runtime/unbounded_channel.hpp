#pragma once
// A multi-producer, single-consumer channel without a bound, for commands that many tasks
// send to one session: senders never wait, the receiver awaits the next item. It closes
// for the receiver when the last sender is gone, and for the senders when the receiver is
// gone.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ostrel::runtime {

namespace channel_detail {

template <class T>
struct State {
    explicit State(boost::asio::any_io_executor executor) : doorbell(std::move(executor), 1) {}

    std::mutex mutex;
    std::deque<T> items;
    bool senders_gone = false;
    bool receiver_open = true;
    // Set by a receiver about to wait on an empty queue; the next item rings for it. A
    // receiver busy with what it took is not rung: it looks again before it waits.
    bool receiver_waiting = false;
    // Rung after every change a waiting receiver must see; one ring pending is enough,
    // since the receiver looks at everything each time it wakes.
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> doorbell;

    void ring() { doorbell.try_send(boost::system::error_code{}); }
};

// Shared by every copy of a sender; its end is the end of all senders.
template <class T>
struct SenderGroup {
    std::shared_ptr<State<T>> state;
    ~SenderGroup() {
        {
            std::lock_guard lock(state->mutex);
            state->senders_gone = true;
        }
        state->ring();
    }
};

}  // namespace channel_detail

template <class T>
class UnboundedSender;
template <class T>
class UnboundedReceiver;
template <class T>
std::pair<UnboundedSender<T>, UnboundedReceiver<T>> make_unbounded_channel(boost::asio::any_io_executor executor);

template <class T>
class UnboundedSender {
public:
    // Queues the item; false (and the item dropped) when the receiver is gone.
    bool send(T item) const {
        auto& state = *group_->state;
        bool ring = false;
        {
            std::lock_guard lock(state.mutex);
            if (!state.receiver_open) return false;
            state.items.push_back(std::move(item));
            ring = std::exchange(state.receiver_waiting, false);
        }
        if (ring) state.ring();
        return true;
    }

    // Whether nothing is queued now (another thread may queue the next moment).
    bool empty() const {
        auto& state = *group_->state;
        std::lock_guard lock(state.mutex);
        return state.items.empty();
    }

private:
    friend std::pair<UnboundedSender, UnboundedReceiver<T>> make_unbounded_channel<T>(boost::asio::any_io_executor);
    explicit UnboundedSender(std::shared_ptr<channel_detail::State<T>> state)
        : group_(std::make_shared<channel_detail::SenderGroup<T>>(std::move(state))) {}

    std::shared_ptr<channel_detail::SenderGroup<T>> group_;
};

template <class T>
class UnboundedReceiver {
public:
    UnboundedReceiver(UnboundedReceiver&&) noexcept = default;
    UnboundedReceiver& operator=(UnboundedReceiver&&) noexcept = default;
    ~UnboundedReceiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_open = false;
        state_->items.clear();
    }

    // The next item in sending order; nothing once every sender is gone and the queue is
    // empty. One receive at a time.
    boost::asio::awaitable<std::optional<T>> receive() {
        for (;;) {
            {
                std::lock_guard lock(state_->mutex);
                if (auto item = take(lock)) co_return item;
                if (state_->senders_gone) co_return std::nullopt;
                state_->receiver_waiting = true;
            }
            co_await state_->doorbell.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
        }
    }

    // Waits until an item is queued or every sender is gone, taking nothing: a wait
    // abandoned half-way (cancelled) loses no item.
    // Abandoned (a race lost, say), it returns rather than await again, which would throw.
    boost::asio::awaitable<void> wait() {
        while (!ready_or_waiting()) {
            auto cancellation = co_await boost::asio::this_coro::cancellation_state;
            if (cancellation.cancelled() != boost::asio::cancellation_type::none) co_return;
            auto [ec] = co_await state_->doorbell.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
            if (ec == boost::asio::error::operation_aborted) co_return;
        }
    }

    // Whether receive() would finish at once: an item is queued or every sender is gone.
    bool ready() const {
        std::lock_guard lock(state_->mutex);
        return !state_->items.empty() || state_->senders_gone;
    }

    // Whether every sender is gone and nothing is left to take.
    bool finished() const {
        std::lock_guard lock(state_->mutex);
        return state_->items.empty() && state_->senders_gone;
    }

    // The next item when one is queued.
    std::optional<T> try_receive() {
        std::lock_guard lock(state_->mutex);
        return take(lock);
    }

    // Every item queued, in sending order, taken at once: a busy sender and this
    // receiver meet on the lock once per batch rather than once per item.
    std::deque<T> take_all() {
        std::deque<T> taken;
        std::lock_guard lock(state_->mutex);
        taken.swap(state_->items);
        return taken;
    }

private:
    friend std::pair<UnboundedSender<T>, UnboundedReceiver> make_unbounded_channel<T>(boost::asio::any_io_executor);
    explicit UnboundedReceiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

    // ready(), and when not, marks the receiver as waiting for the next item's ring.
    bool ready_or_waiting() {
        std::lock_guard lock(state_->mutex);
        if (!state_->items.empty() || state_->senders_gone) return true;
        state_->receiver_waiting = true;
        return false;
    }

    std::optional<T> take(const std::lock_guard<std::mutex>&) {
        if (state_->items.empty()) return std::nullopt;
        T item = std::move(state_->items.front());
        state_->items.pop_front();
        return item;
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

// `executor` serves the channel's wake-ups only; the receiver may await on any executor.
template <class T>
std::pair<UnboundedSender<T>, UnboundedReceiver<T>> make_unbounded_channel(boost::asio::any_io_executor executor) {
    auto state = std::make_shared<channel_detail::State<T>>(std::move(executor));
    return {UnboundedSender<T>(state), UnboundedReceiver<T>(state)};
}

}  // namespace ostrel::runtime
