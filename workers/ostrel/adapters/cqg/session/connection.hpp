#pragma once
// One CQG WebAPI connection: the WebSocket, a reader that queues every frame as it
// arrives, and the writes, each bounded by the write limit (a peer that stops reading
// gets the connection closed rather than holding the session). Every frame is read once,
// by whichever wait of the session task takes it: the logon's, the loop's, or a wait
// inside one of its commands.
//
// Used on one thread only (the session thread), so nothing here takes a lock.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "shared/error/error_handler.hpp"
#include "workers/ostrel/result.hpp"
#include "workers/ostrel/ws/ws_stream.hpp"

namespace ostrel::adapters::cqg {

using vozira_shared::error::ApiError;

// The largest message read; a larger one ends the connection.
inline constexpr std::size_t max_server_message_size = 16 * 1024 * 1024;

struct CqgFrame {
    enum class Kind {
        binary,
        text,
        ping,
        pong,
        close,   // the peer's Close frame; the last frame
        ended,   // the stream ended without one; the last frame
        failed,  // a read failed; the last frame
    };
    Kind kind;
    std::string data;  // the payload; the read error's text for `failed`
    // For `close`: the Close frame's reason, or nothing when it carried no status code.
    std::optional<std::string> close_reason;
};

// Whether the frame is the connection's last.
inline bool is_last(const CqgFrame& frame) {
    return frame.kind == CqgFrame::Kind::close || frame.kind == CqgFrame::Kind::ended ||
           frame.kind == CqgFrame::Kind::failed;
}

// Wakes the session task's one waiter when something it waits for has come.
class Wakeup {
public:
    explicit Wakeup(const boost::asio::any_io_executor& executor) : timer_(executor) {}
    void notify() { timer_.cancel(); }
    // Returns at `deadline` or at the next notification, whichever comes first.
    boost::asio::awaitable<void> wait_until(std::chrono::steady_clock::time_point deadline);

private:
    boost::asio::steady_timer timer_;
};

class CqgConnection : public std::enable_shared_from_this<CqgConnection> {
public:
    using Clock = std::chrono::steady_clock;

    // Opens `url` within `connect_timeout` and starts its reader. WS0001 (logged) when it
    // cannot be opened, also for plain ws:// to another machine, refused before connecting.
    static boost::asio::awaitable<Result<std::shared_ptr<CqgConnection>, ApiError>> open(
        std::string url, std::chrono::milliseconds connect_timeout, std::chrono::milliseconds write_limit);

    CqgConnection(std::unique_ptr<ws::WsStream> stream, std::chrono::milliseconds write_limit,
                  const boost::asio::any_io_executor& executor);

    // Whether a frame waits to be taken.
    bool has_frame() const { return !frames_.empty(); }
    CqgFrame take_frame();
    // The next frame, waiting for it until `deadline`; nothing when the deadline came first.
    // The connection's last frame (close, ended, failed) is given but left for `take_frame`.
    boost::asio::awaitable<std::optional<CqgFrame>> next_frame(Clock::time_point deadline);

    // Writes one binary message / one Ping with `payload`; an error when the write failed
    // or took longer than the write limit (the connection is closed then).
    boost::asio::awaitable<boost::system::error_code> write(const std::string& bytes);
    boost::asio::awaitable<boost::system::error_code> ping(const std::string& payload);

    // Closes the socket, without a Close handshake; the reader ends.
    void close();

    // Notified when a frame comes; the session task's other sources notify it too.
    Wakeup& wakeup() { return wakeup_; }

    // Pongs received so far, whichever wait takes them.
    std::uint64_t pongs_received() const { return pongs_received_; }

private:
    template <class Write>
    boost::asio::awaitable<boost::system::error_code> bounded(Write write);
    static boost::asio::awaitable<void> read_frames(std::shared_ptr<CqgConnection> self);
    void push(CqgFrame frame);

    std::unique_ptr<ws::WsStream> stream_;
    const std::chrono::milliseconds write_limit_;
    std::deque<CqgFrame> frames_;
    std::uint64_t pongs_received_ = 0;
    Wakeup wakeup_;
};

// Closes a connection when it goes out of scope still held, as when a logon fails after
// opening it.
struct ClosesConnection {
    std::shared_ptr<CqgConnection> connection;
    ~ClosesConnection() {
        if (connection) connection->close();
    }
};

}  // namespace ostrel::adapters::cqg
