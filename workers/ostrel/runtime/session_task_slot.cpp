/*
 * Keeps one session task on a private io_context thread. Both replace and stop take the lock
 * before stop_locked, which posts the cancellation to that thread and then waits for the task's
 * completion handler to signal the end. Only after that does replace spawn the next task.
 */
#include "workers/ostrel/runtime/session_task_slot.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>


namespace ostrel::runtime {

namespace {

namespace asio = boost::asio;

}  // namespace

SessionTaskSlot::SessionTaskSlot(SessionTaskLines lines) : lines_(std::move(lines)), thread_([this] { io_.run(); }) {}

SessionTaskSlot::~SessionTaskSlot() {
    if (running_) cancel(*running_);
    close();
}

// May be called again, as the destructor does: joinable() is false after the first join. Never
// call it from the slot's own thread, which cannot join itself.
void SessionTaskSlot::close() {
    work_.reset();
    io_.stop();
    if (thread_.joinable()) thread_.join();
}

void SessionTaskSlot::cancel(const Running& running) {
    // The signal belongs to the session's thread: it is emitted there.
    asio::post(io_, [signal = running.cancel] { signal->emit(asio::cancellation_type::terminal); });
}

asio::awaitable<void> SessionTaskSlot::replace(asio::awaitable<void> task) {
    auto held = co_await lock_.lock();
    if (running_) lines_.log.warn(lines_.replacing);
    co_await stop_locked();

    // With room for one signal, the channel keeps the end of a task that finished before anybody
    // waited, so stop_locked returns promptly then too.
    Running next{std::make_shared<asio::cancellation_signal>(), std::make_shared<Signal>(io_.get_executor(), 1)};
    asio::co_spawn(io_, std::move(task),
                   asio::bind_cancellation_slot(next.cancel->slot(), [this, ended = next.ended](std::exception_ptr) {
                       lines_.log.info(lines_.exited);
                       ended->try_send(boost::system::error_code{});
                   }));
    running_ = std::move(next);
}

asio::awaitable<void> SessionTaskSlot::stop() {
    auto held = co_await lock_.lock();
    co_await stop_locked();
}

asio::awaitable<void> SessionTaskSlot::stop_locked() {
    if (!running_) co_return;
    auto running = std::move(*running_);
    running_.reset();
    cancel(running);
    co_await running.ended->async_receive(asio::as_tuple(asio::use_awaitable));
}

}  // namespace ostrel::runtime
