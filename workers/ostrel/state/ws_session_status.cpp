/*
 * Keeps one status for the whole process, overwritten by each set and copied out by each read
 * under the same mutex.
 */
#include "workers/ostrel/state/ws_session_status.hpp"

#include <mutex>

namespace ostrel::state {

namespace {

struct LastStatus {
    std::mutex lock;
    // What readers get until the first set.
    ConnectionStatusEvent status{vozira_shared::nats::nats_payload::ostrel::ConnectionStatus::disconnected,
                                 std::nullopt};
};

LastStatus& last_status() {
    static LastStatus last;
    return last;
}

}  // namespace

void set_ws_session_status(ConnectionStatusEvent status) {
    auto& last = last_status();
    std::lock_guard guard(last.lock);
    last.status = std::move(status);
}

ConnectionStatusEvent ws_session_status() {
    auto& last = last_status();
    std::lock_guard guard(last.lock);
    // Copied before the guard unlocks, so a concurrent set cannot mix two statuses.
    return last.status;
}

}  // namespace ostrel::state
