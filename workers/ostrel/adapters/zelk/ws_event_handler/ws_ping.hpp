#pragma once
// The session's heartbeat bookkeeping: the ping builder, called at every heartbeat, counts
// pings that got no pong and publishes the statistics on sys.ping; the pong handler
// measures the time from ping to pong. After `missed_pong_limit` unanswered heartbeats
// in a row the builder gives up on a connection that has also gone silent, so a half-open
// one is not left looking connected. A peer still sending is alive however late its pong:
// it waits behind the frames sent before it, which a busy worker may not have read yet,
// and dropping the connection would lose them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "workers/ostrel/adapters/event_publisher.hpp"
#include "workers/ostrel/adapters/zelk/ws_event_handler/handler_types.hpp"

namespace ostrel::adapters::zelk {

inline constexpr std::uint64_t missed_pong_limit = 3;

using PingClock = std::function<std::chrono::steady_clock::time_point()>;

// One per session, shared by its ping builder and pong handler; it outlives reconnections.
struct PingState {
    explicit PingState(PingClock clock) : now(std::move(clock)) {}

    PingClock now;
    std::mutex mutex;
    std::optional<std::chrono::steady_clock::time_point> last_ping_at;
    std::optional<std::chrono::steady_clock::time_point> last_pong_at;
    // When the peer's last message of any kind came.
    std::optional<std::chrono::steady_clock::time_point> last_heard_at;
    std::optional<std::uint64_t> last_rtt_ms;
    std::uint64_t missed_pongs = 0;
};

std::shared_ptr<PingState> build_ping_state(PingClock clock = std::chrono::steady_clock::now);

// Notes a message from the peer; the session calls it for each one before routing it.
void note_heard(PingState& state);

// The heartbeat text, or nothing when this heartbeat is the `missed_pong_limit`-th (or a
// later one) in a row whose previous ping went unanswered and nothing at all came since
// that ping: the connection counts as lost, and the state starts afresh for the next one.
using PingBuilder = std::function<std::optional<std::string>()>;

PingBuilder build_ping_builder(std::shared_ptr<PingState> state, EventPublisher events, std::string ping_subject);

// For "pong" replies whose response code the router found to be 0.
WsEventHandler build_ping_handler(std::shared_ptr<PingState> state, EventPublisher events, std::string ping_subject);

}  // namespace ostrel::adapters::zelk
