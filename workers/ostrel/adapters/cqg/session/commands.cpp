/*
 * Implements the two ends of a session's command channel over one shared queue: `send` suspends
 * until a command is accepted, and `receive` hands the commands to the loop.
 */
#include "workers/ostrel/adapters/cqg/session/commands.hpp"

namespace ostrel::adapters::cqg {

namespace asio = boost::asio;

CqgCommandReceiver::~CqgCommandReceiver() { close(); }

void CqgCommandReceiver::close() {
    // A moved-from receiver holds no queue, yet its destructor still calls `close`.
    if (!queue_) return;
    queue_->close();
    queue_->reset();  // the queued commands go, and their replies close
}

asio::awaitable<std::optional<CqgSessionCommand>> CqgCommandReceiver::receive() {
    auto [ec, command] = co_await queue_->async_receive(asio::as_tuple(asio::use_awaitable));
    // Commands queued before the last sender went are still delivered; the error comes once the
    // queue is empty.
    if (ec) co_return std::nullopt;
    co_return std::move(command);
}

std::pair<state::CqgCommandSender, CqgCommandReceiver> make_command_channel(const asio::any_io_executor& executor) {
    auto queue = std::make_shared<CommandQueue>(executor, command_channel_slots);
    return {std::make_shared<state::CqgCommandChannel>(queue), CqgCommandReceiver(queue)};
}

}  // namespace ostrel::adapters::cqg

namespace ostrel::state {

boost::asio::awaitable<bool> CqgCommandChannel::send(adapters::cqg::CqgSessionCommand command) {
    auto [ec] = co_await queue_->async_send(boost::system::error_code{}, std::move(command),
                                            boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return !ec;
}

}  // namespace ostrel::state
