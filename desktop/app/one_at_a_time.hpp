#pragma once
// Lets the tasks that take it run one at a time: a task waits for its turn without holding
// a thread, and its turn ends when the turn it was given goes.
//
//   auto turn = co_await switches.take();

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <optional>

#include "desktop/app/async_runtime.hpp"

namespace vozira_kelvo::app {

class OneAtATime {
    using Slot = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

public:
    class Turn {
    public:
        explicit Turn(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
        Turn(Turn&&) noexcept = default;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (slot_) slot_->try_receive([](boost::system::error_code) {});
        }

    private:
        std::shared_ptr<Slot> slot_;
    };

    boost::asio::awaitable<Turn> take() {
        co_await slot_->async_send(boost::system::error_code{}, boost::asio::use_awaitable);
        co_return Turn(slot_);
    }
    // The turn when nobody has it, else none at once.
    std::optional<Turn> try_take() {
        if (!slot_->try_send(boost::system::error_code{})) return std::nullopt;
        return std::optional<Turn>(std::in_place, slot_);
    }

private:
    // Holds one message while a turn is taken; the next sender waits for room.
    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>(async_runtime().get_executor(), 1);
};

}  // namespace vozira_kelvo::app
