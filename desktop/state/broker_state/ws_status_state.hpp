#pragma once
// What the Zelk worker last said about its WebSocket session: BrokerWsStatusState keeps the
// latest status, the error of the current failure (each failure numbered, so an error is
// only ever matched with its own), and an error that came before its failure; tasks wait
// on it for the session to come up or fail. BrokerWsPingState turns ping reports into
// telemetry with a running total of missed pongs.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "desktop/domain/events_dm/events.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/connection.hpp"

namespace vozira_kelvo::state {

using vozira_shared::nats::nats_payload::ostrel::ConnectionReasonCode;
using vozira_shared::nats::nats_payload::ostrel::ConnectionStatus;

struct WsStatusSnapshot {
    ConnectionStatus status{};
    std::optional<ConnectionReasonCode> reason_code{};
    friend bool operator==(const WsStatusSnapshot&, const WsStatusSnapshot&) = default;
};

// A connected or failed status; a failure carries its number.
struct WsTerminalSnapshot {
    std::optional<std::uint64_t> failure_seq{};
    ConnectionStatus status{};
    std::optional<ConnectionReasonCode> reason_code{};
    friend bool operator==(const WsTerminalSnapshot&, const WsTerminalSnapshot&) = default;
};

// Wakes every waiter at once; a waiter notes the generation before it checks, so a wake-up
// between its check and its wait is not lost.
class NotifyAll {
public:
    std::uint64_t generation() const;
    void notify();
    // Until the generation differs from `seen` or the deadline passes.
    void wait_past(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::uint64_t generation_ = 0;
};

class BrokerWsStatusState {
public:
    void update(ConnectionStatus status, std::optional<ConnectionReasonCode> reason_code);
    void update_error(vozira_shared::error::ApiError error);

    std::optional<WsStatusSnapshot> snapshot() const;
    std::optional<WsTerminalSnapshot> terminal_snapshot() const;
    std::optional<vozira_shared::error::ApiError> error_snapshot(std::uint64_t failure_seq) const;
    std::uint64_t failure_count() const;

    // As the snapshots, waiting up to `limit` for one; nothing when the time runs out.
    std::optional<WsTerminalSnapshot> wait_for_connected_or_failed(std::chrono::milliseconds limit) const;
    // The same, counting only a status that `counts` accepts (a failure left over from an
    // earlier session, for one).
    std::optional<WsTerminalSnapshot> wait_for_connected_or_failed(
        std::chrono::milliseconds limit, const std::function<bool(const WsTerminalSnapshot&)>& counts) const;
    std::optional<vozira_shared::error::ApiError> wait_for_error(std::uint64_t failure_seq,
                                                                 std::chrono::milliseconds limit) const;

private:
    struct StatusCell {
        std::optional<WsStatusSnapshot> current;
        std::optional<std::uint64_t> failure_seq;
        std::uint64_t failure_count = 0;
    };
    struct ErrorCell {
        vozira_shared::error::ApiError error;
        std::uint64_t failure_seq = 0;
    };

    void store_error(ErrorCell error);

    mutable std::mutex status_lock_;
    StatusCell status_;
    mutable std::mutex error_lock_;
    std::optional<ErrorCell> error_;
    mutable std::mutex pending_lock_;
    std::optional<vozira_shared::error::ApiError> pending_;
    NotifyAll status_signal_;
    NotifyAll error_signal_;
};

class BrokerWsPingState {
public:
    domain::events_dm::TradeWsPingTelemetry update_and_snapshot(std::uint64_t rtt_ms, std::uint64_t missed_pongs);

private:
    std::mutex lock_;
    std::uint64_t last_missed_pongs_ = 0;
    std::uint64_t total_missed_pongs_ = 0;
};

}  // namespace vozira_kelvo::state
