#include "workers/ostrel/adapters/zelk/ws_task.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>

#include "shared/utils/logging.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace asio = boost::asio;
constexpr vozira_shared::utils::Logger task_log{"ostrel::adapters::zelk::ws_task"};

}  // namespace

ZelkSessionSlot::ZelkSessionSlot(asio::any_io_executor executor) : executor_(executor), lock_(executor, 1) {}

ZelkSessionSlot::~ZelkSessionSlot() {
    // A session outliving its slot is cancelled; nobody waits for it any more.
    if (running_) {
        asio::post(running_->strand, [cancel = running_->cancel] { cancel->emit(asio::cancellation_type::terminal); });
    }
}

asio::awaitable<void> ZelkSessionSlot::replace(ZelkSessionStart start, ZelkSessionHooks hooks,
                                               ZelkSessionSettings settings) {
    co_await lock_.async_send(boost::system::error_code{}, asio::use_awaitable);
    if (running_) task_log.warn("replacing existing ZELK websocket task before starting a new login session");
    co_await stop_locked();

    Running next{asio::make_strand(executor_), std::make_shared<asio::cancellation_signal>(),
                 std::make_shared<Signal>(executor_, 1)};
    asio::co_spawn(next.strand, run_zelk_websocket(std::move(start), std::move(hooks), std::move(settings)),
                   asio::bind_cancellation_slot(next.cancel->slot(), [ended = next.ended](std::exception_ptr) {
                       task_log.info("ZELK websocket task exited after login");
                       ended->try_send(boost::system::error_code{});
                   }));
    running_ = std::move(next);
    lock_.try_receive([](boost::system::error_code) {});
}

asio::awaitable<void> ZelkSessionSlot::stop() {
    co_await lock_.async_send(boost::system::error_code{}, asio::use_awaitable);
    co_await stop_locked();
    lock_.try_receive([](boost::system::error_code) {});
}

asio::awaitable<void> ZelkSessionSlot::stop_locked() {
    if (!running_) co_return;
    auto running = std::move(*running_);
    running_.reset();
    // The signal belongs to the task's strand: it is emitted there.
    asio::post(running.strand, [cancel = running.cancel] { cancel->emit(asio::cancellation_type::terminal); });
    co_await running.ended->async_receive(asio::as_tuple(asio::use_awaitable));
}

}  // namespace ostrel::adapters::zelk
