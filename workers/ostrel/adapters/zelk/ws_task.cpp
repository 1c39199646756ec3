#include "workers/ostrel/adapters/zelk/ws_task.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>

#include "shared/utils/logging.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace asio = boost::asio;
constexpr vozira_shared::utils::Logger task_log{"ostrel::adapters::zelk::ws_task"};

}  // namespace

ZelkSessionSlot::ZelkSessionSlot() : thread_([this] { io_.run(); }) {}

ZelkSessionSlot::~ZelkSessionSlot() {
    if (running_) cancel(*running_);
    close();
}

void ZelkSessionSlot::close() {
    work_.reset();
    io_.stop();
    if (thread_.joinable()) thread_.join();
}

void ZelkSessionSlot::cancel(const Running& running) {
    // The signal belongs to the session's thread: it is emitted there.
    asio::post(io_, [signal = running.cancel] { signal->emit(asio::cancellation_type::terminal); });
}

asio::awaitable<void> ZelkSessionSlot::replace(ZelkSessionStart start, ZelkSessionHooks hooks,
                                               ZelkSessionSettings settings) {
    auto held = co_await lock_.lock();
    if (running_) task_log.warn("replacing existing ZELK websocket task before starting a new login session");
    co_await stop_locked();

    Running next{std::make_shared<asio::cancellation_signal>(), std::make_shared<Signal>(io_.get_executor(), 1)};
    asio::co_spawn(io_, run_zelk_websocket(std::move(start), std::move(hooks), std::move(settings)),
                   asio::bind_cancellation_slot(next.cancel->slot(), [ended = next.ended](std::exception_ptr) {
                       task_log.info("ZELK websocket task exited after login");
                       ended->try_send(boost::system::error_code{});
                   }));
    running_ = std::move(next);
}

asio::awaitable<void> ZelkSessionSlot::stop() {
    auto held = co_await lock_.lock();
    co_await stop_locked();
}

asio::awaitable<void> ZelkSessionSlot::stop_locked() {
    if (!running_) co_return;
    auto running = std::move(*running_);
    running_.reset();
    cancel(running);
    co_await running.ended->async_receive(asio::as_tuple(asio::use_awaitable));
}

}  // namespace ostrel::adapters::zelk
