/*
 * Writes alert snapshots to disk on a thread of its own, so callers only leave a snapshot in a map
 * and wake the thread. One mutex guards the pending snapshots, the sequence numbers tried and the
 * flags; the thread releases it while it writes. Waiting for idle and closing both rely on the
 * thread reporting when a batch is done.
 */
#include "desktop/services/orders_services/alert_persist_writer.hpp"

#include <utility>

#include "desktop/infra/persistence/persistence.hpp"
#include "desktop/services/orders_services/orders_log.hpp"
#include "shared/json/codec.hpp"

namespace vozira_kelvo::services::orders_services {

void keep_latest_snapshot(PendingSnapshots& pending, const std::filesystem::path& file, OrderAlertSnapshot snapshot) {
    auto found = pending.find(file);
    if (found == pending.end()) {
        pending.emplace(file, std::move(snapshot));
        return;
    }
    // With 7 pending, a snapshot of 6 is dropped, while another 7 or an 8 replaces it.
    if (found->second.last_seq > snapshot.last_seq) return;
    found->second = std::move(snapshot);
}

namespace {

// A failure is only logged: the snapshot is not queued again, and the file catches up with the
// next one.
void write(const std::filesystem::path& file, const OrderAlertSnapshot& snapshot) {
    auto saved = infra::persistence::persist_to_file(file, snapshot);
    if (saved) return;
    const auto error = vozira_shared::error::into_api_error("OR0001", saved.error());
    orders_log.warn("[OrderAlert] failed to persist alert snapshot: " + vozira_shared::json::debug_text(error));
}

}  // namespace

void AlertPersistWriter::queue(const std::filesystem::path& file, OrderAlertSnapshot snapshot) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        orders_log.warn("[OrderAlert] failed to queue alert snapshot persistence: the alert writer has ended");
        return;
    }
    // The new thread first needs the mutex held here, so it cannot look at the pending map before
    // the snapshot is in it.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    keep_latest_snapshot(pending_, file, std::move(snapshot));
    wake_.notify_one();
}

bool AlertPersistWriter::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Both conditions are needed: the pending map is already empty while the thread is still
    // writing the batch it took.
    return idle_.wait_for(lock, limit, [this] { return pending_.empty() && !writing_; });
}

void AlertPersistWriter::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        wake_.notify_one();
    }
    // Joined without the mutex, which the thread needs to finish. Once closed_ is set no new
    // thread can start, and a second call finds nothing to join.
    if (thread_.joinable()) thread_.join();
}

void AlertPersistWriter::forget(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    pending_.erase(file);
    written_.erase(file);
}

PendingSnapshots AlertPersistWriter::take_writable() {
    auto batch = std::exchange(pending_, {});
    std::erase_if(batch, [this](const auto& entry) {
        const auto& [file, snapshot] = entry;
        auto written = written_.find(file);
        // With 9 already tried, a snapshot of 8 is dropped and another 9 passes.
        if (written != written_.end() && written->second > snapshot.last_seq) return true;
        written_[file] = snapshot.last_seq;  // before writing: a failed write counts too
        return false;
    });
    return batch;
}

void AlertPersistWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closed_ || !pending_.empty(); });
        // Closing alone does not end the loop: the thread leaves only when nothing is pending, so
        // queued snapshots are still written.
        if (pending_.empty()) return;  // closed with nothing left
        auto batch = take_writable();
        // Set before the mutex is released, so a flush cannot mistake the emptied map for finished
        // work.
        writing_ = true;
        lock.unlock();
        for (const auto& [file, snapshot] : batch) write(file, snapshot);
        lock.lock();
        writing_ = false;
        idle_.notify_all();
    }
}

}  // namespace vozira_kelvo::services::orders_services
