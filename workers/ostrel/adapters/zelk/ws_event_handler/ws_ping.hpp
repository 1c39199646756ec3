#pragma once
// The session's heartbeat bookkeeping: the ping builder, called at every heartbeat, counts
// pings that got no pong and publishes the statistics on sys.ping; the pong handler
// measures the time from ping to pong. After `missed_pong_limit` unanswered heartbeats
// in a row the builder gives up on the connection, so a half-open one is not left
// looking connected.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "workers/ostrel/adapters/zelk/ws_event_handler/event_publisher.hpp"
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
    std::optional<std::uint64_t> last_rtt_ms;
    std::uint64_t missed_pongs = 0;
};

std::shared_ptr<PingState> build_ping_state(PingClock clock = std::chrono::steady_clock::now);

// The heartbeat text, or nothing when this heartbeat is the `missed_pong_limit`-th in a
// row whose previous ping went unanswered: the connection counts as lost, and the state
// starts afresh for the next connection.
using PingBuilder = std::function<std::optional<std::string>()>;

PingBuilder build_ping_builder(std::shared_ptr<PingState> state, EventPublisher events, std::string ping_subject);

// For "pong" replies whose response code the router found to be 0.
WsEventHandler build_ping_handler(std::shared_ptr<PingState> state, EventPublisher events, std::string ping_subject);

}  // namespace ostrel::adapters::zelk
