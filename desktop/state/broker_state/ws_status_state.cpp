/*
 * Numbers each failure, pairs it with its error and lets tasks block until a status or an error
 * arrives. Status, stored error and parked error have a mutex each, taken one after another and
 * never nested. A status update settles all three before it signals; an error report either joins
 * the current failure or is parked for the next status update. The waits share one loop that
 * looks, sleeps until the signal's generation moves, and looks again.
 */
#include "desktop/state/broker_state/ws_status_state.hpp"

#include <limits>

namespace vozira_kelvo::state {

using vozira_shared::error::ApiError;

namespace {

// The test subtracts first, because a + b could already have wrapped by the time it was compared.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// `look` again after every wake-up of `signal`, until it finds something or `limit` passes.
template <class Look>
auto wait_for(const NotifyAll& signal, std::chrono::milliseconds limit, Look look) {
    // Fixed once, so wake-ups that find nothing do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto seen = signal.generation();
        auto found = look();
        // Checked after the look, so even a limit of zero looks once, and a value that arrives
        // right at the deadline is still returned.
        if (found || std::chrono::steady_clock::now() >= deadline) return found;
        signal.wait_past(seen, deadline);
    }
}

}  // namespace

std::uint64_t NotifyAll::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

void NotifyAll::notify() {
    {
        std::lock_guard guard(lock_);
        ++generation_;
    }
    changed_.notify_all();
}

void NotifyAll::wait_past(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock guard(lock_);
    // The predicate sends spurious wake-ups back to sleep and returns at once when the generation
    // moved before the wait began.
    changed_.wait_until(guard, deadline, [&] { return generation_ != seen; });
}

void BrokerWsStatusState::update(ConnectionStatus status, std::optional<ConnectionReasonCode> reason_code) {
    // Stays empty for any status but failed, which takes the former failure's number away. For
    // failed, connected, failed the numbers are 1, none, 2 and the count goes 1, 1, 2.
    std::optional<std::uint64_t> failure_seq;
    {
        std::lock_guard guard(status_lock_);
        if (status == ConnectionStatus::failed) {
            status_.failure_count = saturating_add(status_.failure_count, 1);
            failure_seq = status_.failure_count;
        }
        status_.current = WsStatusSnapshot{status, reason_code};
        status_.failure_seq = failure_seq;
    }
    {
        std::lock_guard guard(error_lock_);
        // Every update drops the stored error, so the error of failure 1 is gone once the session
        // reports its next status.
        error_.reset();
    }
    std::optional<ApiError> pending;
    {
        std::lock_guard guard(pending_lock_);
        // Emptied whatever the status is: a parked error reaches the very next update, and is
        // dropped there unless that update is a failure.
        pending.swap(pending_);
    }
    if (failure_seq && pending) store_error({std::move(*pending), *failure_seq});
    // Signalled last, so a waiter woken by a failure can already read the error that was parked
    // for it.
    status_signal_.notify();
}

void BrokerWsStatusState::update_error(ApiError error) {
    std::optional<std::uint64_t> failure_seq;
    {
        std::lock_guard guard(status_lock_);
        failure_seq = status_.failure_seq;
    }
    if (failure_seq) {
        store_error({std::move(error), *failure_seq});
        return;
    }
    std::lock_guard guard(pending_lock_);
    // One place only: a second early error replaces the first.
    pending_ = std::move(error);
}

void BrokerWsStatusState::store_error(ErrorCell error) {
    {
        std::lock_guard guard(error_lock_);
        error_ = std::move(error);
    }
    error_signal_.notify();
}

std::optional<WsStatusSnapshot> BrokerWsStatusState::snapshot() const {
    std::lock_guard guard(status_lock_);
    return status_.current;
}

std::optional<WsTerminalSnapshot> BrokerWsStatusState::terminal_snapshot() const {
    std::lock_guard guard(status_lock_);
    if (!status_.current ||
        (status_.current->status != ConnectionStatus::connected && status_.current->status != ConnectionStatus::failed))
        return std::nullopt;
    return WsTerminalSnapshot{status_.failure_seq, status_.current->status, status_.current->reason_code};
}

std::optional<ApiError> BrokerWsStatusState::error_snapshot(std::uint64_t failure_seq) const {
    std::lock_guard guard(error_lock_);
    if (!error_ || error_->failure_seq != failure_seq) return std::nullopt;
    return error_->error;
}

std::uint64_t BrokerWsStatusState::failure_count() const {
    std::lock_guard guard(status_lock_);
    return status_.failure_count;
}

std::optional<WsTerminalSnapshot> BrokerWsStatusState::wait_for_connected_or_failed(
    std::chrono::milliseconds limit) const {
    return wait_for_connected_or_failed(limit, [](const WsTerminalSnapshot&) { return true; });
}

std::optional<WsTerminalSnapshot> BrokerWsStatusState::wait_for_connected_or_failed(
    std::chrono::milliseconds limit, const std::function<bool(const WsTerminalSnapshot&)>& counts) const {
    return wait_for(status_signal_, limit, [&]() -> std::optional<WsTerminalSnapshot> {
        auto terminal = terminal_snapshot();
        // A refused status counts as nothing found, so the wait goes on to the next one. `counts`
        // may run many times, with no lock held.
        if (terminal && !counts(*terminal)) return std::nullopt;
        return terminal;
    });
}

std::optional<ApiError> BrokerWsStatusState::wait_for_error(std::uint64_t failure_seq,
                                                            std::chrono::milliseconds limit) const {
    return wait_for(error_signal_, limit, [&] { return error_snapshot(failure_seq); });
}

domain::events_dm::TradeWsPingTelemetry BrokerWsPingState::update_and_snapshot(std::uint64_t rtt_ms,
                                                                              std::uint64_t missed_pongs) {
    std::lock_guard guard(lock_);
    // Only a rise adds to the total; a lower count is taken as a new start. Reports of 2, 5, 1 and
    // 3 give totals of 2, 5, 5 and 7.
    if (missed_pongs > last_missed_pongs_)
        total_missed_pongs_ = saturating_add(total_missed_pongs_, missed_pongs - last_missed_pongs_);
    last_missed_pongs_ = missed_pongs;
    return {rtt_ms, missed_pongs, total_missed_pongs_};
}

}  // namespace vozira_kelvo::state
