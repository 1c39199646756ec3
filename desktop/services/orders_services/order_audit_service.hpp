#pragma once
// The order audit trail: events handed in by the pages (around each order command) and
// built here from each order update a worker reports, numbered, kept in memory (the newest
// 50,000), emitted on "frontend:orders:audit" and handed to one writer thread that appends
// each to its UTC day's file in the data folder's "order-audit" folder. The producers
// never wait for the disk: the writer's queue holds 4,096 events and drops, with a
// warning, what does not fit; a line it fails to write is reported on "sys:error", once for
// each run of failures. An event whose line the day files would not give back (over
// 1 MiB) is refused. At start the recent day files are read back on a thread of their
// own; appends and snapshots wait for that read, which is bounded, start-up does not.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "desktop/app/app_handle.hpp"
#include "desktop/services/orders_services/order_audit_files.hpp"
#include "desktop/state/orders_state/order_audit_state.hpp"
#include "shared/error/error_handler.hpp"
#include "shared/nats/nats_payload/ostrel/order.hpp"
#include "shared/utils/result.hpp"

namespace vozira_kelvo::services::orders_services {

using dtos::orders_dtos::OrderAuditEvent;
using dtos::orders_dtos::OrderAuditEventInput;
using dtos::orders_dtos::OrderAuditFilter;
using dtos::orders_dtos::OrderAuditSnapshot;
using vozira_shared::Result;
using vozira_shared::error::ApiError;

// The bytes an order update's content fingerprint hashes: the content fields in a fixed
// order, texts ended by 0xFF, optional values behind an 8-byte tag, numbers little-endian.
std::string order_update_fingerprint_bytes(const vozira_shared::nats::nats_payload::ostrel::Order& update);

// The audit event of an order update from a worker; its id repeats for the same update.
OrderAuditEventInput order_update_audit_input(const vozira_shared::nats::nats_payload::ostrel::Order& update,
                                              std::optional<std::string_view> router, std::uint64_t now_ms);

// The one thread that appends audit lines, fed through a bounded queue that never waits.
class OrderAuditWriter {
public:
    static constexpr std::size_t capacity = 4'096;
    static constexpr std::uint64_t prune_interval_ms = 3'600'000;

    using FailureReport = std::function<void(const ApiError&)>;

    // `report` hears of the first failed line after a written one (or the start).
    OrderAuditWriter(std::optional<std::filesystem::path> folder, FailureReport report);
    ~OrderAuditWriter() { close(std::chrono::seconds(2)); }
    OrderAuditWriter(const OrderAuditWriter&) = delete;
    OrderAuditWriter& operator=(const OrderAuditWriter&) = delete;

    // Queues the event's line (starting the thread the first time); dropped with a warning
    // when the queue is full or closed.
    void try_enqueue(state::SharedAuditEvent event);
    // Writes what is queued within `limit`, then ends the thread; what is left is logged
    // as a count and dropped.
    void close(std::chrono::milliseconds limit);
    // The time of the last prune (by the start-up read or by the writer).
    void record_prune(std::uint64_t now_ms);

private:
    void run();
    void write(const OrderAuditEvent& event);

    std::optional<std::filesystem::path> folder_;
    std::optional<OrderAuditAppender> appender_;  // the writer thread's
    FailureReport report_;
    bool failing_ = false;  // the writer thread's: the last line failed
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<state::SharedAuditEvent> queue_;
    bool closed_ = false;
    bool abandon_ = false;
    std::uint64_t last_prune_ms_ = 0;
    std::thread thread_;
};

class OrderAuditService {
public:
    OrderAuditService(app::AppHandle& app, state::OrderAuditState& trail);

    // The accepted event, or none for a blank or kept audit id; OR0001 for an event whose
    // line would be longer than the day files give back.
    Result<std::optional<OrderAuditEvent>, ApiError> append_event(OrderAuditEventInput input);
    // The update's event, built and appended; a refusal is silent.
    void append_order_update(const vozira_shared::nats::nats_payload::ostrel::Order& update,
                             std::optional<std::string_view> router);
    OrderAuditSnapshot snapshot(const OrderAuditFilter& filter) const {
        wait_hydrated();
        return trail_.snapshot(filter);
    }
    // Prunes the folder and reads the recent day files back; the count added.
    Result<std::size_t, ApiError> hydrate_from_disk();
    // The same on a thread of its own, its failure logged; called once, before any event
    // is appended.
    void hydrate_in_background();
    // Writes what is queued (within 2 s) and ends the writer (program exit).
    void close_writer() { writer_.close(std::chrono::seconds(2)); }

private:
    Result<std::filesystem::path, ApiError> order_audit_dir() const;
    void wait_hydrated() const {
        if (hydrated_.valid()) hydrated_.wait();
    }

    app::AppHandle& app_;
    state::OrderAuditState& trail_;
    OrderAuditWriter writer_;
    std::shared_future<void> hydrated_;
};

}  // namespace vozira_kelvo::services::orders_services
