/*
 * Measures the heartbeat through one PingState shared by two callables and note_heard. The builder
 * stamps each ping and judges the one before it, the pong handler stamps the answer and publishes
 * the round trip, and note_heard records any traffic. Each takes the state's mutex, so they may
 * run on different threads.
 */
#include "workers/ostrel/adapters/zelk/ws_event_handler/ws_ping.hpp"

#include <limits>

#include "shared/json/codec.hpp"
#include "shared/utils/logging.hpp"
#include "workers/ostrel/adapters/zelk/ws_frames.hpp"

namespace ostrel::adapters::zelk {

namespace {

namespace json = vozira_shared::json;
using vozira_shared::nats::nats_payload::ostrel::WsPingStatsEvent;

constexpr vozira_shared::utils::Logger ping_log{"ostrel::adapters::zelk::ws_ping"};

std::string stats_payload(std::uint64_t rtt_ms, std::uint64_t missed_pongs) {
    return json::write_text(WsPingStatsEvent{rtt_ms, missed_pongs});
}

}  // namespace

std::shared_ptr<PingState> build_ping_state(PingClock clock) { return std::make_shared<PingState>(std::move(clock)); }

void note_heard(PingState& state) {
    auto now = state.now();
    std::lock_guard lock(state.mutex);
    state.last_heard_at = now;
}

PingBuilder build_ping_builder(std::shared_ptr<PingState> state, EventPublisher events, std::string ping_subject) {
    auto topic = EventPublisher::topic(std::move(ping_subject), "failed to publish ZELK WS ping stats on missed pong");
    return [state = std::move(state), events = std::move(events), topic]() -> std::optional<std::string> {
        auto now = state->now();
        std::lock_guard lock(state->mutex);
        // Before the first ping nothing can be unanswered. With a ping at 10 s, a last pong at 9 s
        // counts as missed, one at 10 s or later as an answer.
        bool unanswered = state->last_ping_at && (!state->last_pong_at || *state->last_pong_at < *state->last_ping_at);
        if (unanswered) {
            // Stops at the maximum, since wrapping to 0 would look like a healthy connection.
            if (state->missed_pongs < std::numeric_limits<std::uint64_t>::max()) ++state->missed_pongs;
            ping_log.warn("ZELK websocket ping without corresponding pong detected",
                          {{"missed_pongs", std::to_string(state->missed_pongs)}});
            // The round trip is the last one measured, or 0 if there has been none.
            events.publish(topic, stats_payload(state->last_rtt_ms.value_or(0), state->missed_pongs));
            bool silent = !state->last_heard_at || *state->last_heard_at < *state->last_ping_at;
            // With pings at 0, 10 and 20 s and no pong, the heartbeat at 30 s counts the third
            // miss and gives up if nothing was heard since 20 s. If something was, pinging goes on
            // and the count rises, so a later silent interval ends it at once.
            if (state->missed_pongs >= missed_pong_limit && silent) {
                // The unanswered ping belongs to the connection being dropped.
                state->missed_pongs = 0;
                state->last_ping_at.reset();
                return std::nullopt;
            }
        }
        // Replaces the time of an unanswered ping as well: after pings at 0 and 10 s, a pong at
        // 10.2 s is measured as 200 ms.
        state->last_ping_at = now;
        return ping_frame();
    };
}

WsEventHandler build_ping_handler(std::shared_ptr<PingState> state, EventPublisher events, std::string ping_subject) {
    auto topic = EventPublisher::topic(std::move(ping_subject), "failed to publish ZELK WS ping stats");
    return [state = std::move(state), events = std::move(events), topic](const ZelkDocument&)
               -> Result<std::monostate, ApiError> {
        auto now = state->now();
        std::lock_guard lock(state->mutex);
        // Any pong clears the count, even one that comes when no ping is on record.
        state->missed_pongs = 0;
        state->last_pong_at = now;
        if (!state->last_ping_at) {
            ping_log.debug("ZELK websocket received pong without recorded ping timestamp");
            return std::monostate{};
        }
        // The clock is read before the lock, so a ping stamped in between can be later than this
        // pong. Zero is used then, as a negative time would become a huge unsigned number.
        auto elapsed = now > *state->last_ping_at ? now - *state->last_ping_at : std::chrono::steady_clock::duration{};
        auto rtt_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
        state->last_rtt_ms = rtt_ms;
        events.publish(topic, stats_payload(rtt_ms, 0));
        ping_log.debug("ZELK websocket heartbeat pong OK", {{"rtt_ms", std::to_string(rtt_ms)}, {"missed_pongs", "0"}});
        return std::monostate{};
    };
}

}  // namespace ostrel::adapters::zelk
