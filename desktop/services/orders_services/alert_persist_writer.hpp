#pragma once
// The alerts file's writer thread: it writes the newest snapshot queued for each file and
// never one older than a snapshot it already tried to write there. Queueing never waits for
// the disk; a burst of changes costs one write per file. Closing writes what is queued,
// then ends the thread.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "desktop/domain/trade_dm/order_alert_dm.hpp"

namespace vozira_kelvo::services::orders_services {

using domain::trade_dm::OrderAlertSnapshot;
using PendingSnapshots = std::map<std::filesystem::path, OrderAlertSnapshot>;

// Puts the snapshot in for its file unless the one pending there has a higher lastSeq (on
// an equal one the newer wins).
void keep_latest_snapshot(PendingSnapshots& pending, const std::filesystem::path& file, OrderAlertSnapshot snapshot);

class AlertPersistWriter {
public:
    AlertPersistWriter() = default;
    ~AlertPersistWriter() { close(); }
    AlertPersistWriter(const AlertPersistWriter&) = delete;
    AlertPersistWriter& operator=(const AlertPersistWriter&) = delete;

    // Starts the thread on first use; dropped (with a warning) once closed.
    void queue(const std::filesystem::path& file, OrderAlertSnapshot snapshot);
    // Waits until everything queued so far was written (or given up), at most `limit`;
    // whether it was.
    bool flush(std::chrono::milliseconds limit);
    // Writes what is queued and ends the thread; later snapshots are dropped.
    void close();
    // The file starts afresh (its content was replaced from elsewhere): what was queued or
    // written for it no longer holds back a snapshot of a lower lastSeq.
    void forget(const std::filesystem::path& file);

private:
    void run();
    // The batch without the snapshots older than one tried before for their file; the
    // rest are recorded as tried. Under the lock.
    PendingSnapshots take_writable();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    PendingSnapshots pending_;
    std::map<std::filesystem::path, std::uint64_t> written_;  // lastSeq tried per file
    bool writing_ = false;
    bool closed_ = false;
    std::thread thread_;
};

}  // namespace vozira_kelvo::services::orders_services
