/*
 * Opens a CQG WebSocket connection and turns what arrives into one queue of frames. After `open`,
 * a detached coroutine reads until the connection ends and pushes each message; the stream's
 * control callback pushes pings and pongs into the same queue, and each push wakes `next_frame`,
 * which waits there up to a deadline. The reader's final frame tells how the connection ended.
 * Writes and pings go out through `bounded`, which closes the connection when one exceeds the
 * write limit.
 */
#include "workers/ostrel/adapters/cqg/session/connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include <stdexcept>

#include "workers/ostrel/ws/ws_client.hpp"
#include "workers/ostrel/ws/ws_connector.hpp"

namespace ostrel::adapters::cqg {

namespace asio = boost::asio;
namespace beast = boost::beast;

// The wait's error is dropped, so an early wake and a passed deadline look alike; the caller must
// check its queue and the clock again.
asio::awaitable<void> Wakeup::wait_until(std::chrono::steady_clock::time_point deadline) {
    timer_.expires_at(deadline);
    co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<Result<std::shared_ptr<CqgConnection>, ApiError>> CqgConnection::open(
    std::string url, std::chrono::milliseconds connect_timeout, std::chrono::milliseconds write_limit) {
    std::string failure;
    try {
        ws::WsStreamAddress limits{{}, {}, {}, connect_timeout, max_server_message_size};
        auto tls = ws::tls_for_scheme(url);
        auto stream = co_await ws::open_ws_stream(url, std::move(tls), std::move(limits));
        auto executor = co_await asio::this_coro::executor;
        auto connection = std::make_shared<CqgConnection>(std::move(stream), write_limit, executor);
        // The reader takes a shared pointer, so the connection lives until reading ends even if
        // the opener lets go of it. It is started here because the constructor has no shared
        // pointer to give.
        asio::co_spawn(executor, read_frames(connection), asio::detached);
        co_return connection;
    } catch (const boost::system::system_error& e) {
        failure = e.what();
    } catch (const std::invalid_argument& e) {
        failure = e.what();
    }
    co_return vozira_shared::error::into_api_error("WS0001", std::move(failure));
}

CqgConnection::CqgConnection(std::unique_ptr<ws::WsStream> stream, std::chrono::milliseconds write_limit,
                             const asio::any_io_executor& executor)
    : stream_(std::move(stream)), write_limit_(write_limit), wakeup_(executor) {
    // Pings are answered by the stream itself; they and the pongs are queued in the order read.
    stream_->on_control([this](ws::WsMessage message) {
        if (message.kind == ws::WsMessage::Kind::ping) push({CqgFrame::Kind::ping, std::move(message.data), {}});
        if (message.kind == ws::WsMessage::Kind::pong) push({CqgFrame::Kind::pong, std::move(message.data), {}});
    });
}

CqgFrame CqgConnection::take_frame() {
    auto frame = std::move(frames_.front());
    frames_.pop_front();
    return frame;
}

asio::awaitable<std::optional<CqgFrame>> CqgConnection::next_frame(Clock::time_point deadline) {
    while (frames_.empty()) {
        // Checked only while the queue is empty, so a frame already queued is returned even after
        // the deadline.
        if (Clock::now() >= deadline) co_return std::nullopt;
        co_await wakeup_.wait_until(deadline);
    }
    // The last frame stays queued: the wait that reads it fails, and the session loop
    // still sees the connection end and ends the session.
    if (is_last(frames_.front())) co_return frames_.front();
    co_return take_frame();
}

void CqgConnection::push(CqgFrame frame) {
    // Counted on arrival, so the count can run ahead of the pong frames the session has taken.
    if (frame.kind == CqgFrame::Kind::pong) ++pongs_received_;
    frames_.push_back(std::move(frame));
    wakeup_.notify();
}

asio::awaitable<void> CqgConnection::read_frames(std::shared_ptr<CqgConnection> self) {
    for (;;) {
        auto [ec, size] = co_await self->stream_->read();
        if (ec == beast::websocket::error::closed) {
            self->push({CqgFrame::Kind::close, {}, self->stream_->close_reason()});
            co_return;
        }
        // The transport ended without a WebSocket close, so there is no close reason to pass on.
        if (ec == asio::error::eof || ec == beast::http::error::end_of_stream) {
            self->push({CqgFrame::Kind::ended, {}, {}});
            co_return;
        }
        if (ec) {
            self->push({CqgFrame::Kind::failed, ec.message(), {}});
            co_return;
        }
        auto message = self->stream_->take_message(size);
        auto kind = message.kind == ws::WsMessage::Kind::text ? CqgFrame::Kind::text : CqgFrame::Kind::binary;
        self->push({kind, std::move(message.data), {}});
    }
}

template <class Write>
asio::awaitable<boost::system::error_code> CqgConnection::bounded(Write write) {
    // Both flags are shared because the timer's handler can run after this coroutine's frame is
    // gone.
    auto finished = std::make_shared<bool>(false);
    auto timed_out = std::make_shared<bool>(false);
    asio::steady_timer limit(co_await asio::this_coro::executor, write_limit_);
    limit.async_wait([weak = weak_from_this(), finished, timed_out](boost::system::error_code ec) {
        // Cancelling cannot recall a handler already queued with success, so `finished` keeps a
        // write that completed at the last moment from closing the connection.
        if (ec || *finished) return;
        *timed_out = true;
        if (auto self = weak.lock()) self->close();
    });
    auto ec = co_await write();
    *finished = true;
    limit.cancel();
    // After an expiry the caller gets `timeout`, whatever the write itself returned.
    co_return *timed_out ? make_error_code(beast::error::timeout) : ec;
}

// Nothing is sent before the result is awaited, and the closure keeps only a reference, so `bytes`
// and the connection must stay alive until it completes. The same holds for the payload of `ping`.
asio::awaitable<boost::system::error_code> CqgConnection::write(const std::string& bytes) {
    return bounded([this, &bytes]() -> asio::awaitable<boost::system::error_code> {
        auto [ec, n] = co_await stream_->write_binary(bytes);
        co_return ec;
    });
}

asio::awaitable<boost::system::error_code> CqgConnection::ping(const std::string& payload) {
    return bounded([this, &payload]() -> asio::awaitable<boost::system::error_code> {
        auto [ec] = co_await stream_->ping(payload);
        co_return ec;
    });
}

void CqgConnection::close() { stream_->close(); }

}  // namespace ostrel::adapters::cqg
