// The worker WebSocket status and ping states: failure numbering, errors matched to their
// own failure, ping totals, and the waits.

#include <gtest/gtest.h>

#include <thread>

#include "desktop/state/broker_state/ws_status_state.hpp"

namespace {

using namespace std::chrono_literals;
using namespace vozira_kelvo::state;
using vozira_shared::error::ApiError;
using Reason = ConnectionReasonCode;
using Status = ConnectionStatus;

// The code is the same each time, so the tests tell one error from another by its message.
ApiError ws_error(std::string message) { return ApiError::from_code("ZELK0001").with_msg(std::move(message)); }

TEST(WsStatusState, EachFailureHasItsOwnNumberAndOnlyConnectedOrFailedIsTerminal) {
    BrokerWsStatusState state;
    EXPECT_FALSE(state.snapshot());
    EXPECT_FALSE(state.terminal_snapshot());
    EXPECT_EQ(state.failure_count(), 0u);

    // Connecting gives an ordinary snapshot but no terminal one, so the two must not be used in
    // place of each other.
    state.update(Status::connecting, std::nullopt);
    EXPECT_EQ(state.snapshot(), (WsStatusSnapshot{Status::connecting, std::nullopt}));
    EXPECT_FALSE(state.terminal_snapshot());
    state.update(Status::failed, Reason::auth_failed);
    EXPECT_EQ(state.terminal_snapshot(), (WsTerminalSnapshot{1, Status::failed, Reason::auth_failed}));
    // The failure just before must not show through once the status moves on, even when the new
    // status carries a reason.
    for (auto passing : {Status::reconnecting, Status::disconnected, Status::connecting}) {
        state.update(passing, Reason::peer_closed);
        EXPECT_FALSE(state.terminal_snapshot());
    }
    state.update(Status::connected, std::nullopt);
    // A connection has no failure number. The count itself is kept, so the next failure is number
    // 2 and not 1 again.
    EXPECT_EQ(state.terminal_snapshot(), (WsTerminalSnapshot{std::nullopt, Status::connected, std::nullopt}));
    state.update(Status::failed, Reason::connect_error);
    EXPECT_EQ(state.terminal_snapshot()->failure_seq, 2u);
    EXPECT_EQ(state.failure_count(), 2u);
}

TEST(WsStatusState, AnErrorBelongsToTheFailureItWasStoredFor) {
    BrokerWsStatusState state;
    state.update(Status::connected, std::nullopt);
    state.update_error(ws_error("early"));  // before its failure: pending
    // The waiting error is not handed out under number 0; it becomes visible when failure 1 takes
    // it over.
    EXPECT_FALSE(state.error_snapshot(0));
    state.update(Status::failed, Reason::receive_error);
    EXPECT_EQ(state.error_snapshot(1)->error_msg, "early");

    state.update_error(ws_error("later"));  // during the failure: replaces it at once
    EXPECT_EQ(state.error_snapshot(1)->error_msg, "later");

    // A second failed status in a row is a new failure with its own number. It does not inherit
    // "later", and the error of failure 1 can no longer be read.
    state.update(Status::failed, Reason::receive_error);
    EXPECT_FALSE(state.error_snapshot(1));
    EXPECT_FALSE(state.error_snapshot(2));

    // Any other status drops both the stored and the pending error.
    state.update_error(ws_error("stored"));
    state.update(Status::connecting, std::nullopt);
    EXPECT_FALSE(state.error_snapshot(2));
    state.update_error(ws_error("pending"));
    state.update(Status::connected, std::nullopt);
    state.update(Status::failed, Reason::peer_closed);
    // "pending" was stored while connecting, and the connected status dropped it. Failure 3
    // therefore starts without an error.
    EXPECT_FALSE(state.error_snapshot(3));
}

TEST(WsPingState, TotalsGrowByEachRiseOfTheConsecutiveCount) {
    BrokerWsPingState ping;
    // The rises are 0, 2, 1, none and 1, which gives the totals 0, 2, 3, 3 and 4. The drop from 3
    // to 0 means a pong came back and takes nothing off the total.
    const std::uint64_t reported[] = {0, 2, 3, 0, 1};
    const std::uint64_t totals[] = {0, 2, 3, 3, 4};
    for (std::size_t i = 0; i < std::size(reported); ++i) {
        auto telemetry = ping.update_and_snapshot(10 + i, reported[i]);
        EXPECT_EQ(telemetry.rtt_ms, 10 + i);
        EXPECT_EQ(telemetry.consecutive_missed_pongs, reported[i]);
        EXPECT_EQ(telemetry.total_missed_pongs, totals[i]) << i;
    }
    // The rise from 1 to the maximum, added to a total of 4, would wrap around; the total must
    // stop at the maximum instead.
    EXPECT_EQ(ping.update_and_snapshot(1, std::numeric_limits<std::uint64_t>::max()).total_missed_pongs,
              std::numeric_limits<std::uint64_t>::max());
}

TEST(WsStatusState, WaitsReturnAtOnceTimeOutOrWakeEveryWaiter) {
    BrokerWsStatusState state;
    state.update(Status::connecting, std::nullopt);
    EXPECT_FALSE(state.wait_for_connected_or_failed(30ms));
    EXPECT_FALSE(state.wait_for_error(1, 30ms));

    // Every waiter wakes for one update; waiters that arrive at any moment see it.
    std::vector<std::optional<WsTerminalSnapshot>> seen(6);
    std::vector<std::optional<ApiError>> errors(6);
    {
        // The inner block makes the jthread destructors join before the results are read. Each
        // thread writes to its own index, so the vectors need no lock.
        std::vector<std::jthread> waiters;
        for (std::size_t i = 0; i < seen.size(); ++i)
            waiters.emplace_back([&, i] {
                seen[i] = state.wait_for_connected_or_failed(10s);
                errors[i] = state.wait_for_error(1, 10s);
            });
        // Gives the threads time to start waiting. The result does not depend on it, as a late
        // waiter finds the failure already stored.
        std::this_thread::sleep_for(20ms);
        // Stored before the failure, so it is pending until the next line makes it the error of
        // failure 1.
        state.update_error(ws_error("lost"));
        state.update(Status::failed, Reason::peer_closed);
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], (WsTerminalSnapshot{1, Status::failed, Reason::peer_closed})) << i;
        ASSERT_TRUE(errors[i]) << i;
        EXPECT_EQ(errors[i]->error_msg, "lost");
    }
    state.update(Status::connected, std::nullopt);
    // A wait of zero still returns the snapshot, because the status is already terminal when it is
    // called.
    EXPECT_EQ(state.wait_for_connected_or_failed(0ms)->status, Status::connected);
}

}  // namespace
